#!/usr/bin/env bash
# Builds SDL3 from Debian's own source package into .deps/sdl3, as a static library, when the
# machine has no libsdl3 >= 3.2 packaged (Debian 12). The source is the version pinned in
# scripts/source-pins (Debian 13's), fetched and checked as scripts/debian-source.sh says.
# Only what the program uses is built: video on X11 and Wayland (with libdecor for the
# title bar), OpenGL through GLX and EGL, events. Sound goes through raylib, not SDL. The
# window system's libraries are linked, not opened at run time, so that the package's
# Depends name them.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
prefix="$root/.deps/sdl3"
work="$root/.deps/sdl3-src"
pins="$root/scripts/source-pins"
. "$root/scripts/debian-source.sh"
version=$(source_pinned_versions "$pins" libsdl3)

options=(-DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_STATIC_PIC=ON -DSDL_TESTS=OFF
         -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_DOCS=OFF
         -DSDL_X11=ON -DSDL_X11_SHARED=OFF -DSDL_WAYLAND=ON -DSDL_WAYLAND_SHARED=OFF
         -DSDL_WAYLAND_LIBDECOR=ON -DSDL_WAYLAND_LIBDECOR_SHARED=OFF -DSDL_OPENGL=ON
         -DSDL_GPU=OFF -DSDL_VULKAN=OFF -DSDL_RENDER_VULKAN=OFF -DSDL_AUDIO=OFF
         -DSDL_HAPTIC=OFF -DSDL_CAMERA=OFF -DSDL_SENSOR=OFF -DSDL_KMSDRM=OFF
         -DSDL_OFFSCREEN=OFF -DSDL_DIALOG=OFF)
# The joysticks stay, never started: 3.2.10 built without them (or without HIDAPI, which its
# virtual joystick needs) refers to the virtual joystick's driver all the same, and does not
# link.

# What the installed build was made from: the source and the options. Any change rebuilds.
stamp="$prefix/foldtone-build-stamp"
wanted=$(source_pins "$pins" libsdl3 "$version"; echo "${options[*]}")

if [ -f "$prefix/lib/cmake/SDL3/SDL3Config.cmake" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$wanted" ]; then
    exit 0
fi
rm -rf "$prefix"

fail() {
    echo "fetch-sdl3: $*; install libsdl3-dev 3.2 or newer instead and run this again." >&2
    exit 1
}

source_setup "$work"
source_fetch "$pins" libsdl3 "$version" ||
    fail "SDL3 $version's source is in no suite of this machine's Debian archive"
echo "fetch-sdl3: using SDL3 $version from Debian's $source_found_suite suite"

source_cmake_install SDL3 "$work/src" "$prefix" -DCMAKE_INSTALL_LIBDIR=lib "${options[@]}"
echo "$wanted" >"$stamp"
echo "fetch-sdl3: installed SDL3 $version into $prefix"
