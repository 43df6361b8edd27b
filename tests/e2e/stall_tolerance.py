"""Which stops the sound rides out: the program, or the sound server, is stopped (SIGSTOP,
then SIGCONT after the stop's length) while it plays a loud tone, twice, a second apart, and
the recording is searched for silence inside the tone after each stop.

  python3 stall_tolerance.py [--at-start] [MS ...]
                    prints a table: stop length x what was stopped, gap or not after the
                    first stop and the second; with --at-start the first stop comes as soon
                    as the first sound is recorded, in the stream's first blocks, with the
                    pointer where the window opens so that the first block is loud

Each stop length and target gets a program of its own, so that the first stop finds the
sound path as it starts out. The program is FOLDTONE_BIN, or build/foldtone; the sound
server the kind FOLDTONE_E2E_SOUND names. Given two cores or more (taskset), the servers
and the recorder run on the lowest and the program on the next, as in latency.py."""

import contextlib
import os
import sys
import tempfile
import time

from harness.procs import confined, hold_groups
from harness.program import RATE, point_where_window_opens, started_program
from harness.recorder import Capture
from latency import servers
from reference import GAP_FRAMES, silences

STOPS_MS = (10, 20, 30, 40, 60, 80, 100)
POINTER = (700, 420)  # loud
PLAYED_SECONDS = 1.0  # sound recorded before the first stop, between the stops and after
# How often the recording is looked at for the first sound, for a stop at the start.
SOUND_POLL = 0.005


def one_target(x, sound, program_cores, target, ms, at_start=False):
    """(gap after the first stop, gap after the second) for stops of `ms` of `target`, the
    first at the first sound if `at_start`, else a second after it."""
    with contextlib.ExitStack() as stack:
        folder = stack.enter_context(tempfile.TemporaryDirectory(prefix="foldtone-stops-"))
        capture = stack.enter_context(Capture(sound, os.path.join(folder, "stops.raw")))
        point_where_window_opens(x, *POINTER)
        with confined(program_cores):
            program, window = started_program(stack.enter_context, x, sound)
        x.move_pointer_over(window, *POINTER)
        loud = capture.wait_for_sound(interval=SOUND_POLL)
        if not at_start:
            capture.wait_until_recorded_after(time.monotonic(), PLAYED_SECONDS)
        groups = [program.pid] if target == "program" else \
            [proc.pid for proc in sound.processes()]
        marks = []
        for _ in range(2):
            marks.append(capture.frames_so_far())
            hold_groups(groups, ms / 1000)
            capture.wait_until_recorded_after(time.monotonic(), PLAYED_SECONDS)
        if not program.running():
            raise AssertionError("the program stopped" + program.describe())
        left, right = capture.frames()
    found = [frame for frame, _ in silences(left, right, loud)]
    # A stop's silence arrives after the recording had reached its mark, before the next.
    return tuple(any(a <= g < b for g in found)
                 for a, b in zip(marks, marks[1:] + [len(left)]))


def measure(stops_ms=STOPS_MS, log=None, at_start=False):
    """{(ms, target): (gap after the first stop, gap after the second)}."""
    table = {}
    with contextlib.ExitStack() as stack:
        x, sound, _, program_cores = servers(stack.enter_context, listen=False)
        for ms in stops_ms:
            for target in ("program", "server"):
                table[ms, target] = one_target(x, sound, program_cores, target, ms, at_start)
                if log:
                    print(f"{ms} ms, {target}: {table[ms, target]}", file=log, flush=True)
    return table


if __name__ == "__main__":
    args = sys.argv[1:]
    at_start = "--at-start" in args
    stops = tuple(int(a) for a in args if a != "--at-start") or STOPS_MS
    table = measure(stops, log=sys.stderr, at_start=at_start)

    def word(gap):
        return "gap" if gap else "none"

    print("stop    program: 1st / 2nd    server: 1st / 2nd")
    for ms in stops:
        p, s = table[ms, "program"], table[ms, "server"]
        print(f"{ms:4d} ms  {word(p[0]):>9} / {word(p[1]):<4}  {word(s[0]):>13} / {word(s[1])}")
    print(f"(sample rate {RATE} Hz; a gap is {GAP_FRAMES} or more frames of silence)")
