"""Short stops of the program or of the sound server while the tone plays: each held with
SIGSTOP for STOP_MS, then let go, either a second after the tone began or as soon as it is
heard, during its first blocks, with the pointer where the window opens so that the first
block is already the tone. The sound server holds more of the stream than that from the
start, so the tone must go on bit for bit: the reference blocks back to back from the first,
no silence inserted. A stream that held too little when the stop came (a small hold at the
start, or one grown only after running dry) leaves a gap there. Silence is accepted only
where a core of the machine itself stood still (see harness/stalls.py)."""

import contextlib
import os
import tempfile
import time
import unittest

import reference
from harness.procs import hold_groups
from harness.program import BLOCK, RATE, point_where_window_opens, started_program
from harness.recorder import Arrivals, Capture
from harness.sound import sound_server
from harness.stalls import StallMeter
from harness.xvfb import XvfbDisplay

POINTER = (700, 420)  # loud, and far enough right that some samples fold
STOP_MS = 15  # well under the 35 ms the server holds, and over what a small start hold lasts
BEFORE_SECONDS = 1.0  # sound recorded before a later stop
AFTER_SECONDS = 1.0  # and after each stop
# How often the recording is looked at for the first sound: a stop at the start must come
# while the stream is still in its first blocks.
SOUND_POLL = 0.005


def setUpModule():
    global meter, screen, sound
    meter = unittest.enterModuleContext(StallMeter())
    screen = unittest.enterModuleContext(XvfbDisplay())
    sound = unittest.enterModuleContext(sound_server())


def program_groups(program):
    return [program.pid]


def server_groups(program):
    return [p.pid for p in sound.processes()]


class ShortStop(unittest.TestCase):
    # What is held (its process groups, given the running program), and whether at the
    # first sound (True) or a second after it.
    CASES = (("the program", program_groups, False),
             ("the sound server", server_groups, False),
             ("the program at the first sound", program_groups, True),
             ("the sound server at the first sound", server_groups, True))

    def test_the_tone_goes_on_through_a_short_stop(self):
        for what, groups, at_start in self.CASES:
            with self.subTest(what):
                self.check(groups, at_start)

    def check(self, groups, at_start):
        # Each case with a program and a recording of its own, both gone before the next.
        with contextlib.ExitStack() as stack:
            self.play(stack.enter_context, groups, at_start)

    def play(self, enter, groups, at_start):
        folder = enter(tempfile.TemporaryDirectory(prefix="foldtone-stop-"))
        capture = enter(Capture(sound, os.path.join(folder, "stop.raw")))
        arrivals = enter(Arrivals(capture))
        point_where_window_opens(screen, *POINTER)
        launched = time.monotonic()
        program, window = started_program(enter, screen, sound)
        screen.move_pointer_over(window, *POINTER)
        heard = capture.wait_for_sound(interval=SOUND_POLL)
        if not at_start:
            capture.wait_until_recorded_after(time.monotonic(), BEFORE_SECONDS,
                                              alive=program.running)
        stopped_at = capture.frames_so_far()
        hold_groups(groups(program), STOP_MS / 1000)
        capture.wait_until_recorded_after(time.monotonic(), AFTER_SECONDS,
                                          alive=program.running)
        capture.stop()
        elapsed = time.monotonic() - launched

        run = reference.played_stretch(capture, arrivals, meter, POINTER, elapsed)
        self.assertIsNotNone(run, "no reference block anywhere in the recording")
        self.assertIsNone(run.broke, f"{run.broke}; {run.unjoined} (the stop came with "
                                     f"{stopped_at - heard} frames recorded after the first "
                                     f"sound at frame {heard}; machine stalls: {meter.seen()})")
        # From the first sound on, where a stop at the start falls.
        late = reference.late_start(*capture.frames(), run, heard)
        if late is not None:
            self.fail(f"{late} (the stop came with {stopped_at - heard} frames recorded after "
                      f"the first sound)")
        played = AFTER_SECONDS + (0 if at_start else BEFORE_SECONDS)
        self.assertGreaterEqual(run.count * BLOCK, (played - 0.5) * RATE,
                                f"{run.count} blocks only")
        screen.press_key(window, "Escape")
        self.assertEqual(program.wait_exit(), 0, program.describe())
