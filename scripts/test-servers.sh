#!/usr/bin/env bash
# Starts a private display (Xvfb; headless sway with FOLDTONE_E2E_DISPLAY=sway) and sound
# server (PulseAudio with a float32 null sink; PipeWire with FOLDTONE_E2E_SOUND=pipewire) as
# the end-to-end tests do, runs a command under them, and stops both afterwards.
#   scripts/test-servers.sh [WIDTHxHEIGHT] [-- COMMAND ...]     (default command: $SHELL)
# e.g. scripts/test-servers.sh -- sh -c 'build/foldtone & sleep 3; xdotool search --name RayLib'
# The command sees the display's variables (DISPLAY or WAYLAND_DISPLAY), XDG_RUNTIME_DIR,
# PULSE_SERVER and FOLDTONE_E2E_MONITOR (the source to record with parec).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
PYTHONPATH="$root/tests/e2e${PYTHONPATH:+:$PYTHONPATH}" exec python3 -m harness "$@"
