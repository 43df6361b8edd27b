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

import harness

LOG_LINE = re.compile(rb"(TRACE|DEBUG|INFO|WARNING|ERROR|FATAL): [^\r\n]*\n")
DEVICE_OPENED = b"INFO: AUDIO: Device initialized successfully"
STREAM_OPENED = b"INFO: STREAM: Initialized successfully (44100 Hz, 32 bit, Mono)\n"


def setUpModule():
    global sound, x
    x = unittest.enterModuleContext(harness.XServer())
    sound = unittest.enterModuleContext(harness.sound_server())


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
        program = cls.enterClassContext(harness.Program(harness.program_env(x, sound)))
        program.wait_for_output(harness.STARTED)
        window = x.wait_for_window(pid=program.pid)
        cls.running_after_start = program.running()
        x.press_key(window, "Escape")
        cls.status = program.wait_exit()
        cls.program = program
        cls.stdout = program.stdout()

    def parts(self):
        self.assertEqual(self.stdout.count(harness.STARTED), 1,
                         "the start line is not there exactly once" + self.program.describe())
        before, _, after = self.stdout.partition(harness.STARTED)
        return before, after

    def test_start_line_follows_the_audio_start_up_lines(self):
        before, _ = self.parts()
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
        self.assertEqual(lines[-1:], [harness.DEVICE_CLOSED],
                         f"{harness.DEVICE_CLOSED!r} is not the last line after the start"
                         " line" + self.program.describe())


class CloseRequest(unittest.TestCase):
    def test_close_request_is_ignored(self):
        folder = tempfile.mkdtemp(prefix="foldtone-close-")
        self.addCleanup(shutil.rmtree, folder, True)
        capture = self.enterContext(harness.Capture(sound, os.path.join(folder, "cap.raw")))
        program, window = harness.started_program(self, x, sound)
        protocols = x.window_property(window, "WM_PROTOCOLS") or ""
        # Without WM_DELETE_WINDOW a window manager answers a close by killing the client.
        self.assertIn("WM_DELETE_WINDOW", protocols, "the window does not take close requests")

        x.send_close_request(window)
        # Proof that the program has handled what came after the request: a pointer move
        # over the window, heard as the tone starting.
        x.move_pointer_over(window, 700, 420)
        capture.wait_for_sound()
        self.assertTrue(program.running(), "the close request ended the program"
                        + program.describe())
        self.assertIn(window, x.windows(pid=program.pid), "the close request closed the window")

        x.press_key(window, "Escape")
        self.assertEqual(program.wait_exit(), 0, "Escape after the close request did not end"
                         " the program with status 0" + program.describe())


class Signals(unittest.TestCase):
    LIMIT = 1.0  # seconds from the signal to the end of the process

    def test_signal_ends_the_program_at_once_with_its_status(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name), \
                    harness.Program(harness.program_env(x, sound)) as program:
                program.wait_for_output(harness.STARTED)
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
        with harness.NoSound() as nosound, \
                harness.Program(harness.program_env(x, nosound)) as program:
            status = program.wait_exit(harness.START_TIMEOUT)
            self.assertIsNotNone(status, "still running without a sound device"
                                 + program.describe())
            self.assertEqual(status, 255, "status without a sound device" + program.describe())
            # The message alone: what the audio libraries said on the way is in the log.
            self.assertEqual(program.stderr(), b"No Audio",
                             "standard error is not 'No Audio' alone" + program.describe())
            self.assertNotIn(harness.STARTED, program.stdout())

    def test_without_a_display_it_names_the_cause_alone_and_ends_with_1_silently(self):
        # Also without a runtime directory, where a display library asked anyway would add
        # complaints of its own.
        for unset in ((), ("XDG_RUNTIME_DIR",)):
            env = harness.program_env(None, sound)
            for name in unset:
                del env[name]
            with self.subTest(unset=unset), harness.PulseEvents(sound) as events, \
                    harness.Program(env) as program:
                status = program.wait_exit()
                self.assertIsNotNone(status, "still running without a display"
                                     + program.describe())
                self.assertEqual(status, 1, "status without a display" + program.describe())
                lines = program.stderr().decode(errors="replace").splitlines()
                self.assertEqual(len(lines), 1, "standard error is not the program's one line"
                                 + program.describe())
                self.assertRegex(lines[0], r"^foldtone: .*display",
                                 "standard error does not name the missing display")
                self.assertNotIn(harness.STARTED, program.stdout())
                events.sync()
                self.assertEqual(events.new_sink_inputs(), [],
                                 "a playback stream was opened on the sound server")


if __name__ == "__main__":
    unittest.main()
