"""Escape at any moment: early after start, later on, silent and with the tone playing,
with the sound server's sink suspended and with the server killed. Each time the program
ends with status 0, and the audio library's closing line is the last one it writes: the
device was closed, not abandoned.

Run as a script, `python3 test_escape.py report` prints, for each case, the time from
sending the key to the end of the process and the last line written."""

import sys
import time
import unittest

import harness

# Seconds from sending the key to the end of the process: liveness only; the times
# themselves are what the report prints.
ESCAPE_LIMIT = 1.0
DELAYS = (0.5, 1.0, 1.5, 3.0)  # seconds after the window appears
LOUD = (700, 420)


def setUpModule():
    global x
    x = unittest.enterModuleContext(harness.XServer())


def press_escape(test, sound, playing, delay, fault=None):
    """One run: waits `delay` s after the window appears (with the pointer over it when
    `playing`), applies `fault` to the sound server, presses Escape. Returns (status,
    seconds from sending the key to the end, standard output, the program)."""
    program, window = harness.started_program(test, x, sound)
    shown = time.monotonic()
    if playing:
        x.move_pointer_over(window, *LOUD)
    else:
        x.move_pointer(0, 0)
    left = shown + delay - time.monotonic()
    if left > 0:
        time.sleep(left)  # the moment under test, not a wait for readiness
    if fault == "suspended":
        sound.suspend_sink()
    elif fault == "killed":
        sound.kill()
    test.assertTrue(program.running(), "ended before Escape" + program.describe())
    x.xdotool("windowfocus", "--sync", window)
    # Timed from just before the key is sent: an upper bound on the time from its delivery
    # (the program can be gone before xdotool has returned).
    sent = time.monotonic()
    x.xdotool("key", "Escape")
    status = program.wait_exit(harness.EXIT_TIMEOUT)
    return status, time.monotonic() - sent, program.stdout(), program


def last_line(stdout):
    lines = stdout.splitlines(keepends=True)
    return lines[-1] if lines else b""


CASES = ([(f"{'tone' if playing else 'silent'} at {delay} s", playing, delay, None)
          for playing in (False, True) for delay in DELAYS]
         + [("sink suspended", True, 1.5, "suspended"), ("server killed", True, 1.5, "killed")])


class EscapeAtAnyMoment(unittest.TestCase):
    def test_escape_closes_the_device_and_ends_with_zero(self):
        for name, playing, delay, fault in CASES:
            with self.subTest(case=name):
                if fault == "suspended" and harness.SOUND != "pulse":
                    # pipewire-pulse takes the request but keeps a sink with a playing
                    # stream running, so there is no suspended sink to test against.
                    self.skipTest("PulseAudio only: PipeWire does not suspend a sink in use")
                sound = self.enterContext(harness.sound_server())
                status, took, stdout, program = press_escape(self, sound, playing, delay,
                                                             fault)
                self.assertEqual(status, 0, f"{name}: status" + program.describe())
                self.assertLessEqual(took, ESCAPE_LIMIT, f"{name}: Escape took {took:.3f} s")
                self.assertEqual(last_line(stdout), harness.DEVICE_CLOSED,
                                 f"{name}: the closing line is not the last one"
                                 + program.describe())


class _Report(unittest.TestCase):
    def runTest(self):
        print(f"{'case':<16} {'status':>6} {'ms':>6}  last line")
        for name, playing, delay, fault in CASES:
            if fault == "suspended" and harness.SOUND != "pulse":
                continue
            with harness.sound_server() as sound:
                status, took, stdout, program = press_escape(self, sound, playing, delay,
                                                             fault)
                print(f"{name:<16} {status!s:>6} {took * 1000:6.0f}  "
                      f"{last_line(stdout).decode(errors='replace').strip()}", flush=True)
                program.stop()


if __name__ == "__main__":
    if sys.argv[1:] == ["report"]:
        with harness.XServer() as display:
            x = display
            result = unittest.TextTestRunner(verbosity=0).run(_Report())
        sys.exit(0 if result.wasSuccessful() else 1)
    unittest.main()
