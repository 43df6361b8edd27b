"""Escape at any moment: early after start, later on, silent and with the tone playing,
with the sound server's sink suspended, with the server killed, and once the program has
seen it gone (no block refilled or drawn then, so only the key wakes the window). Each time
the program ends with status 0, and the audio library's closing line is the last one it
writes: the device was closed, not abandoned.

Run as a script, `python3 test_escape.py report` prints, for each case, the time from
sending the key to the end of the process and the last line written."""

import contextlib
import sys
import time
import unittest

from harness.display import display
from harness.procs import EXIT_TIMEOUT
from harness.program import DEVICE_CLOSED, STOPPED, started_program
from harness.sound import kind, sound_server

# Seconds from sending the key to the end of the process: liveness only; the times
# themselves are what the report prints.
ESCAPE_LIMIT = 1.0
DELAYS = (0.5, 1.0, 1.5, 3.0)  # seconds after the window appears
LOUD = (700, 420)


def setUpModule():
    global screen
    screen = unittest.enterModuleContext(display())


def press_escape(enter, sound, playing, delay, fault=None):
    """One run: waits `delay` s after the window appears (with the pointer over it when
    `playing`), applies `fault` to the sound server, presses Escape. Returns (status,
    seconds from sending the key to the end, standard output, the program)."""
    program, window = started_program(enter, screen, sound)
    shown = time.monotonic()
    if playing:
        screen.move_pointer_over(window, *LOUD)
    else:
        screen.move_pointer(*screen.rest)
    left = shown + delay - time.monotonic()
    if left > 0:
        time.sleep(left)  # the moment under test, not a wait for readiness
    if fault == "suspended":
        sound.suspend_sink()
    elif fault in ("killed", "gone"):
        sound.kill()
    if fault == "gone":
        program.wait_for_output(STOPPED, EXIT_TIMEOUT)
    if not program.running():
        raise AssertionError("ended before Escape" + program.describe())
    # Timed from just before the key is sent: an upper bound on the time from its delivery
    # (the program can be gone before the key press has returned).
    sent = time.monotonic()
    screen.press_key(window, "Escape")
    status = program.wait_exit(EXIT_TIMEOUT)
    return status, time.monotonic() - sent, program.stdout(), program


def last_line(stdout):
    lines = stdout.splitlines(keepends=True)
    return lines[-1] if lines else b""


CASES = ([(f"{'tone' if playing else 'silent'} at {delay} s", playing, delay, None)
          for playing in (False, True) for delay in DELAYS]
         + [("sink suspended", True, 1.5, "suspended"), ("server killed", True, 1.5, "killed"),
            ("server gone", True, 1.5, "gone")])


def untestable(fault):
    """Why the chosen sound server cannot have `fault`, or None."""
    if fault == "suspended" and not kind().SUSPENDS_BUSY_SINK:
        return f"{kind().NAME} does not suspend a sink in use"
    return None


class EscapeAtAnyMoment(unittest.TestCase):
    def test_escape_closes_the_device_and_ends_with_zero(self):
        for name, playing, delay, fault in CASES:
            with self.subTest(case=name):
                if untestable(fault):
                    self.skipTest(untestable(fault))
                sound = self.enterContext(sound_server())
                status, took, stdout, program = press_escape(self.enterContext, sound,
                                                             playing, delay, fault)
                self.assertEqual(status, 0, f"{name}: status" + program.describe())
                self.assertLessEqual(took, ESCAPE_LIMIT, f"{name}: Escape took {took:.3f} s")
                self.assertEqual(last_line(stdout), DEVICE_CLOSED,
                                 f"{name}: the closing line is not the last one"
                                 + program.describe())


def report():
    print(f"{'case':<16} {'status':>6} {'ms':>6}  last line")
    for name, playing, delay, fault in CASES:
        if untestable(fault):
            continue
        with contextlib.ExitStack() as stack:
            sound = stack.enter_context(sound_server())
            status, took, stdout, _ = press_escape(stack.enter_context, sound, playing, delay,
                                                   fault)
            print(f"{name:<16} {status!s:>6} {took * 1000:6.0f}  "
                  f"{last_line(stdout).decode(errors='replace').strip()}", flush=True)


if __name__ == "__main__":
    if sys.argv[1:] == ["report"]:
        with display() as screen:
            report()
        sys.exit(0)
    unittest.main()
