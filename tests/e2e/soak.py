"""A long run: the program plays for FOLDTONE_SOAK_SECONDS (600 by default) under its own
display and sound server while the pointer moves over the window now and then. The
recording must hold no inserted silence, resident memory must stay flat, and Escape must
still end the program with status 0. Run by `make soak`; not part of the default tests.
Prints resident memory at the start and the end."""

import os
import random
import tempfile
import time
import unittest

from harness.display import display
from harness.program import HEIGHT, RATE, WIDTH, started_program
from harness.recorder import Capture
from harness.sound import sound_server
from resident import status_kib

SECONDS = float(os.environ.get("FOLDTONE_SOAK_SECONDS", "600"))
MOVE_EVERY = 20.0
# Inserted silence shows as a run of exact zeros; the tone with the pointer below the top
# edge never holds still for this long.
GAP_FRAMES = 64
# Growth of resident memory from the first minute to the end that still counts as flat.
FLAT_KIB = 2048


def silent_gaps(path, start_frame):
    """Offsets (in frames) of runs of at least GAP_FRAMES frames of exact +0.0."""
    zeros = bytes(GAP_FRAMES * 8)
    with open(path, "rb") as f:
        data = f.read()
    gaps, at = [], start_frame * 8
    while True:
        at = data.find(zeros, at)
        if at < 0:
            return gaps
        gaps.append(at // 8)
        at += len(zeros)
        while at < len(data) and data[at] == 0:
            at += 1


class Soak(unittest.TestCase):
    def test_long_run_keeps_playing_flat_and_ends_on_escape(self):
        screen = self.enterContext(display())
        sound = self.enterContext(sound_server())
        recording = os.path.join(self.enterContext(tempfile.TemporaryDirectory()), "soak.raw")
        capture = self.enterContext(Capture(sound, recording))
        program, window = started_program(self.enterContext, screen, sound)
        rng = random.Random(20261222)

        screen.move_pointer_over(window, 600, 300)
        first_move = time.monotonic()
        start = time.monotonic()
        samples = []
        while time.monotonic() - start < SECONDS:
            time.sleep(MOVE_EVERY)
            self.assertTrue(program.running(), "ended during the soak" + program.describe())
            samples.append(status_kib(program.pid)["VmRSS"])
            screen.move_pointer_over(window, rng.randrange(0, WIDTH), rng.randrange(50, HEIGHT))
        # Everything mixed after the first move and up to now must be sound.
        end_frame = capture.frames_so_far()
        screen.press_key(window, "Escape")
        self.assertEqual(program.wait_exit(), 0, program.describe())

        first_frame = int((first_move - capture.started_at + capture.MIX_AHEAD + 1.0)
                          * RATE)
        gaps = silent_gaps(recording, first_frame)
        gaps = [g for g in gaps if g < end_frame]
        print(f"\nresident memory: {samples[0]} KiB after {MOVE_EVERY:.0f} s, "
              f"{samples[-1]} KiB at the end ({len(samples)} readings, max {max(samples)} KiB)")
        print(f"recorded {end_frame / RATE:.0f} s, checked from "
              f"{first_frame / RATE:.1f} s, silent gaps: {len(gaps)}")
        self.assertEqual(gaps, [], "inserted silence at these frames")
        self.assertLessEqual(samples[-1] - min(samples[:3]), FLAT_KIB,
                             f"resident memory grew: {samples}")


if __name__ == "__main__":
    unittest.main()
