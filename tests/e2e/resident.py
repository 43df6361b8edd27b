"""Resident memory of the real program after a minute of playing, with the pointer moving
over its window all along, on the display FOLDTONE_E2E_DISPLAY names (Xvfb by default) and
the sound server FOLDTONE_E2E_SOUND names.

  python3 resident.py [RUNS [BINARY ...]]   prints each run and then, per binary, the
                                            median, min and max (kB)

The binaries (default: FOLDTONE_BIN, or build/foldtone) take turns, in reverse order every
other round, so that two builds are compared under the same conditions; each run starts the
program afresh against the same servers. FOLDTONE_RESIDENT_SECONDS sets the time (60 s).
Anonymous memory (RssAnon: heap, stacks, written data) repeats within a few kB from run to
run; file pages (RssFile: code and read-only data) vary by a few hundred kB with what the
page cache holds, so compare builds by both, not by VmRSS alone."""

import contextlib
import os
import random
import statistics
import sys
import time

from harness.display import display
from harness.program import HEIGHT, WIDTH, program_path, started_program
from harness.sound import sound_server

RUNS = 5
SECONDS = float(os.environ.get("FOLDTONE_RESIDENT_SECONDS", "60"))
MOVE_EVERY = 0.2
FIELDS = ("VmRSS", "RssAnon", "RssFile", "RssShmem")


def status_kib(pid):
    """The fields of /proc/PID/status given in kB, as numbers."""
    found = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if value.endswith(" kB\n"):
                found[key] = int(value.split()[0])
    return found


def one_run(screen, sound, binary):
    """/proc/PID/status's kB fields after SECONDS of playing, the pointer on the same path
    every run."""
    os.environ["FOLDTONE_BIN"] = binary
    with contextlib.ExitStack() as run:
        program, window = started_program(run.enter_context, screen, sound)
        path = random.Random(35)
        began = time.monotonic()
        while time.monotonic() - began < SECONDS:
            screen.move_pointer_over(window, path.randrange(WIDTH), path.randrange(HEIGHT))
            time.sleep(MOVE_EVERY)
        if not program.running():
            raise AssertionError("the program stopped" + program.describe())
        return status_kib(program.pid)


def measure(runs, binaries, log=None):
    """{binary: [status fields of each run]}."""
    found = {binary: [] for binary in binaries}
    with contextlib.ExitStack() as stack:
        screen = stack.enter_context(display())
        sound = stack.enter_context(sound_server())
        for run in range(runs):
            for binary in binaries if run % 2 == 0 else binaries[::-1]:
                found[binary].append(one_run(screen, sound, binary))
                if log:
                    shown = ", ".join(f"{k} {found[binary][-1][k]}" for k in FIELDS)
                    print(f"run {run + 1} {binary}: {shown} kB", file=log, flush=True)
    return found


if __name__ == "__main__":
    count = int(sys.argv[1]) if len(sys.argv) > 1 else RUNS
    chosen = sys.argv[2:] or [program_path()]
    for binary, runs in measure(count, chosen, log=sys.stderr).items():
        print(f"{binary}, {len(runs)} runs of {SECONDS:.0f} s:")
        for key in FIELDS:
            values = [run[key] for run in runs]
            print(f"  {key:8s} median {statistics.median(values):8.0f} kB"
                  f" (min {min(values)}, max {max(values)})")
