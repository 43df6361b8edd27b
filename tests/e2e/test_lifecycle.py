"""How the program starts, reports and ends: its standard output around the start line,
Escape, the window's close request, SIGTERM and SIGINT, and starting without a sound
server or without a display."""

import os
import re
import shutil
import signal
import tempfile
import time
import unittest

from harness.display import display, kind
from harness.events import SoundEvents
from harness.procs import START_TIMEOUT
from harness.program import (DEVICE_CLOSED, RATE, STARTED, TITLE, WAITING, Program,
                             program_env, started_program)
from harness.recorder import Capture
from harness.sound import NoSound, sound_server

LOG_LINE = re.compile(rb"(TRACE|DEBUG|INFO|WARNING|ERROR|FATAL): [^\r\n]*\n")
DEVICE_OPENED = b"INFO: AUDIO: Device initialized successfully"
STREAM_OPENED = f"INFO: STREAM: Initialized successfully ({RATE} Hz, 32 bit, Mono)\n".encode()


def setUpModule():
    global screen, sound
    screen = unittest.enterModuleContext(display())
    sound = unittest.enterModuleContext(sound_server())


def log_lines(test, data, what):
    """Splits `data` into log lines, failing `test` on anything that is not one."""
    lines, at = [], 0
    while at < len(data):
        m = LOG_LINE.match(data, at)
        test.assertIsNotNone(m, f"{what}: not a 'LEVEL: message' line at byte {at}: "
                                f"{data[at:at + 120]!r}")
        lines.append(m.group(0))
        at = m.end()
    return lines


class StartAndEscape(unittest.TestCase):
    """One run: start, wait for the start line, press Escape, wait for the end."""

    @classmethod
    def setUpClass(cls):
        program, window = started_program(cls.enterClassContext, screen, sound)
        cls.running_after_start = program.running()
        screen.press_key(window, "Escape")
        cls.status = program.wait_exit()
        cls.program = program
        cls.stdout = program.stdout()

    def parts(self):
        self.assertEqual(self.stdout.count(STARTED), 1,
                         "the start line is not there exactly once" + self.program.describe())
        before, _, after = self.stdout.partition(STARTED)
        return before, after

    def test_start_line_follows_the_audio_start_up_lines(self):
        before, _ = self.parts()
        self.assertNotIn(WAITING, before, "a waiting line, with a sound server that answers")
        self.assertTrue(before == b"" or before.endswith(b"\n"),
                        "the start line does not begin a line")
        lines = log_lines(self, before, "before the start line")
        opened = [i for i, line in enumerate(lines) if line.startswith(DEVICE_OPENED)]
        self.assertTrue(opened, f"no {DEVICE_OPENED!r} line before the start line")
        self.assertIn(STREAM_OPENED, lines, "no stream line before the start line")
        self.assertLess(opened[0], lines.index(STREAM_OPENED),
                        "the stream line comes before the device line")

    def test_escape_ends_with_status_zero(self):
        self.assertTrue(self.running_after_start, "ended before Escape" + self.program.describe())
        self.assertEqual(self.status, 0, "Escape did not end the program with status 0"
                         + self.program.describe())

    def test_device_closing_line_follows_the_start_line_and_is_last(self):
        _, after = self.parts()
        lines = log_lines(self, after, "after the start line")
        self.assertEqual(lines[-1:], [DEVICE_CLOSED],
                         f"{DEVICE_CLOSED!r} is not the last line after the start"
                         " line" + self.program.describe())


class CloseRequest(unittest.TestCase):
    def test_close_request_is_ignored(self):
        folder = tempfile.mkdtemp(prefix="foldtone-close-")
        self.addCleanup(shutil.rmtree, folder, True)
        capture = self.enterContext(Capture(sound, os.path.join(folder, "cap.raw")))
        program, window = started_program(self.enterContext, screen, sound)

        screen.send_close_request(window)
        # Proof that the program has handled what came after the request: a pointer move
        # over the window, heard as the tone starting.
        screen.move_pointer_over(window, 700, 420)
        capture.wait_for_sound()
        self.assertTrue(program.running(), "the close request ended the program"
                        + program.describe())
        self.assertIn(window, screen.windows_named(TITLE), "the close request closed the window")

        screen.press_key(window, "Escape")
        self.assertEqual(program.wait_exit(), 0, "Escape after the close request did not end"
                         " the program with status 0" + program.describe())


class Signals(unittest.TestCase):
    LIMIT = 1.0  # seconds from the signal to the end of the process

    def test_signal_ends_the_program_at_once_with_its_status(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name), \
                    Program(program_env(screen, sound)) as program:
                program.wait_for_output(STARTED)
                self.assertTrue(program.running(), "ended by itself" + program.describe())
                sent = time.monotonic()
                program.signal(sig)
                status = program.wait_exit(self.LIMIT)
                took = time.monotonic() - sent
                self.assertIsNotNone(status, f"still running {self.LIMIT} s after {sig.name}"
                                     + program.describe())
                # Killed by the signal, or an exit status that says so (128 + n).
                self.assertIn(status, (-sig, 128 + sig),
                              f"status after {sig.name} ({took:.2f} s)" + program.describe())


class MissingServers(unittest.TestCase):
    def test_without_a_sound_device_it_says_no_audio_and_ends_with_255(self):
        # On a display of its own: headless sway (1.7) crashes when a window goes this soon
        # after it came, and would take the display of the other tests with it.
        own = self.enterContext(display())
        with NoSound() as nosound, Program(program_env(own, nosound)) as program:
            status = program.wait_exit(START_TIMEOUT)
            self.assertIsNotNone(status, "still running without a sound device"
                                 + program.describe())
            self.assertEqual(status, 255, "status without a sound device" + program.describe())
            # The message alone: what the audio libraries said on the way is in the log.
            self.assertEqual(program.stderr(), b"No Audio",
                             "standard error is not 'No Audio' alone" + program.describe())
            self.assertNotIn(STARTED, program.stdout())

    def test_without_a_display_it_names_the_cause_alone_and_ends_with_1_silently(self):
        # The runtime directory is where a display library would look for a Wayland display
        # by default: the sound server's (no display there), an empty one, or none at all,
        # where a display library asked anyway would add complaints of its own.
        with NoSound() as empty:
            for case, runtime in (("the sound server's runtime directory", sound.runtime),
                                  ("an empty runtime directory", empty.runtime),
                                  ("runtime directory unset", None)):
                env = program_env(None, sound)
                del env["XDG_RUNTIME_DIR"]
                if runtime is not None:
                    env["XDG_RUNTIME_DIR"] = runtime
                with self.subTest(case), SoundEvents(sound) as events, Program(env) as program:
                    status = program.wait_exit()
                    self.assertIsNotNone(status, "still running without a display"
                                         + program.describe())
                    self.assertEqual(status, 1, "status without a display" + program.describe())
                    lines = program.stderr().decode(errors="replace").splitlines()
                    self.assertEqual(len(lines), 1, "standard error is not the program's one "
                                     "line" + program.describe())
                    self.assertRegex(lines[0], r"^foldtone: .*display",
                                     "standard error does not name the missing display")
                    self.assertNotIn(STARTED, program.stdout())
                    events.sync()
                    self.assertEqual(events.new_sink_inputs(), [],
                                     "a playback stream was opened on the sound server")


# On cage, a window closed right after it was mapped through libdecor (the program's window
# there, whose decorations cage leaves to it) makes cage report a protocol error, "wrong
# configure serial", which the Wayland library prints on standard error. The same happens
# with SDL_VIDEO_WAYLAND_PREFER_LIBDECOR=1 and without the program's own remapping: a fault
# on SDL's libdecor path, not yet fixed; until it is, the check is skipped there.
if kind().NAME == "cage":
    MissingServers.test_without_a_sound_device_it_says_no_audio_and_ends_with_255 = \
        unittest.skip("cage: a protocol error on standard error when a libdecor window "
                      "closes at once (not yet fixed)")(
            MissingServers.test_without_a_sound_device_it_says_no_audio_and_ends_with_255)


if __name__ == "__main__":
    unittest.main()
