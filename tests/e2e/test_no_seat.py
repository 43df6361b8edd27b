"""The program on a Wayland display that offers no input seat (weston's headless backend):
it must not start SDL's Wayland video there, which would crash. With an X display beside it
the window opens there; without one, or with the Wayland driver forced, it ends with status
1 and one line on standard error that names the missing seat."""

import unittest

from harness.program import STARTED, TITLE, Program, program_env
from harness.sound import sound_server
from harness.weston import HeadlessWeston
from harness.xvfb import XvfbDisplay


def setUpModule():
    global wayland, sound
    wayland = unittest.enterModuleContext(HeadlessWeston())
    sound = unittest.enterModuleContext(sound_server())


class NoSeat(unittest.TestCase):
    def test_the_display_offers_no_seat(self):
        # What the cases below stand on: a display with a shell to map windows in, no seat.
        self.assertIn("xdg_wm_base", wayland.globals)
        self.assertNotIn("wl_seat", wayland.globals)

    def test_ends_with_one_line_naming_the_seat(self):
        for case, extra in (("no X display", {}),
                            ("Wayland forced", {"SDL_VIDEODRIVER": "wayland"})):
            with self.subTest(case):
                env = program_env(wayland, sound)
                env.update(extra)
                program = self.enterContext(Program(env))
                self.assertEqual(program.wait_exit(), 1, program.describe())
                lines = program.stderr().decode(errors="replace").splitlines()
                self.assertEqual(len(lines), 1, "standard error is not one line"
                                 + program.describe())
                self.assertRegex(lines[0], r"^foldtone: cannot open a window: .*"
                                 + wayland.socket + r".* no input seat")
                self.assertNotIn(STARTED, program.stdout())

    def test_opens_on_the_x_display_beside_it(self):
        x = self.enterContext(XvfbDisplay())
        env = program_env(x, sound)
        env.update(wayland.env())
        program = self.enterContext(Program(env))
        program.wait_for_output(STARTED)
        window = x.window(program)
        self.assertEqual(x.captions(window), [TITLE, TITLE])
        sound.wait_until_playing(program)
        self.assertTrue(program.running(), program.describe())
        self.assertEqual(program.stderr(), b"")


if __name__ == "__main__":
    unittest.main()
