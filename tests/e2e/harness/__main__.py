"""Starts a display and a sound server of the chosen kinds as the tests do, runs a command
with their variables (and FOLDTONE_E2E_MONITOR, the source to record from) exported, and
stops both afterwards:  python3 -m harness [WIDTHxHEIGHT] [-- COMMAND ...]"""

import os
import signal
import subprocess
import sys

from .display import display
from .program import program_env
from .sound import sound_server


def main(args):
    width, height = 1920, 1080
    if args and args[0] != "--":
        width, height = map(int, args.pop(0).split("x"))
    if args and args[0] == "--":
        args.pop(0)
    command = args or [os.environ.get("SHELL", "/bin/sh")]
    # Ctrl-C is for the command; this process only waits for it and then cleans up.
    signal.signal(signal.SIGINT, lambda *_: None)
    with display(width, height) as screen, sound_server() as sound:
        env = program_env(screen, sound)
        env["FOLDTONE_E2E_MONITOR"] = sound.monitor
        shown = ", ".join(f"{k}={v}" for k, v in screen.env().items())
        print(f"display {screen.NAME} ({shown}), sound server {sound.NAME} at {sound.server},"
              f" monitor {sound.monitor}", file=sys.stderr)
        return subprocess.call(command, env=env)


sys.exit(main(sys.argv[1:]))
