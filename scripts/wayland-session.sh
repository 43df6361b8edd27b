#!/usr/bin/env bash
# Starts a private headless sway (a tiling Wayland compositor, no screen, no input devices)
# and runs a command as a client of it, then stops it. sway refuses to run as root, so it
# runs as an unprivileged user (nobody unless WAYLAND_SESSION_USER says otherwise) and its
# socket is opened to the caller; run it as root.
#   scripts/wayland-session.sh [--xwayland] [-- COMMAND ...]  (default: $SHELL)
# The command sees WAYLAND_DISPLAY (an absolute socket path) and SWAYSOCK (for swaymsg), and
# no DISPLAY; with --xwayland it sees DISPLAY too, the compositor's Xwayland. The compositor
# tiles windows as it does out of the box, on one 1920 x 1080 output.
#   e.g. scripts/wayland-session.sh -- sh -c 'build/foldtone & sleep 2; swaymsg -t get_tree'
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

xwayland=disable
while [ $# -gt 0 ]; do
    case $1 in
    --xwayland) xwayland=enable ;;
    --) shift; break ;;
    *) echo "usage: $0 [--xwayland] [-- COMMAND ...]" >&2; exit 2 ;;
    esac
    shift
done
[ $# -gt 0 ] || set -- "${SHELL:-/bin/sh}"

user=${WAYLAND_SESSION_USER:-nobody}
uid=$(id -u "$user")
gid=$(id -g "$user")
dir=$(mktemp -d /tmp/foldtone-wayland.XXXXXX)
sway_pid=
cleanup() {
    if [ -n "$sway_pid" ]; then
        kill "$sway_pid" 2>/dev/null || true
        wait "$sway_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The startup command marks readiness: sway runs it once its sockets listen. With Xwayland
# it first lets the caller in (Xwayland admits only the compositor's user) and so also waits
# for Xwayland to answer.
allow=:
if [ "$xwayland" = enable ]; then allow="python3 $root/scripts/xwayland-allow.py $(id -un)"; fi
cat >"$dir/config" <<CONFIG
output HEADLESS-1 resolution 1920x1080 position 0 0
xwayland $xwayland
exec sh -c '$allow && echo "\${DISPLAY:-}" >"\$XDG_RUNTIME_DIR/display.tmp" && mv "\$XDG_RUNTIME_DIR/display.tmp" "\$XDG_RUNTIME_DIR/display"'
CONFIG
chown -R "$uid:$gid" "$dir"
chmod 0711 "$dir"

# Its own runtime directory, home and session: nothing of the caller's desktop is touched.
env -i PATH="$PATH" HOME="$dir" XDG_RUNTIME_DIR="$dir" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
    setpriv --reuid="$uid" --regid="$gid" --clear-groups \
    sway --config "$dir/config" >"$dir/sway.log" 2>&1 &
sway_pid=$!

# Ready when the startup command has run, which sway does after its sockets are listening.
for _ in $(seq 600); do # up to 30 s: Xwayland can be slow to start on a busy machine
    [ -f "$dir/display" ] && break
    if ! kill -0 "$sway_pid" 2>/dev/null; then
        cat "$dir/sway.log" >&2
        echo "wayland-session: sway did not start" >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -f "$dir/display" ]; then
    cat "$dir/sway.log" >&2
    echo "wayland-session: sway did not become ready" >&2
    exit 1
fi
socket=$(find "$dir" -maxdepth 1 -type s -name 'wayland-*' | head -n1)
ipc=$(find "$dir" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n1)
chmod 0666 "$socket" "$ipc"

unset DISPLAY
display=$(cat "$dir/display")
if [ "$xwayland" = enable ] && [ -n "$display" ]; then export DISPLAY=$display; fi
export WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc
status=0
"$@" || status=$?
exit $status
