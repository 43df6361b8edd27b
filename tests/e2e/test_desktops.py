"""The program as a native Wayland client of the desktop named by FOLDTONE_E2E_DESKTOP
(weston, mutter, kwin or cage), with no X display: its drawing area's size, the title bar
where the compositor leaves decorations to the client, nothing on standard error, the flat
trace and a reference block's trace, the tone bit for bit at two pointer positions, and
Escape. The trace and Escape checks are the native Wayland suite's own, run on this
desktop."""

import os
import shutil
import tempfile
import time
import unittest

import harness
import nested_desktop
import test_wayland as checks
from reference import BLOCKS_PER_SECOND, TICK_MARGIN, Recording, oracle_blocks, scaled

DESKTOP = os.environ.get("FOLDTONE_E2E_DESKTOP", "weston")
DESKTOPS = {"weston": nested_desktop.Weston, "mutter": nested_desktop.Mutter,
            "kwin": nested_desktop.Kwin, "cage": nested_desktop.Cage}
# Compositors that ask the client to draw its own decorations: a title bar with the caption
# is then libdecor's to draw. (kwin draws its own, with whatever theme it has.)
CLIENT_DECORATED = ("weston", "mutter")
# A title bar holds the caption in light text on an even background; a caption in bold
# type of the default size lights about a thousand pixels of it.
CAPTION_PIXELS = 500
FOLDING, PLAIN = checks.FOLDING, checks.PLAIN


def setUpModule():
    if DESKTOP not in DESKTOPS:
        raise AssertionError(f"FOLDTONE_E2E_DESKTOP is {DESKTOP!r}, not one of "
                             f"{', '.join(DESKTOPS)}")
    # The native Wayland suite's checks read the desktop and sound server from its module.
    checks.desktop = unittest.enterModuleContext(DESKTOPS[DESKTOP]())
    checks.sound = unittest.enterModuleContext(harness.sound_server())


def start_program(enter):
    """checks.start_program with the pointer at rest first: a window that opens under the
    pointer where an earlier test left it would take its position and draw no flat trace."""
    checks.desktop.move_pointer(*checks.desktop.rest)
    return checks.start_program(enter)


class Window(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program, cls.area = start_program(cls.enterClassContext)

    def test_drawing_area_size(self):
        self.assertEqual(self.area[2:], (harness.WIDTH, harness.HEIGHT))

    def test_title_bar_with_the_caption(self):
        if DESKTOP not in CLIENT_DECORATED:
            self.skipTest(f"{DESKTOP} decorates windows itself")
        bar = checks.desktop.title_bar(self.program.pid)
        self.assertIsNotNone(bar, f"the drawing area starts at the top: {self.area}")
        (width, rows), raw = nested_desktop._split_ppm(bar)
        pixels = [raw[i:i + 3] for i in range(0, len(raw), 3)]
        for r in range(rows):
            row = pixels[r * width:(r + 1) * width]
            colour = max(set(row), key=row.count)
            with self.subTest(row=r):
                # Evenly filled (beside the caption and buttons), and not the drawing
                # area's black running on upwards.
                self.assertGreater(row.count(colour), width // 2, "no even bar above the area")
                self.assertNotEqual(colour, b"\0\0\0", "black above the area: no title bar")
        light = sum(1 for p in pixels if min(p) > 200)
        self.assertGreater(light, CAPTION_PIXELS, "no caption in the title bar")

    def test_nothing_on_standard_error(self):
        # libdecor reports a missing plugin there, among others.
        self.assertTrue(self.program.running(), self.program.describe())
        self.assertEqual(self.program.stderr(), b"")


class Trace(checks.Trace):
    pass


class Loudness(unittest.TestCase):
    """One run: the pointer held at FOLDING, then PLAIN; each must show at least
    MIN_BLOCKS consecutive reference blocks in the recording, the second after the first."""

    def test_the_tone_follows_the_pointer(self):
        folder = tempfile.mkdtemp(prefix=f"foldtone-{DESKTOP}-tone-")
        self.addCleanup(shutil.rmtree, folder, True)
        capture = self.enterContext(harness.Capture(checks.sound, os.path.join(folder, "cap")))
        launched = time.monotonic()
        program, _ = start_program(self.enterContext)
        checks.sound.wait_until_playing(program)
        for position in (FOLDING, PLAIN):
            checks.desktop.move_pointer_over(program.pid, *position)
            capture.wait_until_recorded_after(time.monotonic(), checks.HOLD_SECONDS,
                                              alive=lambda: checks.playing(program))
        self.assertTrue(checks.playing(program), "stopped playing" + program.describe())
        capture.stop()
        recording = Recording(*capture.frames())
        last_tick = int((time.monotonic() - launched) * BLOCKS_PER_SECOND) + 2 + TICK_MARGIN
        start = 0
        for name, position in (("folding", FOLDING), ("plain", PLAIN)):
            with self.subTest(position=name):
                expected = [scaled(b) for b in oracle_blocks(*position, last_tick + 1)]
                found = recording.find_run(expected, start, last_tick)
                self.assertIsNotNone(found, f"no reference block at {position} in the "
                                            "recording after the one before")
                self.assertGreaterEqual(found.count, checks.MIN_BLOCKS,
                                        f"only {found.count} reference blocks at {position} "
                                        f"in a row from frame {found.start}: {found.broke}")
                start = found.end


class Escape(checks.Escape):
    def setUp(self):
        checks.desktop.move_pointer(*checks.desktop.rest)


if __name__ == "__main__":
    unittest.main()
