#!/usr/bin/env bash
# Builds the PulseAudio daemon that the end-to-end tests run, from the Debian source package
# of the machine's own PulseAudio (fetched and checked as scripts/debian-source.sh says), with
# fixes of ours applied, into .deps/pulseaudio. The daemon, its modules and the libraries
# they share stay there; the program and the test tools keep using the system's client
# library. Only what the tests load is built: the native protocol and the null sink.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
prefix="$root/.deps/pulseaudio"
work="$root/.deps/pulseaudio-src"
# Fixes to the server (each patch's header says what and why).
patches=("$root"/scripts/patches/pulseaudio-*.patch)

fail() {
    echo "fetch-pulseaudio: $*" >&2
    echo "fetch-pulseaudio: the end-to-end tests need it; install Debian's pulseaudio and" \
         "make its source suite reachable, then run this again." >&2
    exit 1
}

version=$(dpkg-query -W -f='${source:Version}' pulseaudio 2>/dev/null) ||
    fail "Debian's pulseaudio package is not installed."
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || fail "/etc/os-release names no Debian suite."
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -dumpmachine)

# Everything the tests do not use is left out; the database is the plain file one.
options=(--buildtype=debugoptimized -Ddaemon=true -Dclient=true -Dtests=false -Ddoxygen=false
         -Dman=false -Ddatabase=simple -Dbashcompletiondir=no -Dzshcompletiondir=no
         -Dadrian-aec=true -Dwebrtc-aec=disabled -Dhal-compat=false)
for feature in alsa asyncns avahi bluez5 dbus elogind fftw glib gsettings gstreamer gtk jack \
               lirc openssl orc oss-output samplerate soxr speex systemd tcpwrap udev valgrind x11; do
    options+=("-D$feature=disabled")
done

# What the installed build was made from: the version, the options and the patches.
stamp="$prefix/foldtone-build-stamp"
wanted=$(echo "$version ${options[*]}"; sha256sum "${patches[@]}" | awk '{ print $1 }')
if [ -x "$prefix/bin/pulseaudio" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$wanted" ]; then
    exit 0
fi
rm -rf "$prefix"

. "$root/scripts/debian-source.sh"
source_setup "$work"
source_suite "$suite" || fail "Debian's $suite source suite cannot be reached."
source_fetch "pulseaudio=$version" || fail "pulseaudio $version's source cannot be fetched."
source_patch "${patches[@]}"

# The daemon finds its own libraries (its build of libpulse among them) by its run path.
meson setup "$work/build" "$work/src" --prefix="$prefix" --libdir="lib/$multiarch" \
      "${options[@]}" -Dc_link_args="-Wl,-rpath,$prefix/lib/$multiarch" \
      >"$work/configure.log" 2>&1 || { tail -n 20 "$work/configure.log" >&2; fail "configure failed."; }
ninja -C "$work/build" >"$work/build.log" 2>&1 || { tail -n 20 "$work/build.log" >&2; fail "build failed."; }
ninja -C "$work/build" install >"$work/install.log" 2>&1 ||
    { tail -n 20 "$work/install.log" >&2; fail "install failed."; }
echo "$wanted" >"$stamp"
echo "fetch-pulseaudio: installed pulseaudio $version (patched) into $prefix"
