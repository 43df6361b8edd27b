"""A key already down is no press: Escape held before the program starts, or held while
another window has the keyboard and then the program's window gains it, does not end the
program however long the X server auto-repeats it; released and pressed again, it does,
with status 0 and the audio library's closing line last.

X11 only (Xvfb, keys through XTEST): there the server repeats a held key to the window
that gains the keyboard, and SDL takes the first repeat for a press. On Wayland SDL passes
on no key that was down when the window gained the keyboard but the modifiers, and repeats
only keys it saw go down, so a held Escape does nothing there to begin with (the unit
tests hold the modifiers' case)."""

import os
import re
import tempfile
import unittest

from harness.procs import EXIT_TIMEOUT, START_TIMEOUT, Started, base_env, poll_until, run
from harness.procs import start, stop
from harness.program import DEVICE_CLOSED, STARTED, Program, program_env
from harness.sound import sound_server
from harness.xvfb import XvfbDisplay

# Repeats of the held key the window must have been sent, counted by a watcher of its
# own, before the program is taken to have had them too: the first one is the one an old
# program took for a press, and it handles each within a frame while it plays.
REPEATS = 12


def setUpModule():
    global screen, sound
    screen = unittest.enterModuleContext(XvfbDisplay())
    sound = unittest.enterModuleContext(sound_server())


class KeyWatch(Started):
    """xev on a window: the key presses the X server sends it, in a file."""

    def __init__(self, window):
        self.window = window
        self.proc = None
        self.dir = None

    def _start(self):
        self.dir = tempfile.mkdtemp(prefix="foldtone-keys-")
        self.path = os.path.join(self.dir, "xev")
        with open(self.path, "wb") as log:
            self.proc = start(["xev", "-id", str(self.window), "-event", "keyboard"],
                              base_env(**screen.env()), log)

    def presses(self, keysym):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            return len(re.findall(r"^KeyPress event.*\n.*\n.*\(keysym 0x[0-9a-f]+, "
                                  + re.escape(keysym) + r"\)", f.read(), re.M))

    def wait_for_presses(self, keysym, count, program):
        """Until the window has been sent `count` presses of `keysym`, or `program` ends."""
        poll_until(lambda: self.presses(keysym) >= count or not program.running(),
                   START_TIMEOUT)
        if program.running() and self.presses(keysym) < count:
            raise AssertionError(f"the window was sent {self.presses(keysym)} presses of "
                                 f"{keysym}, not {count}, within {START_TIMEOUT} s")

    def stop(self):
        stop(self.proc)
        self.proc = None
        self.remove_dir()


def root_window():
    out = run(["xwininfo", "-root"], base_env(**screen.env())).stdout
    return int(re.search(r"Window id: (0x[0-9a-f]+)", out).group(1), 16)


class HeldKey(unittest.TestCase):
    def setUp(self):
        # Released however the test ends, for the next one on this display.
        self.addCleanup(screen.xdotool, "keyup", "Escape")

    def start_program(self):
        program = self.enterContext(Program(program_env(screen, sound)))
        program.wait_for_output(STARTED)
        window = screen.window(program)
        sound.wait_until_playing(program)  # its loop runs and asks for Escape
        return program, window

    def hold_until_repeated(self, program, window):
        """With Escape held, waits until the window has been sent REPEATS presses of it;
        the program must still run."""
        self.enterContext(KeyWatch(window)).wait_for_presses("Escape", REPEATS, program)
        self.assertTrue(program.running(), "ended with Escape held" + program.describe())

    def release_and_press(self, program, window):
        screen.xdotool("keyup", "Escape")
        self.assertTrue(program.running(), "ended on the release" + program.describe())
        screen.press_key(window, "Escape")
        self.assertEqual(program.wait_exit(EXIT_TIMEOUT), 0,
                         "Escape pressed again did not end it" + program.describe())
        self.assertTrue(program.stdout().endswith(DEVICE_CLOSED), program.describe())
        self.assertEqual(program.stderr(), b"")

    def test_escape_held_through_start_up(self):
        screen.xdotool("keydown", "Escape")
        program, window = self.start_program()
        self.hold_until_repeated(program, window)
        self.release_and_press(program, window)

    def test_escape_held_when_the_window_gains_the_keyboard(self):
        program, window = self.start_program()
        screen.xdotool("windowfocus", "--sync", root_window())
        screen.xdotool("keydown", "Escape")
        screen.xdotool("windowfocus", "--sync", window)
        self.hold_until_repeated(program, window)
        self.release_and_press(program, window)


if __name__ == "__main__":
    unittest.main()
