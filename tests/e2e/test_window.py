"""The program's window as the display sees it, on two screen sizes (so a position worked
out for one screen only shows up): caption, drawing-area size, centring, fixed size."""

import unittest

from harness.display import display
from harness.program import HEIGHT, TITLE, WIDTH, started_program
from harness.sound import sound_server


class WindowChecks:
    """Run once per screen size; SCREEN is set by the classes below."""

    SCREEN = None

    @classmethod
    def setUpClass(cls):
        cls.display = cls.enterClassContext(display(*cls.SCREEN))
        sound = cls.enterClassContext(sound_server())
        cls.program, cls.window = started_program(cls.enterClassContext, cls.display, sound)

    def test_caption(self):
        captions = self.display.captions(self.window)
        self.assertTrue(captions, "the window has no caption")
        for caption in captions:
            self.assertEqual(caption, TITLE, f"one of the window's captions {captions}")
        self.assertEqual(self.display.windows_named(TITLE), [self.window],
                         "not exactly one shown window with the caption")

    def test_drawing_area_size(self):
        self.assertEqual(self.display.window_size(self.window), (WIDTH, HEIGHT))

    def test_centred_on_the_screen(self):
        self.assertEqual(self.display.screen_size(), self.SCREEN)
        width, height = self.SCREEN
        self.assertEqual(self.display.window_origin(self.window),
                         ((width - WIDTH) // 2, (height - HEIGHT) // 2))

    def test_size_is_fixed(self):
        self.assertEqual(self.display.fixed_size(self.window), (WIDTH, HEIGHT),
                         "the display does not hold the window at its fixed size")


class OnFullHdScreen(WindowChecks, unittest.TestCase):
    SCREEN = (1920, 1080)


class OnSmallerScreen(WindowChecks, unittest.TestCase):
    SCREEN = (1280, 720)


if __name__ == "__main__":
    unittest.main()
