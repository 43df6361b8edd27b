#!/usr/bin/env bash
# Builds raylib's audio module from Debian's own source package into .deps/raylib when the
# machine has no raylib >= 5.0 installed. Debian 12 and 13 ship no raylib, so the source is
# the version pinned in scripts/source-pins, taken from whichever suite of the machine's
# Debian archive holds it, fetched and checked as scripts/debian-source.sh says.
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
# The stream holds a whole period from its first block on, on PulseAudio as on PipeWire.
# raylib-audio-watermark.patch can start it with less (MA_PULSE_PLAYBACK_START_FRAMES), grown
# back to a period once MA_PULSE_PLAYBACK_SETTLE_FRAMES are written; that is left unset. A
# start hold of 512 frames ran dry on a busy machine (two cores, twice as many busy loops):
# a gap in the first blocks in 16 of 50 starts, none in 50 held from the start; mostly while
# the small hold was all the server had, at times just after its first growth step, where
# the sink mixes a quarter of the step further ahead at once. Held from the start, a stop at
# the first sound of 40 ms (this process) or 30 ms (the server) leaves no gap, against
# 10 / 5 ms with 512 frames and 20 / 15 ms with 1024 or 1536, and the first sound comes about
# 3 ms later (74 ms against 71 ms, medians of 11 alternated rounds of
# tests/e2e/first_sound.py 10; docs/audio.md).
audio_flags="-DAUDIO_DEVICE_SAMPLE_RATE=44100 -DAUDIO_DEVICE_CHANNELS=2 -DAUDIO_DEVICE_FORMAT=ma_format_f32 -DAUDIO_DEVICE_PERIOD_SIZE_IN_FRAMES=2048"
# Fixes to the library's audio code (each patch's header says what and why).
patches=("$root"/scripts/patches/raylib-*.patch)

# What the installed build was made from: the source, the flags and the patches. Any change
# rebuilds.
stamp="$prefix/foldtone-build-stamp"
wanted=$(source_pins "$pins" raylib "$version"; echo "$audio_flags"
         sha256sum "${patches[@]}" | awk '{ print $1 }')

if [ -f "$prefix/lib/pkgconfig/raylib.pc" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$wanted" ]; then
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

# Only the audio module is built: raudio.c (with miniaudio) and the part of rcore.c that it
# calls (raylib-audio-alone.patch). The window layer is our own; a window platform of
# raylib's would bring definitions of the window system's functions of its own into the
# program. The flags are those that raylib's own build gives it.
cflags=(-std=gnu99 -O3 -DNDEBUG -fPIC -fno-strict-aliasing -Werror=pointer-arith
        -Werror=implicit-function-declaration)
objects=()
for unit in raudio raudio_support; do
    # shellcheck disable=SC2086 # audio_flags is a list of flags
    "${CC:-cc}" "${cflags[@]}" $audio_flags -c "$work/src/src/$unit.c" -o "$work/$unit.o" \
        >>"$work/build.log" 2>&1 || { tail -n 20 "$work/build.log" >&2; fail "raylib's build failed"; }
    objects+=("$work/$unit.o")
done
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
"${AR:-ar}" rcs "$prefix/lib/libraylib.a" "${objects[@]}"
cp "$work/src/src/raylib.h" "$prefix/include/"
# CMake finds it through its prefix path. miniaudio opens the sound server's library with
# dlopen.
cat >"$prefix/lib/pkgconfig/raylib.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: raylib
Description: raylib's audio module
Version: ${version%%+*}
Libs: -L\${libdir} -lraylib -lm -ldl -lpthread
Cflags: -I\${includedir}
EOF
echo "$wanted" >"$stamp"
echo "fetch-raylib: installed raylib $version's audio module into $prefix"
