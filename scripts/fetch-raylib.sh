#!/usr/bin/env bash
# Builds raylib from Debian's own source package into .deps/raylib when the machine has
# no raylib >= 5.0 installed. Debian 12 ships no raylib, so the source comes from the
# testing (then unstable) suite through a private apt configuration: its own sources list,
# lists and cache, so the machine's apt setup is left untouched. apt verifies the source
# against the suite's signed Release file with the machine's Debian keyring.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
prefix="$root/.deps/raylib"
work="$root/.deps/raylib-src"
tested_version="6.0+ds-2"

# The audio device is opened for 44100 Hz, 32-bit float, stereo, with periods of one block
# (2048 frames, 46 ms). On PulseAudio (and PipeWire's PulseAudio server) the library asks the
# server to hold one period of the stream, and the server mixes from it a few milliseconds
# at a time: a device thread that is held up for longer than the server still holds leaves a
# gap of silence in the middle of a block. With periods of 1024 frames the server held about
# 17 ms and a program stopped for 10 ms already left a gap; with 2048 frames it holds about
# 35 ms, and gaps start at stops of 40 ms (PulseAudio) and 60 ms (PipeWire). A busy machine,
# or a kernel that does not preempt, holds even a real-time thread up that long now and then.
# A period larger than a block would make the stream's sub-buffers larger than a block.
audio_flags="-DAUDIO_DEVICE_SAMPLE_RATE=44100 -DAUDIO_DEVICE_CHANNELS=2 -DAUDIO_DEVICE_FORMAT=ma_format_f32 -DAUDIO_DEVICE_PERIOD_SIZE_IN_FRAMES=2048"
# Fixes to the library's audio code (each patch's header says what and why).
patches=("$root"/scripts/patches/raylib-*.patch)

# What the installed build was made from: the flags and the patches. Any change rebuilds.
stamp="$prefix/foldtone-build-stamp"
wanted=$(echo "$audio_flags"; sha256sum "${patches[@]}" | awk '{ print $1 }')

if [ -f "$prefix/lib/cmake/raylib/raylib-config.cmake" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$wanted" ]; then
    exit 0
fi
rm -rf "$prefix"

fail() {
    echo "fetch-raylib: $*" >&2
    echo "fetch-raylib: install raylib 5.0 or newer (with its CMake or pkg-config files)" \
         "and run this again, or make Debian's testing or unstable source suite reachable." >&2
    exit 1
}

# The mirror is whatever the machine already uses for Debian's main archive.
mirror_uri() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '/^URIs:/ { u = $2 } /^Suites:/ { if ($0 !~ /security/ && u != "") { print u; exit } }
             /^$/ { u = "" }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" && $0 !~ /security/ {
                 for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; exit }
             }' "$f"
    done
}

uri=$(mirror_uri | head -n 1)
[ -n "$uri" ] || fail "no Debian archive is configured in /etc/apt."
command -v dpkg-source >/dev/null || fail "dpkg-source is missing (Debian package dpkg-dev)."

rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" \
         "$work/apt/etc/sources.list.d" "$work/apt/etc/preferences.d"
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/etc/sources.list"
          -o "Dir::Etc::SourceParts=$work/apt/etc/sources.list.d"
          -o "Dir::Etc::Preferences=$work/apt/etc/preferences"
          -o "Dir::Etc::PreferencesParts=$work/apt/etc/preferences.d"
          -o "Dir::State::Lists=$work/apt/lists"
          -o "Dir::Cache=$work/apt/cache"
          -o "APT::Sandbox::User=root")

fetched=""
for suite in testing unstable; do
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" \
        > "$work/apt/etc/sources.list"
    apt-get "${apt_opts[@]}" -qq update || continue
    versions=$(apt-cache "${apt_opts[@]}" showsrc raylib 2>/dev/null |
               awk '/^Version:/ { print $2 }')
    pick=""
    if grep -qx "$tested_version" <<<"$versions"; then
        pick="$tested_version"
    else
        pick=$(grep -E '^6\.' <<<"$versions" | sort -V | tail -n 1 || true)
    fi
    [ -n "$pick" ] || continue
    if (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only "raylib=$pick"); then
        fetched="$pick"
        echo "fetch-raylib: using raylib $pick from Debian's $suite suite"
        break
    fi
done
[ -n "$fetched" ] || fail "no raylib 6.x source package could be fetched."

# apt has checked every file against the signed source index.
(cd "$work" && dpkg-source -x raylib_*.dsc src >"$work/extract.log" 2>&1)
command -v patch >/dev/null || fail "patch is missing (Debian package patch)."
for p in "${patches[@]}"; do
    patch -d "$work/src" -p1 --forward --batch <"$p" >>"$work/patch.log" 2>&1 ||
        { cat "$work/patch.log" >&2; fail "$(basename "$p") does not apply to raylib $fetched."; }
done

# The window layer is our own, so raylib's SDL platform is used only to satisfy its core's
# build.
cmake -S "$work/src" -B "$work/build" -DPLATFORM=SDL -DBUILD_EXAMPLES=OFF \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DWITH_PIC=ON \
      -DCMAKE_C_FLAGS="$audio_flags" \
      >"$work/configure.log" 2>&1 || { tail -n 20 "$work/configure.log" >&2; fail "raylib's configure failed."; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 ||
    { tail -n 20 "$work/build.log" >&2; fail "raylib's build failed."; }
cmake --install "$work/build" >/dev/null
echo "$wanted" >"$stamp"
echo "fetch-raylib: installed raylib $fetched into $prefix"
