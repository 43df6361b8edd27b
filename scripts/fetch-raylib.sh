#!/usr/bin/env bash
# Builds raylib from Debian's own source package into .deps/raylib when the machine has
# no raylib >= 5.0 installed. Debian 12 and 13 ship no raylib, so the source is the version
# pinned in scripts/source-pins, taken from whichever suite of the machine's Debian archive
# holds it, fetched and checked as scripts/debian-source.sh says.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
prefix="$root/.deps/raylib"
work="$root/.deps/raylib-src"
pins="$root/scripts/source-pins"
. "$root/scripts/debian-source.sh"
version=$(source_pinned_versions "$pins" raylib)

# The audio device is opened for 44100 Hz, 32-bit float, stereo, with periods of one block
# (2048 frames, 46 ms). On PulseAudio (and PipeWire's PulseAudio server) the library asks the
# server to hold one period of the stream, and the server mixes from it a few milliseconds
# at a time: a device thread that is held up for longer than the server still holds leaves a
# gap of silence in the middle of a block. With periods of 1024 frames the server held about
# 17 ms and a program stopped for 10 ms already left a gap; with 2048 frames it holds about
# 35 ms, and gaps start at stops of 40 ms (PulseAudio) and 60 ms (PipeWire). A busy machine,
# or a kernel that does not preempt, holds even a real-time thread up that long now and then.
# A period larger than a block would make the stream's sub-buffers larger than a block.
# On PulseAudio the stream starts out with the server holding 512 frames (11.6 ms) and
# playing once half of that is in, so the first sound does not wait behind a period of
# silence; after two periods written it holds a whole period again, step by step
# (raylib-audio-watermark.patch; on PipeWire it holds a period throughout). Without the
# settle define it would keep the small hold, and double it each time it ran dry: about
# 25 ms sooner to the ear, but the first stop of this process or the server longer than
# about 5 ms leaves a gap (see the README).
audio_flags="-DAUDIO_DEVICE_SAMPLE_RATE=44100 -DAUDIO_DEVICE_CHANNELS=2 -DAUDIO_DEVICE_FORMAT=ma_format_f32 -DAUDIO_DEVICE_PERIOD_SIZE_IN_FRAMES=2048 -DMA_PULSE_PLAYBACK_START_FRAMES=512 -DMA_PULSE_PLAYBACK_SETTLE_FRAMES=4096"
# Fixes to the library's audio code (each patch's header says what and why).
patches=("$root"/scripts/patches/raylib-*.patch)

# Its core is built over SDL3: the one scripts/fetch-sdl3.sh built, if it did, else the
# system's.
sdl3="$root/.deps/sdl3"
[ -f "$sdl3/lib/cmake/SDL3/SDL3Config.cmake" ] || sdl3=""

# What the installed build was made from: the source, the flags, the patches and the SDL3.
# Any change rebuilds.
stamp="$prefix/foldtone-build-stamp"
wanted=$(source_pins "$pins" raylib "$version"; echo "$audio_flags"
         sha256sum "${patches[@]}" | awk '{ print $1 }'; echo "SDL3 ${sdl3:-system}")

if [ -f "$prefix/lib/cmake/raylib/raylib-config.cmake" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$wanted" ]; then
    exit 0
fi
rm -rf "$prefix"

fail() {
    echo "fetch-raylib: $*; install raylib 5.0 or newer (with its CMake or pkg-config files)" \
         "instead and run this again." >&2
    exit 1
}

source_setup "$work"
source_fetch "$pins" raylib "$version" ||
    fail "raylib $version's source is in no suite of this machine's Debian archive"
echo "fetch-raylib: using raylib $version from Debian's $source_found_suite suite"
source_patch "${patches[@]}"

# The window layer is our own, so raylib's SDL platform is used only to satisfy its core's
# build.
source_cmake_install raylib "$work/src" "$prefix" -DPLATFORM=SDL -DBUILD_EXAMPLES=OFF \
    -DWITH_PIC=ON ${sdl3:+-DCMAKE_PREFIX_PATH="$sdl3"} -DCMAKE_C_FLAGS="$audio_flags"
echo "$wanted" >"$stamp"
echo "fetch-raylib: installed raylib $version into $prefix"
