"""Playing under load: 20 s with the pointer held still while busy loops compete for the
processor: on every core this test may run on, and with everything (servers, program and
load) confined to two of those cores and twice oversubscribed. With four cores or more the
two play at once, the first then on the cores the second leaves. The recording must be
the reference blocks back to back, bit for bit, with no silence inserted anywhere, but
where the machine itself stopped: a stall meter watches the cores, and a gap is the
machine's only where a core stood still just before the gap arrived and the stream goes on
after it where it broke off (or, the held server having dropped some, a few blocks on).

Run as a script, `python3 test_load.py report` also plays four times oversubscribed on two
cores and prints where silence fell: at block boundaries it is the program's (a block
came late), inside a block it is the sound server's."""

import contextlib
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import reference
from harness.display import display
from harness.procs import base_env, confined, poll_until, start, stop
from harness.program import BLOCK, RATE, point_where_window_opens, started_program
from harness.recorder import Arrivals, Capture
from harness.sound import sound_server
from harness.stalls import StallMeter

SECONDS = 20.0
POINTER = (700, 420)  # loud, and far enough right that some samples fold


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


class Played:
    """What one play gave: the stretch of reference blocks in the recording (joined across
    the machine's stalls), the recording, the frame of its first sound and the stall
    meter's account."""

    def __init__(self, stretch, recording, first_sound, stalls_seen):
        self.stretch, self.recording, self.stalls_seen = stretch, recording, stalls_seen
        self.first_sound = first_sound


def play_under_load(loops, cores=None, seconds=SECONDS):
    """Plays with the pointer held at POINTER for `seconds` while `loops` busy loops run."""
    with contextlib.ExitStack() as stack:
        stack.enter_context(confined(cores))
        meter = stack.enter_context(StallMeter())
        screen = stack.enter_context(display())
        sound = stack.enter_context(sound_server())
        folder = stack.enter_context(tempfile.TemporaryDirectory(prefix="foldtone-load-"))
        capture = stack.enter_context(Capture(sound, os.path.join(folder, "load.raw")))
        # Under the pointer from the first block on, so that the blocks the stream starts
        # with, where the sound server holds least, are checked too.
        point_where_window_opens(screen, *POINTER)
        launched = time.monotonic()
        program, window = started_program(stack.enter_context, screen, sound)
        screen.move_pointer_over(window, *POINTER)
        with BusyLoops(loops), Arrivals(capture) as arrivals:
            capture.wait_until_recorded_after(time.monotonic(), seconds,
                                              timeout=seconds * 4 + 30, alive=program.running)
        capture.stop()
        stalls_seen = meter.seen()
        elapsed = time.monotonic() - launched
        recording = reference.Recording(*capture.frames())
        screen.press_key(window, "Escape")
        status = program.wait_exit()
        if status != 0:
            raise AssertionError("Escape did not end the program with 0" + program.describe())

    last_tick, expected = reference.expected_blocks(POINTER, elapsed)

    def machine_stall(frame):
        return meter.stall_before(arrivals.time_of(frame))

    stretch = reference.find_stretch(recording, expected, 0, last_tick, machine_stall)
    return Played(stretch, recording, recording.first_sound(), stalls_seen)


def describe(stretch):
    text = (f"  {stretch.count} blocks from frame {stretch.start} (tick {stretch.tick}): "
            f"{stretch.broke or 'to the end of the recording'}")
    for gap in stretch.gaps:
        text += f"\n  (joined across {gap.silence} frames of silence at frame {gap.frame})"
    return text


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
        stretch = played.stretch
        self.assertIsNotNone(stretch, "no reference block anywhere in the recording")
        # One stretch from the first block, heard first, to the end, broken only where the
        # machine stood still.
        late = reference.late_start(played.recording.left, played.recording.right, stretch,
                                    played.first_sound)
        if late is not None:
            self.fail(f"{late}\n{describe(stretch)}\n  machine stalls: {played.stalls_seen}")
        for gap in stretch.gaps:
            print(f"{case}: {gap.silence} frames of silence at frame {gap.frame} after the "
                  f"machine stood still ({gap.why}): the stream goes on after it"
                  + (", some of it lost" if gap.lost else ""), file=sys.stderr)
        self.assertIsNone(stretch.broke, "the blocks break off:\n" + describe(stretch)
                          + f"\n  the silence there: {stretch.unjoined}"
                          + f"\n  machine stalls: {played.stalls_seen}")
        self.assertGreaterEqual(stretch.count * BLOCK, (SECONDS - 1) * RATE, describe(stretch))

    def test_every_core_busy(self):
        # Every core this process may run on: under taskset that is fewer than the machine has.
        self.check(self.CASES[0], loops=len(os.sched_getaffinity(0)), cores=None)

    def test_two_cores_twice_oversubscribed(self):
        self.check(self.CASES[1], loops=4, cores=two_cores())


class StallSeen(unittest.TestCase):
    """The meter the cases rely on, with a stall put in: here, where nothing runs beside."""

    def test_a_core_held_by_a_real_time_loop_is_reported(self):
        core = min(os.sched_getaffinity(0))
        with StallMeter() as meter:
            if not meter.measuring:
                self.skipTest("no real-time priority here for the meter")
            before = time.monotonic()
            # A highest-priority loop on one core for 150 ms: nothing else runs there.
            subprocess.run(["timeout", "0.15", "chrt", "-f", "99", "taskset", "-c", str(core),
                            "sh", "-c", "while :; do :; done"], check=False)
            seen = poll_until(lambda: [s for s in meter.stalls() if s.core == core], 5.0)
        self.assertTrue(seen, f"no stall reported on core {core}: {meter.seen()}")
        self.assertGreaterEqual(seen[0].ms, 100, str(seen[0]))
        self.assertGreaterEqual(seen[0].start, before - 0.01, str(seen[0]))
        self.assertIs(meter.stall_before(seen[0].start + 0.5), seen[0])
        self.assertIsNone(meter.stall_before(seen[0].start - 0.01))


def report(loops, cores):
    played = play_under_load(loops, cores)
    stretch, recording = played.stretch, played.recording
    print(f"{loops} busy loops on cores {sorted(cores)}, {recording.frames / RATE:.1f} s "
          "recorded:")
    print(describe(stretch) if stretch else "  no reference block")
    for gap in stretch.gaps if stretch else []:
        print(f"  {gap.silence} frames of silence at frame {gap.frame} after a machine "
              f"stall: {gap.why}")
    if stretch and stretch.broke:
        print(f"  the break: {stretch.unjoined or 'not silence'}")
    print(f"machine stalls: {played.stalls_seen}")


if __name__ == "__main__":
    if sys.argv[1:] == ["report"]:
        report(8, two_cores())
    else:
        unittest.main()
