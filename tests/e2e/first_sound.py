"""Start-up to first sound of the real program: the time from starting it to the first
non-zero sample at the sink's monitor, as a recorder reading it receives it, with the
pointer already where the window will open, in its lower half, so that the first block is
loud. Also when the start-up lines appeared on standard output: the device opened, and the
program started its loop.

  python3 first_sound.py [RUNS]     prints each run and then the medians (ms)

Each run starts the program afresh against the same servers, after a run before it has
ended. The program is FOLDTONE_BIN, or build/foldtone; the sound server the kind
FOLDTONE_E2E_SOUND names. Given two cores or more (taskset), the servers and the recorder
run on the lowest and the program on the next, as in latency.py."""

import contextlib
import statistics
import sys
import time

from harness.procs import START_TIMEOUT, confined
from harness.program import HEIGHT, STARTED, WIDTH, Program, program_env
from latency import LOUD, servers

RUNS = 10
DEVICE_OPEN = b"INFO: AUDIO: Device initialized successfully"


def line_seen(program, needle, since, timeout=START_TIMEOUT):
    """Seconds from `since` until `needle` was on the program's standard output (read as it
    comes, so to within the reader's wake-up)."""
    program.wait_for_output(needle, timeout)
    return time.monotonic() - since


def one_run(x, sound, listener, program_cores):
    """(first sound, device open, started) in seconds from the start, for one run."""
    width, height = x.screen_size()
    # The window opens centred on the screen.
    x.move_pointer((width - WIDTH) // 2 + LOUD[0], (height - HEIGHT) // 2 + LOUD[1])
    listener.wait_for_silence(0.2)
    with contextlib.ExitStack() as stack:
        with confined(program_cores):
            began = time.monotonic()
            program = stack.enter_context(Program(program_env(x, sound)))
        heard = listener.first_sound_after(began)
        opened = line_seen(program, DEVICE_OPEN, began)
        started = line_seen(program, STARTED, began)
        if not program.running():
            raise AssertionError("the program stopped" + program.describe())
    return heard - began, opened, started


def measure(runs=RUNS, log=None):
    """One (first sound, device open, started) triple in seconds per run."""
    found = []
    with contextlib.ExitStack() as stack:
        x, sound, listener, program_cores = servers(stack.enter_context)
        for run in range(runs):
            found.append(one_run(x, sound, listener, program_cores))
            if log:
                print(f"run {run + 1}: first sound {found[-1][0] * 1e3:.1f} ms (device open "
                      f"{found[-1][1] * 1e3:.1f} ms, started {found[-1][2] * 1e3:.1f} ms)",
                      file=log, flush=True)
    return found


if __name__ == "__main__":
    count = int(sys.argv[1]) if len(sys.argv) > 1 else RUNS
    runs = measure(count, log=sys.stderr)
    heard, opened, started = (statistics.median(column) * 1e3 for column in zip(*runs))
    print(f"start-up to first sound over {len(runs)} runs: median {heard:.1f} ms "
          f"(min {min(r[0] for r in runs) * 1e3:.1f}, max {max(r[0] for r in runs) * 1e3:.1f});"
          f" device open at {opened:.1f} ms, started at {started:.1f} ms")
