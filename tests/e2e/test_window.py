"""The program's window as the display sees it, on two screen sizes (so a position worked
out for one screen only shows up): caption, drawing-area size, centring, fixed size, the
title bar where the window draws its own, and nothing on standard error."""

import unittest

from harness.display import display
from harness.picture import split_ppm
from harness.program import HEIGHT, TITLE, WIDTH, started_program
from harness.sound import sound_server

# The caption in light text on the bar: in bold type of the default size it lights about a
# thousand pixels.
CAPTION_PIXELS = 500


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
        if not self.display.CENTRES:
            self.skipTest(f"{self.display.NAME} places a new window by a rule of its own")
        width, height = self.SCREEN
        bar = self.display.decoration_above(self.window)
        self.assertEqual(self.display.window_origin(self.window),
                         ((width - WIDTH) // 2, (height - HEIGHT - bar) // 2 + bar))

    def test_size_is_fixed(self):
        self.assertEqual(self.display.fixed_size(self.window), (WIDTH, HEIGHT),
                         "the display does not hold the window at its fixed size")

    def test_title_bar_with_the_caption(self):
        (width, rows), raw = split_ppm(self.display.title_bar(self.window))
        pixels = [raw[i:i + 3] for i in range(0, len(raw), 3)]
        for r in range(rows):
            row = pixels[r * width:(r + 1) * width]
            colour = max(set(row), key=row.count)
            with self.subTest(row=r):
                # Evenly filled beside the caption and buttons, and not the drawing area's
                # black going on upwards.
                self.assertGreater(row.count(colour), width // 2, "no even bar above the area")
                self.assertNotEqual(colour, b"\0\0\0", "black above the area: no title bar")
        light = sum(1 for p in pixels if min(p) > 200)
        self.assertGreater(light, CAPTION_PIXELS, "no caption in the title bar")
        # Across the whole width: each column shows the bar's colour in some row (a bar cut
        # short leaves the desktop beside it).
        colour = max(set(pixels), key=pixels.count)
        bare = [c for c in range(width)
                if all(pixels[r * width + c] != colour for r in range(rows))]
        self.assertEqual(bare, [], "columns above the area without the title bar")

    def test_nothing_on_standard_error(self):
        # libdecor, for one, reports a missing plugin there.
        self.assertTrue(self.program.running(), self.program.describe())
        self.assertEqual(self.program.stderr(), b"")


class OnFullHdScreen(WindowChecks, unittest.TestCase):
    SCREEN = (1920, 1080)


class OnSmallerScreen(WindowChecks, unittest.TestCase):
    SCREEN = (1280, 720)


if __name__ == "__main__":
    unittest.main()
