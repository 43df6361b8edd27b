"""On an X screen split into several RandR monitors (one wide screen described as two, as
a desktop does for a monitor it drives as two tiles), the window opens centred on one of
them, never across a seam: on the monitor with the pointer, else on the primary one."""

import unittest

from harness.program import HEIGHT, WIDTH, started_program
from harness.sound import sound_server
from harness.xvfb import XvfbDisplay

SCREEN = (3840, 1080)
HALVES = [("LEFT", 0, 0, 1920, 1080, False), ("RIGHT", 1920, 0, 1920, 1080, False)]
# A smaller monitor and a primary one, with a stretch of the screen on neither.
UNEVEN = [("SMALL", 0, 0, 1280, 720, False), ("MAIN", 1920, 0, 1920, 1080, True)]

# (case, monitors, pointer at start, the monitor the window belongs on)
CASES = [
    ("pointer on the left half", HALVES, (100, 100), "LEFT"),
    ("pointer on the right half", HALVES, (3000, 500), "RIGHT"),
    ("pointer on no monitor", UNEVEN, (1500, 900), "MAIN"),
]


def setUpModule():
    global screen, sound
    screen = unittest.enterModuleContext(XvfbDisplay(*SCREEN))
    sound = unittest.enterModuleContext(sound_server())


class CentredOnOneMonitor(unittest.TestCase):
    def test_the_drawing_area_lies_centred_within_one_monitor(self):
        for case, monitors, pointer, expected in CASES:
            with self.subTest(case):
                screen.set_monitors(monitors)
                screen.move_pointer(*pointer)
                program, window = started_program(self.enterContext, screen, sound)
                x, y = screen.window_origin(window)
                self.assertEqual(screen.window_size(window), (WIDTH, HEIGHT))
                _, left, top, width, height, _ = next(m for m in monitors if m[0] == expected)
                self.assertTrue(left <= x and x + WIDTH <= left + width
                                and top <= y and y + HEIGHT <= top + height,
                                f"the drawing area at ({x}, {y}) is not within {expected} "
                                f"({width} x {height} at {left}, {top})")
                self.assertEqual((x, y), (left + (width - WIDTH) // 2,
                                          top + (height - HEIGHT) // 2),
                                 f"not centred on {expected}")
                program.stop()


if __name__ == "__main__":
    unittest.main()
