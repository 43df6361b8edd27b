"""Recording what reaches the sound server: first that the recording is exact (so a
single wrong sample would show), then that the program, with the pointer never over its
window, sends nothing but silence and keeps running."""

import array
import os
import shutil
import tempfile
import time
import unittest

from harness.display import display
from harness.procs import base_env, run
from harness.program import RATE, started_program
from harness.recorder import Capture
from harness.sound import sound_server


def setUpModule():
    global screen, sound
    screen = unittest.enterModuleContext(display())
    sound = unittest.enterModuleContext(sound_server())


class RecordingTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="foldtone-silence-")
        self.addCleanup(shutil.rmtree, self.dir, True)


class CaptureIsExact(RecordingTest):
    def test_played_samples_come_back_unchanged_on_both_channels(self):
        # Distinct values that fill all of a float's mantissa, so any resampling, volume
        # change, dropped or repeated sample changes the sequence.
        pattern = array.array("f", [((i * 7919) % 65521 - 32760) / 32768.0 / 3.0 + 1e-7
                                    for i in range(RATE)])
        self.assertNotIn(0.0, pattern)
        played = os.path.join(self.dir, "pattern.raw")
        with open(played, "wb") as f:
            f.write(pattern.tobytes())

        capture = self.enterContext(Capture(sound, os.path.join(self.dir, "cap.raw")))
        run(["pacat", f"--device={sound.sink}", "--format=float32le", f"--rate={RATE}",
             "--channels=1", "--raw", played], base_env(**sound.env()), timeout=30)
        capture.wait_until_recorded_after(time.monotonic(), 0.2)
        capture.stop()

        for name, channel in zip(("left", "right"), capture.frames()):
            with self.subTest(channel=name):
                sounding = [i for i, v in enumerate(channel) if v != 0.0]
                self.assertTrue(sounding, "nothing but silence was recorded")
                first, last = sounding[0], sounding[-1]
                self.assertEqual(last - first + 1, len(pattern),
                                 "the recorded sound is not as long as the one played")
                self.assertTrue(channel[first:last + 1] == pattern,
                                "the recorded samples differ from the ones played")


class PointerNeverOverWindow(RecordingTest):
    RECORD_SECONDS = 2.0

    def test_stream_is_continuous_silence_while_running(self):
        capture = self.enterContext(Capture(sound, os.path.join(self.dir, "cap.raw")))
        program, _ = started_program(self.enterContext, screen, sound)

        def playing():
            return sound.plays(program)

        sound.wait_until_playing(program)
        since = time.monotonic()
        first = capture.wait_until_recorded_after(since, self.RECORD_SECONDS, alive=playing)
        self.assertTrue(playing(), "the program or its stream stopped" + program.describe())
        self.assertEqual(screen.pointer(), (0, 0), "the pointer moved during the test")
        capture.stop()

        left, right = capture.frames()
        self.assertGreaterEqual(len(left) - first, int(self.RECORD_SECONDS * RATE))
        for name, channel in (("left", left), ("right", right)):
            with self.subTest(channel=name):
                loud = [(i, v) for i, v in enumerate(channel) if v != 0.0]
                self.assertEqual(loud[:10], [],
                                 f"{len(loud)} of {len(channel)} recorded samples are not 0.0"
                                 " (frame index, value)")


if __name__ == "__main__":
    unittest.main()
