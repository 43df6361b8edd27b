"""The program's window as the display sees it, on two screen sizes (so a position worked
out for one screen only shows up): caption, drawing-area size, centring, fixed size, the
title bar where the window draws its own, and nothing on standard error; and that opening
it parses no compose table."""

import contextlib
import os
import re
import shutil
import tempfile
import unittest

from harness.display import display
from harness.picture import split_ppm
from harness.program import (HEIGHT, STARTED, TITLE, WIDTH, Program, program_env, program_path,
                             started_program)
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


class Opening(unittest.TestCase):
    """The program reads keys, never text: the input method's compose table of a UTF-8
    locale (half a megabyte, about 12 ms of processor time before the window can open) is
    not read. libX11 still opens the locale's table to look for a compiled copy of it, so
    what counts is what is read from it or mapped of it, as strace shows, up to the start
    line."""

    def test_no_compose_table_is_read(self):
        with contextlib.ExitStack() as stack:
            shown = stack.enter_context(display())
            sound = stack.enter_context(sound_server())
            trace = os.path.join(stack.enter_context(tempfile.TemporaryDirectory()), "trace")
            env = program_env(shown, sound)
            for name in ("LC_ALL", "LC_CTYPE"):
                env.pop(name, None)
            env["LANG"] = "C.UTF-8"  # whose table is the largest, en_US.UTF-8's
            shown.before_window()
            program = stack.enter_context(Program(env, [
                "-f", "-qq", "-e", "trace=open,openat,read,mmap,close", "-o", trace,
                program_path()], binary=shutil.which("strace")))
            program.wait_for_output(STARTED)
            with open(trace) as f:
                taken = bytes_taken(f)
        # SDL opens the GL library for the window (SDL itself may be linked in statically).
        self.assertTrue(any(os.path.basename(path).startswith(("libGL.", "libEGL."))
                            for path in taken), "the trace shows no window")
        tables = {path: size for path, size in taken.items()
                  if os.path.basename(path) in ("Compose", ".XCompose") and size > 0}
        self.assertEqual(tables, {}, "bytes read or mapped of compose tables while opening")


def bytes_taken(lines):
    """{path: bytes read or mapped of it} from an strace -f log of open, read, mmap and
    close, each file followed by its descriptor in its process."""
    taken = {}
    files = {}  # (pid, descriptor): path
    for line in lines:
        if not line.strip():
            continue
        pid, call = line.split(None, 1)  # strace pads the id: "7308  openat(..."
        if m := re.match(r'open(?:at)?\(.*?"([^"]+)".*\) = (\d+)', call):
            files[pid, m.group(2)] = m.group(1)
            taken.setdefault(m.group(1), 0)
        elif m := re.match(r"read\((\d+),.*\) = (\d+)", call):
            if (pid, m.group(1)) in files:
                taken[files[pid, m.group(1)]] += int(m.group(2))
        elif m := re.match(r"mmap\([^,]+, (\d+), [^,]+, [^,]+, (\d+), ", call):
            if (pid, m.group(2)) in files:
                taken[files[pid, m.group(2)]] += int(m.group(1))
        elif m := re.match(r"close\((\d+)\)", call):
            files.pop((pid, m.group(1)), None)
    return taken


if __name__ == "__main__":
    unittest.main()
