#!/usr/bin/env bash
# Installs what foldtone needs to build, run and test on Debian, then makes sure raylib is
# available. Safe to run again: it installs only what is missing.
#   scripts/setup.sh          what building, running and packaging the program needs
#   scripts/setup.sh --test   also the test libraries, servers and tools
#   scripts/setup.sh --check  installs nothing: fails, saying what is missing, if anything is
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}

# Whether a raylib >= 5.0 is installed on the system (else one is built into .deps/).
system_raylib() {
    pkg-config --atleast-version=5.0 raylib 2>/dev/null ||
        ls /usr/lib/*/cmake/raylib/raylib-config.cmake \
           /usr/local/lib/cmake/raylib/raylib-config.cmake >/dev/null 2>&1
}

# Whether a libsdl3-dev >= 3.2 is packaged for this machine (Debian 13 on); else SDL3 is
# built into .deps/ from Debian 13's source, with what its build needs.
packaged_sdl3() {
    local candidate
    candidate=$(apt-cache policy libsdl3-dev 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')
    [ -n "$candidate" ] && [ "$candidate" != "(none)" ] &&
        dpkg --compare-versions "$candidate" ge 3.2
}
if packaged_sdl3; then
    sdl3=(libsdl3-dev)
else
    sdl3=(libxext-dev libxcursor-dev libxi-dev libxfixes-dev libxss-dev libxkbcommon-dev
          libdecor-0-dev libegl-dev)
fi

# libdecor's plugin draws the title bar on Wayland desktops without server-side decorations
# (GNOME, weston); Debian's libdecor only recommends it.
packages=(cmake make g++ pkg-config dpkg-dev file xz-utils "${sdl3[@]}" libgl-dev libx11-dev
          libxrandr-dev libwayland-dev libdbus-1-dev libgl1-mesa-dri libegl1 libpulse0 patch
          libdecor-0-plugin-1-cairo)
if [ "$mode" = "--test" ]; then
    # Unit tests and benchmarks.
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev)
    # The package and its files: lintian, the metainfo validator, the manual page checkers;
    # strace shows that the command line's answers open nothing.
    packages+=(lintian appstream mandoc groff-base man-db strace)
    # The fetch test signs a small archive of its own (gpg makes keys through gpg-agent).
    packages+=(gpg gpg-agent)
    # X11: Xvfb, xdotool, ImageMagick's import, xrandr for a screen of several monitors;
    # python3-xlib reads the window's properties and sends it the close request; Wayland:
    # headless sway, wtype, EGL and the XKB data for a keymap; sound:
    # PulseAudio, and PipeWire with WirePlumber and its PulseAudio service on a D-Bus session
    # bus of their own; the other desktops' compositors: GNOME's mutter, KDE's kwin, weston
    # and the kiosk compositor cage, with wlr-randr to scale its output; qemu-user runs the
    # tone tests as older processors.
    packages+=(xvfb pulseaudio pulseaudio-utils xdotool imagemagick x11-utils x11-xserver-utils
               python3 python3-xlib procps util-linux desktop-file-utils sway wtype libegl1
               xkb-data pipewire pipewire-pulse wireplumber dbus-daemon mutter kwin-wayland weston
               cage wlr-randr qemu-user)
    # A mutter with no nested mode (50) runs headless, driven and read back through its
    # remote-desktop and screen-cast interfaces: GLib's D-Bus for Python, and GStreamer's
    # PipeWire reader; gsettings turns on its fractional scaling as a user does.
    packages+=(python3-gi gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base
               libglib2.0-bin)
    # The tests' PulseAudio daemon is built from Debian's source with a fix of ours.
    packages+=(meson ninja-build m4 gettext libltdl-dev libsndfile1-dev)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "$mode" = "--check" ]; then
    problems=()
    [ "${#missing[@]}" -eq 0 ] || problems+=("these Debian packages are missing: ${missing[*]}")
    if ! packaged_sdl3 && [ ! -f "$root/.deps/sdl3/lib/cmake/SDL3/SDL3Config.cmake" ]; then
        problems+=("SDL3 is missing: run make (or scripts/setup.sh) once first")
    fi
    if ! system_raylib && [ ! -f "$root/.deps/raylib/lib/pkgconfig/raylib.pc" ]; then
        problems+=("raylib is missing: run make (or scripts/setup.sh) once first")
    fi
    for p in "${problems[@]}"; do echo "setup: $p" >&2; done
    [ "${#problems[@]}" -eq 0 ] || exit 1
    exit 0
fi

if [ "${#missing[@]}" -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then sudo=(); elif command -v sudo >/dev/null; then sudo=(sudo); else
        echo "setup: these Debian packages are missing: ${missing[*]}" >&2
        echo "setup: install them as root (apt-get install ${missing[*]}) and run this again." >&2
        exit 1
    fi
    echo "setup: installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

# A packaged SDL3 and an installed raylib >= 5.0 are used as they are; otherwise each is
# built into .deps/, SDL3 first (raylib's core is built over it).
packaged_sdl3 || "$root/scripts/fetch-sdl3.sh"
system_raylib || "$root/scripts/fetch-raylib.sh"
if [ "$mode" = "--test" ]; then
    "$root/scripts/fetch-pulseaudio.sh"
fi
