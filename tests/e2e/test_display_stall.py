"""The display server stops answering for a moment while the program plays (held with
SIGSTOP for half a second, then let go), as a busy compositor does for a frame or two:
the tone must go on bit for bit, the reference blocks back to back with no silence
inserted, and the window must show new frames again afterwards: a present is left out
while the compositor has not taken the last one. On X11 the GL driver's software present
waits for the server within the present itself (an XSync after putting the image), so a
held X server holds the program, and the test is skipped there. Silence is accepted only
where the machine itself stood still (see harness/stalls.py)."""

import os
import signal
import tempfile
import time
import unittest

import reference
from harness.display import display
from harness.procs import START_TIMEOUT, poll_until
from harness.program import BLOCK, RATE, started_program
from harness.recorder import Arrivals, Capture
from harness.sound import sound_server
from harness.stalls import StallMeter

POINTER = (700, 420)  # loud, and far enough right that some samples fold
STALL_SECONDS = 0.5  # how long the server is held: ten blocks' worth
BEFORE_SECONDS = 1.0  # sound recorded before the stall
AFTER_SECONDS = 1.5  # and after it


def setUpModule():
    global meter, screen, sound
    meter = unittest.enterModuleContext(StallMeter())
    screen = unittest.enterModuleContext(display())
    sound = unittest.enterModuleContext(sound_server())


class ServerHeldForAMoment(unittest.TestCase):
    def test_the_tone_goes_on_and_frames_come_again(self):
        if "WAYLAND_DISPLAY" not in screen.env():
            self.skipTest("on X11 the GL driver's present waits for the server itself")
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="foldtone-stall-"))
        capture = self.enterContext(Capture(sound, os.path.join(folder, "stall.raw")))
        arrivals = self.enterContext(Arrivals(capture))
        launched = time.monotonic()
        program, window = started_program(self.enterContext, screen, sound)
        screen.move_pointer_over(window, *POINTER)
        capture.wait_until_recorded_after(time.monotonic(), BEFORE_SECONDS,
                                          alive=program.running)

        server = screen.process()
        server.send_signal(signal.SIGSTOP)
        try:
            time.sleep(STALL_SECONDS)  # the server stays held (not a wait for anything)
        finally:
            server.send_signal(signal.SIGCONT)
        capture.wait_until_recorded_after(time.monotonic(), AFTER_SECONDS,
                                          alive=program.running)
        # New frames: the trace changes from block to block.
        first = screen.screenshot(window)
        self.assertTrue(poll_until(lambda: screen.screenshot(window) != first, START_TIMEOUT,
                                   0.1), "the window shows no new frame after the stall")
        capture.stop()
        elapsed = time.monotonic() - launched

        run = reference.played_stretch(capture, arrivals, meter, POINTER, elapsed)
        self.assertIsNotNone(run, "no reference block anywhere in the recording")
        # One stretch from the first block computed at the held position to the end,
        # through the stall.
        self.assertIsNone(run.broke, f"{run.broke}; {run.unjoined} (machine stalls: "
                                     f"{meter.seen()})")
        self.assertGreaterEqual(run.count * BLOCK,
                                (BEFORE_SECONDS + STALL_SECONDS + AFTER_SECONDS - 0.5) * RATE,
                                f"{run.count} blocks only")

        screen.press_key(window, "Escape")
        self.assertEqual(program.wait_exit(), 0, program.describe())


if __name__ == "__main__":
    unittest.main()
