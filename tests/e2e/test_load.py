"""Playing under load: 20 s with the pointer held still while busy loops compete for the
processor: on every core this test may run on, and with everything (servers, program and
load) confined to two of those cores and twice oversubscribed. With four cores or more the
two play at once, the first then on the cores the second leaves. The recording must be
the reference blocks back to back, bit for bit, with no silence inserted anywhere, but
where the machine itself stopped: a stall meter watches the cores, and a gap is the
machine's only where a core stood still just before the gap arrived and the stream goes on
after it exactly where it broke off.

Run as a script, `python3 test_load.py report` also plays four times oversubscribed on two
cores and prints where silence fell: at block boundaries it is the program's (a block
came late), inside a block it is the sound server's."""

import contextlib
import os
import sys
import tempfile
import threading
import time
import unittest

import reference
from harness.display import display
from harness.procs import base_env, start, stop
from harness.program import BLOCK, RATE, started_program
from harness.recorder import Capture
from harness.sound import sound_server
from harness.stalls import StallMeter

SECONDS = 20.0
POINTER = (700, 420)  # loud, and far enough right that some samples fold
# A core that stood still this long counts as a machine stall. The sound path holds about
# 35 ms and a block 46 ms, so a shorter stop leaves no gap.
STALL_MS = 25
# How long after a stall began its gap may reach the recorder: the stall, the scheduler
# catching up on the threads it held, and the sound on its way through the server.
STALL_REACH = 2.0


class BusyLoops:
    """`count` processes spinning at normal priority until stopped."""

    def __init__(self, count):
        self.count = count
        self.procs = []

    def __enter__(self):
        try:
            for _ in range(self.count):
                self.procs.append(start(["sh", "-c", "while :; do :; done"], base_env(), None))
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for proc in self.procs:
            stop(proc, grace=1.0)
        self.procs = []


def two_cores():
    """Two of the cores this process may run on (the lowest), never others: a run given
    some cores by taskset keeps its load on them."""
    return set(sorted(os.sched_getaffinity(0))[:2])


@contextlib.contextmanager
def confined(cores):
    """Runs the body, and everything it starts, on the given cores only."""
    if cores is None:
        yield
        return
    before = os.sched_getaffinity(0)
    os.sched_setaffinity(0, cores)
    try:
        yield
    finally:
        os.sched_setaffinity(0, before)


class Arrivals:
    """When the recording reached each length: (time.monotonic(), frames) every 10 ms while
    the body runs, so a frame's arrival time can be told."""

    INTERVAL = 0.01

    def __init__(self, capture):
        self.capture = capture
        self.samples = []
        self._done = threading.Event()

    def __enter__(self):
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()
        return self

    def _sample(self):
        while not self._done.wait(self.INTERVAL):
            self.samples.append((time.monotonic(), self.capture.frames_so_far()))

    def __exit__(self, *exc):
        self._done.set()
        self._thread.join()

    def time_of(self, frame):
        """When the recording first held `frame`; the last sample's time if never."""
        return next((t for t, frames in self.samples if frames > frame),
                    self.samples[-1][0] if self.samples else 0.0)


class Played:
    """What one play gave: the runs of reference blocks in the recording, in order, the
    reference blocks, and the machine stalls seen meanwhile (`measured` False where the
    meter could not watch)."""

    def __init__(self, runs, recording, expected, stalls, measured, arrivals):
        self.runs, self.recording, self.expected = runs, recording, expected
        self.stalls, self.measured, self.arrivals = stalls, measured, arrivals

    def stall_before(self, frame):
        """A stall that began at most STALL_REACH before `frame` reached the recorder."""
        arrived = self.arrivals.time_of(frame)
        return next((stall for stall in self.stalls
                     if arrived - STALL_REACH <= stall.start <= arrived), None)

    def unexplained_breaks(self):
        """(run, why) for each break that is not only silence from a machine stall; and the
        breaks that are, with their stalls."""
        unexplained, explained = [], []
        for run, following in zip(self.runs, self.runs[1:]):
            if not self.recording.resumes_after_silence(run, following, self.expected):
                unexplained.append((run, "the stream does not go on where it broke off"))
                continue
            stall = self.stall_before(run.end + run.sample)
            if stall is None:
                unexplained.append((run, "no core of the machine stood still before it"))
            else:
                explained.append((run, stall))
        return unexplained, explained


def play_under_load(loops, cores=None, seconds=SECONDS):
    """Plays with the pointer held at POINTER for `seconds` while `loops` busy loops run."""
    with contextlib.ExitStack() as stack:
        stack.enter_context(confined(cores))
        meter = stack.enter_context(StallMeter(STALL_MS))
        screen = stack.enter_context(display())
        sound = stack.enter_context(sound_server())
        folder = stack.enter_context(tempfile.TemporaryDirectory(prefix="foldtone-load-"))
        capture = stack.enter_context(Capture(sound, os.path.join(folder, "load.raw")))
        launched = time.monotonic()
        program, window = started_program(stack.enter_context, screen, sound)
        screen.move_pointer_over(window, *POINTER)
        with BusyLoops(loops), Arrivals(capture) as arrivals:
            capture.wait_until_recorded_after(time.monotonic(), seconds,
                                              timeout=seconds * 4 + 30, alive=program.running)
        capture.stop()
        stalls, measured = meter.stalls(), meter.measuring
        elapsed = time.monotonic() - launched
        recording = reference.Recording(*capture.frames())
        screen.press_key(window, "Escape")
        status = program.wait_exit()
        if status != 0:
            raise AssertionError("Escape did not end the program with 0" + program.describe())

    last_tick, expected = reference.expected_blocks(POINTER, elapsed)
    runs, start = [], 0
    while True:
        run = recording.find_run(expected, start, last_tick)
        if run is not None:
            runs.append(run)
        if run is None or run.broke is None:
            return Played(runs, recording, expected, stalls, measured, arrivals)
        start = run.end + 1


def describe(runs):
    return "\n".join(f"  {run.count} blocks from frame {run.start} (tick {run.tick}): "
                     f"{run.broke or 'to the end of the recording'}" for run in runs)


def side_by_side_cores():
    """Cores for the two cases at once, each on cores of its own: (the rest, two), the two
    the lowest of this test's cores; None where it has fewer than four, and the cases then
    run one after the other."""
    cores = os.sched_getaffinity(0)
    if len(cores) < 4:
        return None
    two = two_cores()
    return cores - two, two


class UnderLoad(unittest.TestCase):
    CASES = ("every core busy", "two cores twice oversubscribed")

    @classmethod
    def setUpClass(cls):
        # Where there are cores enough, both cases play at once, each on cores of its own
        # with nothing else there, which takes half the time. A thread's affinity is its
        # own, and what it starts inherits it.
        cls.played = {}
        split = side_by_side_cores()
        if split is None:
            return
        rest, two = split
        cases = {cls.CASES[0]: (len(rest), rest), cls.CASES[1]: (4, two)}
        threads = [threading.Thread(target=cls.play, args=(case, *how))
                   for case, how in cases.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    @classmethod
    def play(cls, case, loops, cores):
        try:
            cls.played[case] = play_under_load(loops, cores)
        except BaseException as e:  # reported by the case's own test
            cls.played[case] = e

    def check(self, case, loops, cores):
        played = self.played.get(case)
        if played is None:
            played = play_under_load(loops, cores)
        elif isinstance(played, BaseException):
            raise played
        runs = played.runs
        self.assertTrue(runs, "no reference block anywhere in the recording")
        # Stretches from the first block computed at the held position to the end, broken
        # only where the machine stopped.
        unexplained, explained = played.unexplained_breaks()
        if unexplained:
            seen = "; ".join(map(str, played.stalls)) if played.stalls else "none"
            if not played.measured:
                seen = "not measured (no real-time priority for the meter)"
            self.fail("the blocks break off:\n" + describe(runs) + "\n"
                      + "\n".join(f"  at frame {run.end + run.sample}: {why}"
                                   for run, why in unexplained)
                      + f"\n  machine stalls: {seen}")
        for run, stall in explained:
            print(f"{case}: {run.silence} frames of silence at frame {run.end + run.sample}"
                  f" after the machine stopped ({stall}): the stream goes on after it",
                  file=sys.stderr)
        self.assertIsNone(runs[-1].broke, describe(runs))
        self.assertGreaterEqual(sum(run.count for run in runs) * BLOCK, (SECONDS - 1) * RATE,
                                describe(runs))

    def test_every_core_busy(self):
        # Every core this process may run on: under taskset that is fewer than the machine has.
        self.check(self.CASES[0], loops=len(os.sched_getaffinity(0)), cores=None)

    def test_two_cores_twice_oversubscribed(self):
        self.check(self.CASES[1], loops=4, cores=two_cores())


def report(loops, cores):
    played = play_under_load(loops, cores)
    runs, recording = played.runs, played.recording
    print(f"{loops} busy loops on cores {sorted(cores)}: {len(runs)} stretch(es) of "
          f"reference blocks in {recording.frames / RATE:.1f} s")
    print(describe(runs))
    for run in runs[:-1]:
        if run.silence == 0:
            side = "not silence: the data differs"
        elif run.sample == 0:
            side = "the program's: a block came late"
        else:
            side = "the sound server's: sound arrived late inside a block"
        print(f"  break at frame {run.end}: {run.silence} frames of silence, {side}")
    unexplained, explained = played.unexplained_breaks()
    for run, stall in explained:
        print(f"  the break at frame {run.end} follows a machine stall: {stall}")
    print(f"machine stalls: {'; '.join(map(str, played.stalls)) or 'none'}"
          + ("" if played.measured else " (not measured: no real-time priority)"))


if __name__ == "__main__":
    if sys.argv[1:] == ["report"]:
        report(8, two_cores())
    else:
        unittest.main()
