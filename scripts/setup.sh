#!/usr/bin/env bash
# Installs what foldtone needs to build, run and test on Debian, then makes sure raylib is
# available. Safe to run again: it installs only what is missing.
#   scripts/setup.sh          build and run dependencies
#   scripts/setup.sh --test   also the test servers and tools
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# libdecor's plugin draws the title bar on Wayland desktops without server-side decorations
# (GNOME, weston); Debian's libdecor only recommends it.
packages=(cmake make g++ pkg-config dpkg-dev xz-utils libsdl2-dev libgl-dev libx11-dev
          libwayland-dev libgl1-mesa-dri libpulse0 patch libgtest-dev libgmock-dev libbenchmark-dev
          libdecor-0-plugin-1-cairo)
if [ "${1:-}" = "--test" ]; then
    # X11: Xvfb, xdotool, ImageMagick's import; Wayland: headless sway, wtype, grim, EGL and
    # the XKB data for a keymap; sound: PulseAudio, and PipeWire with WirePlumber and its
    # PulseAudio service on a D-Bus session bus of their own; the other desktops' compositors:
    # GNOME's mutter, KDE's kwin, weston and the kiosk compositor cage.
    packages+=(xvfb pulseaudio pulseaudio-utils xdotool imagemagick x11-utils python3 procps
               util-linux desktop-file-utils sway wtype grim libegl1 xkb-data pipewire
               pipewire-pulse wireplumber dbus-daemon mutter kwin-wayland weston cage)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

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

# An installed raylib >= 5.0 is used as it is; otherwise build one into .deps/.
if ! pkg-config --atleast-version=5.0 raylib 2>/dev/null &&
   ! ls /usr/lib/*/cmake/raylib/raylib-config.cmake /usr/local/lib/cmake/raylib/raylib-config.cmake \
        >/dev/null 2>&1; then
    "$root/scripts/fetch-raylib.sh"
fi
