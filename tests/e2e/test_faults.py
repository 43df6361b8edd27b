"""Faults around the program: a sound server that dies or is restarted while it plays, and
environments with something missing."""

import time
import unittest

from harness.display import display
from harness.procs import EXIT_TIMEOUT, START_TIMEOUT, poll_until
from harness.program import (DEVICE_CLOSED, STARTED, WAITING, Program, program_env,
                             started_program)
from harness.sound import NoSound, sound_server

# Seconds from Escape to the end of the process, even with the sound server gone.
ESCAPE_LIMIT = 1.0
# Seconds the audio library may wait on a sound server that does not answer before it gives
# up (libpulse's request timeout is 30 s), with a margin.
GIVE_UP_TIMEOUT = 60.0


def setUpModule():
    global screen
    screen = unittest.enterModuleContext(display())


def escape_ends_promptly(test, program, window):
    pressed = time.monotonic()
    screen.press_key(window, "Escape")
    status = program.wait_exit(EXIT_TIMEOUT)
    took = time.monotonic() - pressed
    test.assertEqual(status, 0, "Escape did not end the program with 0" + program.describe())
    test.assertLessEqual(took, ESCAPE_LIMIT, f"Escape took {took:.2f} s to end the program")
    # The device was closed, not left behind when closing it took too long.
    test.assertTrue(program.stdout().endswith(DEVICE_CLOSED),
                    "the closing line is not the last one" + program.describe())


class SoundServerLoss(unittest.TestCase):
    def test_program_outlives_its_sound_server_and_still_ends_on_escape(self):
        for fault in ("killed", "restarted"):
            with self.subTest(fault=fault):
                sound = self.enterContext(sound_server())
                program, window = started_program(self.enterContext, screen, sound)
                screen.move_pointer_over(window, 900, 450)
                time.sleep(1.0)
                sound.kill() if fault == "killed" else sound.restart()
                time.sleep(2.0)
                if not program.running():
                    # Only a reported error may end it, and then with status 1.
                    self.assertEqual(program.wait_exit(), 1, program.describe())
                    self.assertIn(b"\nERROR: ", program.stdout(), program.describe())
                    continue
                self.assertNotIn(b"ERROR: ", program.stdout(), program.describe())
                # The window still answers: the pointer and keys are still being read.
                screen.move_pointer_over(window, 100, 100)
                escape_ends_promptly(self, program, window)


class MissingPieces(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sound = cls.enterClassContext(sound_server())

    def test_runs_without_home_or_runtime_directory_when_the_server_is_named(self):
        # PULSE_SERVER names the server, so neither HOME nor XDG_RUNTIME_DIR is needed.
        for unset in ("HOME", "XDG_RUNTIME_DIR"):
            with self.subTest(unset=unset):
                env = program_env(screen, self.sound)
                del env[unset]
                with Program(env) as program:
                    program.wait_for_output(STARTED)
                    window = screen.window(program)
                    self.assertTrue(poll_until(
                        lambda: self.sound.sink_inputs(pid=program.pid), 10.0),
                        "no playback stream on the sound server" + program.describe())
                    escape_ends_promptly(self, program, window)

    def test_without_a_way_to_the_server_it_says_no_audio(self):
        env = program_env(screen, self.sound)
        del env["XDG_RUNTIME_DIR"], env["PULSE_SERVER"]
        with NoSound() as nosound:
            # Nothing else to fall back on: no ALSA device either.
            env["ALSA_CONFIG_PATH"] = nosound.env()["ALSA_CONFIG_PATH"]
            with Program(env) as program:
                self.assertEqual(program.wait_exit(START_TIMEOUT), 255,
                                 program.describe())
                self.assertEqual(program.stderr(), b"No Audio", program.describe())

    def test_a_server_that_does_not_answer_gets_a_word_then_no_audio(self):
        """The server takes the connection but never gets the stream going: the program says
        once that it waits, and when the library gives up, it ends with "No Audio"."""
        with sound_server(answering=False) as silent, NoSound() as nosound:
            env = program_env(screen, silent)
            # No ALSA device to fall back on, which would wait on the same server again.
            env["ALSA_CONFIG_PATH"] = nosound.env()["ALSA_CONFIG_PATH"]
            with Program(env) as program:
                program.wait_for_output(WAITING)
                self.assertEqual(program.wait_exit(GIVE_UP_TIMEOUT), 255, program.describe())
                self.assertEqual(program.stderr(), b"No Audio", program.describe())
                self.assertEqual(program.stdout().count(WAITING), 1, program.describe())
                self.assertNotIn(STARTED, program.stdout())

    def test_a_server_without_any_sink_means_no_audio(self):
        with sound_server(with_sink=False) as sinkless, \
                Program(program_env(screen, sinkless)) as program:
            self.assertEqual(program.wait_exit(START_TIMEOUT), 255, program.describe())
            self.assertEqual(program.stderr(), b"No Audio", program.describe())
            self.assertNotIn(STARTED, program.stdout())


if __name__ == "__main__":
    unittest.main()
