#!/usr/bin/env bash
# Runs the README's test command (make test) on another Debian, in a chroot made with
# debootstrap from the machine's own Debian archive. Needs root and debootstrap.
#   scripts/debian-chroot.sh SUITE            make test inside, on the cores this may run on
#                                             (on fewer than four, make test-debianN-tier)
#   scripts/debian-chroot.sh SUITE -- CMD...  CMD inside instead (from the copy of the tree),
#                                             e.g. bash
# SUITE is trixie (Debian 13) or forky (Debian 14, today's testing). The chroot is kept in
# .deps/debianN and reused when it is complete (a marker written when it was made); one left
# half made is made again. The raylib and PulseAudio that the run builds inside stay there
# too, and are rebuilt by their own scripts when their patches change. Each run gets a fresh
# copy of this working tree (tracked and new files, not the build directories or .deps), and
# everything mounted for it is unmounted afterwards, also when it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
suite=${1:-}
# Each suite's release number and the suites its sources list names: a release gets its
# updates too; testing has none.
case $suite in
    trixie) number=13 suites=(trixie trixie-updates) ;;
    forky) number=14 suites=(forky) ;;
    *) echo "debian-chroot: usage: $0 trixie|forky [-- COMMAND...]" >&2; exit 2 ;;
esac
shift
name=debian$number
cache="$root/.deps/$name"
chroot="$cache/root"
tree=/root/foldtone

fail() {
    echo "$name: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "a chroot needs root: run this as root."
if ! command -v debootstrap >/dev/null; then
    echo "$name: installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        debootstrap >/dev/null || fail "debootstrap is missing (Debian package debootstrap)."
fi
[ "${1:-}" != "--" ] || shift
command=("$@")
# The whole suite where it fits beside the others within an hour, else the tier of what
# differs on that Debian (Makefile: test-debianN-tier).
if [ "${#command[@]}" -eq 0 ]; then
    if [ "$(nproc)" -ge 4 ]; then command=(make test); else command=(make "test-$name-tier"); fi
fi

# shellcheck source=scripts/debian-source.sh
. "$root/scripts/debian-source.sh"
uri=$(mirror_uri | head -n 1)
[ -n "$uri" ] || fail "no Debian archive is configured in /etc/apt."

# One run at a time uses the chroot.
mkdir -p "$root/.deps"
exec 9>"$root/.deps/$name.lock"
flock -n 9 || fail "another run is using $chroot."

# What is mounted, innermost last; all of it is unmounted on the way out.
mounted=()
cleanup() {
    local i proc
    # Whatever the run left running inside is ended first, so nothing holds a mount.
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" = "$chroot" ] && kill -9 "${proc#/proc/}" 2>/dev/null
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
    mounted=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mount_in() { # TARGET MOUNT-ARGUMENTS...
    local target=$chroot$1
    shift
    [ -e "$target" ] || mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}

make_chroot() {
    local started=$SECONDS
    local script=() suite_line
    echo "$name: making a Debian $number chroot in $chroot"
    rm -rf "$cache"
    mkdir -p "$cache"
    # An older debootstrap has no script for a newer suite; unstable's serves.
    [ -e "/usr/share/debootstrap/scripts/$suite" ] || script=(/usr/share/debootstrap/scripts/sid)
    # make is what the README's command needs first; it installs the rest itself.
    debootstrap --variant=minbase --include=make \
        --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
        "$suite" "$chroot" "$uri" "${script[@]}" >"$cache/debootstrap.log" 2>&1 ||
        { tail -n 20 "$cache/debootstrap.log" >&2; fail "debootstrap failed (see $cache/debootstrap.log)."; }
    for suite_line in "${suites[@]}"; do echo "deb $uri $suite_line main"; done \
        >"$chroot/etc/apt/sources.list"
    # The archive is the machine's own: where the machine's apt takes its Release files past
    # their date (an archive that is a snapshot), so does the chroot's.
    if [ "$(apt-config dump --no-empty --format '%v' Acquire::Check-Valid-Until)" = false ]; then
        echo 'Acquire::Check-Valid-Until "false";' >"$chroot/etc/apt/apt.conf.d/10foldtone-archive"
    fi
    # Packages installed inside start no services.
    printf '#!/bin/sh\nexit 101\n' >"$chroot/usr/sbin/policy-rc.d"
    chmod +x "$chroot/usr/sbin/policy-rc.d"
    echo "$name: made in $((SECONDS - started)) s"
    touch "$cache/complete"
}

[ -f "$cache/complete" ] || make_chroot

mount_in /proc -t proc proc
mount_in /sys --rbind /sys
mount --make-rslave "$chroot/sys"
# A /dev of its own: the host's device nodes it needs, a private pts instance and shm.
mount_in /dev -t tmpfs -o mode=755,nosuid dev
for node in null zero full random urandom tty; do
    touch "$chroot/dev/$node"
    mount_in "/dev/$node" --bind "/dev/$node"
done
mount_in /dev/pts -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts
ln -sf pts/ptmx "$chroot/dev/ptmx"
mount_in /dev/shm -t tmpfs -o mode=1777,nosuid,nodev shm
ln -sf /proc/self/fd "$chroot/dev/fd"
mount_in /run -t tmpfs -o mode=755,nosuid run
mount_in /tmp -t tmpfs -o mode=1777,nosuid tmp
cp /etc/resolv.conf "$chroot/etc/resolv.conf" 2>/dev/null || true

# A fresh copy of the working tree; .deps inside is the chroot's own, kept between runs.
rm -rf "$chroot$tree"
mkdir -p "$chroot$tree" "$chroot/root/deps"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -xf - -C "$chroot$tree"
ln -s /root/deps "$chroot$tree/.deps"

echo "$name: running ${command[*]} on Debian $number ($(nproc) cores)"
started=$SECONDS
status=0
chroot "$chroot" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive \
    bash -c 'cd "$0" && apt-get update -qq && exec "$@"' "$tree" "${command[@]}" \
    </dev/null || status=$?
echo "$name: ${command[*]} ended with status $status after $((SECONDS - started)) s"
exit "$status"
