#!/usr/bin/env bash
# Builds the PulseAudio daemon that the end-to-end tests run, from the Debian source package
# of the machine's own PulseAudio, with fixes of ours applied, into .deps/pulseaudio. The
# daemon, its modules and the libraries they share stay there; the program and the test tools
# keep using the system's client library. Only what the tests load is built: the native
# protocol and the null sink. The source is pinned in scripts/source-pins, one version per
# Debian release: the pin used is the one of the installed pulseaudio's source version, else
# (a Debian revision whose files the archive does not serve, as testing's may be) the newest
# pinned revision of the same upstream release, the same daemon packaged apart. It is taken
# from whichever suite of the machine's Debian archive holds it, fetched and checked as
# scripts/debian-source.sh says.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
prefix="$root/.deps/pulseaudio"
work="$root/.deps/pulseaudio-src"
pins="$root/scripts/source-pins"
. "$root/scripts/debian-source.sh"
# Fixes to the server (each patch's header says what and why).
patches=("$root"/scripts/patches/pulseaudio-*.patch)

fail() {
    echo "fetch-pulseaudio: $*; the end-to-end tests need it: install Debian's pulseaudio" \
         "$(source_pinned_versions "$pins" pulseaudio | sed 's/ / or /g') instead and run" \
         "this again." >&2
    exit 1
}

installed=$(dpkg-query -W -f='${source:Version}' pulseaudio 2>/dev/null) ||
    fail "Debian's pulseaudio package is not installed"
version=""
for pinned in $(source_pinned_versions "$pins" pulseaudio); do
    if [ "$pinned" = "$installed" ]; then
        version=$pinned
        break
    fi
    if [ "${pinned%-*}" = "${installed%-*}" ] &&
        { [ -z "$version" ] || dpkg --compare-versions "$pinned" gt "$version"; }; then
        version=$pinned
    fi
done
[ -n "$version" ] ||
    fail "no source of pulseaudio $installed (the installed one) or of its upstream release" \
         "${installed%-*} is pinned in scripts/source-pins"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -dumpmachine)

# Everything the tests do not use is left out; the database is the plain file one.
options=(--buildtype=debugoptimized -Ddaemon=true -Dclient=true -Dtests=false -Ddoxygen=false
         -Dman=false -Ddatabase=simple -Dbashcompletiondir=no -Dzshcompletiondir=no
         -Dadrian-aec=true -Dwebrtc-aec=disabled -Dhal-compat=false)
for feature in alsa asyncns avahi bluez5 dbus elogind fftw glib gsettings gstreamer gtk jack \
               lirc openssl orc oss-output samplerate soxr speex systemd tcpwrap udev valgrind x11; do
    options+=("-D$feature=disabled")
done

# What the installed build was made from: the source, the options and the patches.
stamp="$prefix/foldtone-build-stamp"
wanted=$(source_pins "$pins" pulseaudio "$version"; echo "${options[*]}"
         sha256sum "${patches[@]}" | awk '{ print $1 }')
if [ -x "$prefix/bin/pulseaudio" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$wanted" ]; then
    exit 0
fi
rm -rf "$prefix"

source_setup "$work"
source_fetch "$pins" pulseaudio "$version" ||
    fail "pulseaudio $version's source is in no suite of this machine's Debian archive"
echo "fetch-pulseaudio: using pulseaudio $version from Debian's $source_found_suite suite" \
     "(installed: $installed)"
source_patch "${patches[@]}"

# The daemon finds its own libraries (its build of libpulse among them) by its run path.
meson setup "$work/build" "$work/src" --prefix="$prefix" --libdir="lib/$multiarch" \
      "${options[@]}" -Dc_link_args="-Wl,-rpath,$prefix/lib/$multiarch" \
      >"$work/configure.log" 2>&1 || { tail -n 20 "$work/configure.log" >&2; fail "configure failed"; }
ninja -C "$work/build" >"$work/build.log" 2>&1 || { tail -n 20 "$work/build.log" >&2; fail "build failed"; }
ninja -C "$work/build" install >"$work/install.log" 2>&1 ||
    { tail -n 20 "$work/install.log" >&2; fail "install failed"; }
echo "$wanted" >"$stamp"
echo "fetch-pulseaudio: installed pulseaudio $version (patched) into $prefix"
