"""One ordinary run of an instrumented build (FOLDTONE_BIN): start, move the pointer over
the window so the tone plays and folds, press Escape. It must end with status 0 and the
sanitizers must have nothing to say. Run by `make sanitize`, not by the default tests."""

import re
import time
import unittest

from harness.display import display
from harness.program import DEVICE_CLOSED, started_program
from harness.sound import sound_server

REPORT = re.compile(rb"ERROR: (Address|Leak|Thread|Memory)Sanitizer|WARNING: ThreadSanitizer"
                    rb"|runtime error:|SUMMARY: \w+Sanitizer")


class InstrumentedRun(unittest.TestCase):
    def test_a_played_run_ends_cleanly_with_no_sanitizer_report(self):
        screen = self.enterContext(display())
        sound = self.enterContext(sound_server())
        program, window = started_program(self.enterContext, screen, sound)
        for px, py in ((200, 100), (1000, 450), (600, 300), (-100, 600)):
            screen.move_pointer_over(window, px, py)
            time.sleep(0.7)
        self.assertTrue(program.running(), "ended while playing" + program.describe())
        screen.press_key(window, "Escape")
        status = program.wait_exit(60.0)
        report = REPORT.search(program.stderr())
        self.assertIsNone(report, "sanitizer report" + program.describe())
        self.assertEqual(status, 0, "Escape did not end the program with 0" + program.describe())
        self.assertTrue(program.stdout().endswith(DEVICE_CLOSED),
                        "the closing line is not the last one" + program.describe())


if __name__ == "__main__":
    unittest.main()
