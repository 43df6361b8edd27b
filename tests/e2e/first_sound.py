"""Start-up to first sound of the real program: the time from starting it to the first
non-zero sample at the sink's monitor, as a recorder reading it receives it, with the
pointer already where the window will open, in its lower half, so that the first block is
loud.

  python3 first_sound.py [RUNS]     prints each run and then the median (ms)

Each run starts the program afresh against the same servers, after a run before it has
ended. The program is FOLDTONE_BIN, or build/foldtone; the sound server the kind
FOLDTONE_E2E_SOUND names. Given two cores or more (taskset), the servers and the recorder
run on the lowest and the program on the next, as in latency.py."""

import contextlib
import statistics
import sys
import time

from harness.procs import confined
from harness.program import STARTED, Program, point_where_window_opens, program_env
from latency import LOUD, servers

RUNS = 10


def one_run(x, sound, listener, program_cores):
    """Seconds from the start to the first sound, for one run."""
    point_where_window_opens(x, *LOUD)
    listener.wait_for_silence(0.2)
    with contextlib.ExitStack() as stack:
        with confined(program_cores):
            began = time.monotonic()
            program = stack.enter_context(Program(program_env(x, sound)))
        heard = listener.first_sound_after(began)
        program.wait_for_output(STARTED)
        if not program.running():
            raise AssertionError("the program stopped" + program.describe())
    return heard - began


def measure(runs=RUNS, log=None):
    """Seconds to the first sound, one per run."""
    found = []
    with contextlib.ExitStack() as stack:
        x, sound, listener, program_cores = servers(stack.enter_context)
        for run in range(runs):
            found.append(one_run(x, sound, listener, program_cores))
            if log:
                print(f"run {run + 1}: first sound {found[-1] * 1e3:.1f} ms", file=log,
                      flush=True)
    return found


if __name__ == "__main__":
    count = int(sys.argv[1]) if len(sys.argv) > 1 else RUNS
    runs = measure(count, log=sys.stderr)
    print(f"start-up to first sound over {len(runs)} runs: median "
          f"{statistics.median(runs) * 1e3:.1f} ms (min {min(runs) * 1e3:.1f}, "
          f"max {max(runs) * 1e3:.1f})")
