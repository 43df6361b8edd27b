"""Short stops of the program or of the sound server while the tone plays: each held with
SIGSTOP for STOP_MS, a second after the tone began, then let go. The sound server holds
more of the stream than that once it plays, so the tone must go on bit for bit: the
reference blocks back to back, no silence inserted. A stream that held too little when the
stop came (or that grew its hold only after running dry) leaves a gap there. Silence is
accepted only where a core of the machine itself stood still (see harness/stalls.py)."""

import contextlib
import os
import tempfile
import time
import unittest

import reference
from harness.procs import hold_groups
from harness.program import BLOCK, RATE, started_program
from harness.recorder import Arrivals, Capture
from harness.sound import sound_server
from harness.stalls import StallMeter
from harness.xvfb import XvfbDisplay

POINTER = (700, 420)  # loud, and far enough right that some samples fold
STOP_MS = 15  # well under the 35 ms the server holds, and over what a small start hold lasts
BEFORE_SECONDS = 1.0  # sound recorded before the stop
AFTER_SECONDS = 1.0  # and after it


def setUpModule():
    global meter, screen, sound
    meter = unittest.enterModuleContext(StallMeter())
    screen = unittest.enterModuleContext(XvfbDisplay())
    sound = unittest.enterModuleContext(sound_server())


class ShortStop(unittest.TestCase):
    # What is held: its process groups, given the running program.
    CASES = (("the program", lambda program: [program.pid]),
             ("the sound server", lambda program: [p.pid for p in sound.processes()]))

    def test_the_tone_goes_on_through_a_short_stop(self):
        for what, groups in self.CASES:
            with self.subTest(what):
                self.check(groups)

    def check(self, groups):
        # Each case with a program and a recording of its own, both gone before the next.
        with contextlib.ExitStack() as stack:
            self.play(stack.enter_context, groups)

    def play(self, enter, groups):
        folder = enter(tempfile.TemporaryDirectory(prefix="foldtone-stop-"))
        capture = enter(Capture(sound, os.path.join(folder, "stop.raw")))
        arrivals = enter(Arrivals(capture))
        launched = time.monotonic()
        program, window = started_program(enter, screen, sound)
        screen.move_pointer_over(window, *POINTER)
        capture.wait_for_sound()
        capture.wait_until_recorded_after(time.monotonic(), BEFORE_SECONDS,
                                          alive=program.running)
        hold_groups(groups(program), STOP_MS / 1000)
        capture.wait_until_recorded_after(time.monotonic(), AFTER_SECONDS,
                                          alive=program.running)
        capture.stop()
        elapsed = time.monotonic() - launched

        run = reference.played_stretch(capture, arrivals, meter, POINTER, elapsed)
        self.assertIsNotNone(run, "no reference block anywhere in the recording")
        self.assertIsNone(run.broke, f"{run.broke}; {run.unjoined} (machine stalls: "
                                     f"{meter.seen()})")
        self.assertGreaterEqual(run.count * BLOCK,
                                (BEFORE_SECONDS + AFTER_SECONDS - 0.5) * RATE,
                                f"{run.count} blocks only")
        screen.press_key(window, "Escape")
        self.assertEqual(program.wait_exit(), 0, program.describe())
