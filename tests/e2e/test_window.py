"""The program's window as the X server sees it, on two screen sizes (so a position worked
out for one screen only shows up): caption, drawing-area size, centring, fixed size."""

import re
import unittest

import harness


class WindowChecks:
    """Run once per screen size; SCREEN is set by the classes below."""

    SCREEN = None

    @classmethod
    def setUpClass(cls):
        cls.x = cls.enterClassContext(harness.XServer(*cls.SCREEN))
        sound = cls.enterClassContext(harness.sound_server())
        cls.program = cls.enterClassContext(harness.Program(harness.program_env(cls.x, sound)))
        cls.program.wait_for_output(harness.STARTED)
        cls.window = cls.x.wait_for_window(pid=cls.program.pid)
        cls.info = cls.x.window_info(cls.window)

    def test_caption(self):
        names = self.x.window_names(self.window)
        self.assertTrue(any(names.values()), f"the window has no name: {names}")
        for prop, name in names.items():
            if name is not None:
                self.assertEqual(name, harness.TITLE, prop)
        self.assertEqual(self.x.windows(name=harness.TITLE), [self.window],
                         "not exactly one viewable window with the caption")

    def test_drawing_area_size(self):
        size = int(self.info["Width"]), int(self.info["Height"])
        self.assertEqual(size, (harness.WIDTH, harness.HEIGHT))

    def test_centred_on_the_screen(self):
        self.assertEqual(self.x.screen_size(), self.SCREEN)
        width, height = self.SCREEN
        corner = self.x.window_origin(self.window)
        self.assertEqual(corner, ((width - harness.WIDTH) // 2, (height - harness.HEIGHT) // 2))

    def test_size_is_fixed(self):
        hints = self.x.window_property(self.window, "WM_NORMAL_HINTS") or ""
        size = f"{harness.WIDTH} by {harness.HEIGHT}"
        for bound in ("minimum", "maximum"):
            with self.subTest(bound=bound):
                m = re.search(rf"program specified {bound} size: (\d+ by \d+)", hints)
                self.assertIsNotNone(m, f"no {bound} size among the size hints: {hints!r}")
                self.assertEqual(m.group(1), size)


class OnFullHdScreen(WindowChecks, unittest.TestCase):
    SCREEN = (1920, 1080)


class OnSmallerScreen(WindowChecks, unittest.TestCase):
    SCREEN = (1280, 720)


if __name__ == "__main__":
    unittest.main()
