"""What the window shows, read back from the display: with the pointer never over the
window, the flat trace of silent blocks; with the pointer held over it, the trace of one of
the reference blocks for the ticks that can have passed, and a trace that keeps changing.
Where the display draws the pointer's image into what a screenshot shows, the pixels it can
cover are left out of each comparison.

How llvmpipe (Mesa's software rasteriser) draws the trace, as measured under Xvfb: only
pure white and pure black pixels. The line of column c runs at pixel centre c + 0.5 from
y(c-1) + 0.5 to y(c) + 0.5, 1.5 px wide; it comes out two pixel columns wide, c - 1 and c, and
its end point lights column c at row floor(y(c) + 0.5). So pixel column c holds the line of
column c and the one of column c + 1, which share the end y(c). Rows whose centres lie inside
a line's span are all lit in its column; a line's ends may or may not light the pixel they
sit on (the top end of column 0's line, at row 0, does not). A display may leave up to its
TIE_PIXELS of a trace dark where a line end ties between two rows."""

import array
import math
import os
import re
import shutil
import tempfile
import time
import unittest

from harness.display import display
from harness.program import HEIGHT, WIDTH, started_program
from harness.recorder import Capture
from harness.sound import sound_server
from reference import BLOCKS_PER_SECOND, oracle_blocks

MIDDLE = 250
# Pointer positions in the drawing area: loud and folding, and half-way on both axes.
LOUD = (1000, 400)
HALF = (512, 250)
# Blocks are computed every 46 ms, as the sound server takes them: once it has mixed this
# much sound after a move, several frames have been drawn entirely at the new position.
SETTLE_SECONDS = 0.5
# Time between the two screenshots that must differ.
APART_SECONDS = 1.0
# Lit pixels may lie this many rows beyond the span of the lines in their column.
SLACK_ROWS = 2
# Rows this close to a line's end count as its end, not its inside.
EDGE = 0.05
TICK_MARGIN = 20
BLACK, WHITE = (0, 0, 0), (255, 255, 255)


def f32(value):
    """`value` rounded to the nearest float32, as the program's float arithmetic rounds."""
    return array.array("f", [value])[0]


def trace_ends(block):
    """The y of each column's line end for a block: sample 2c scaled by 500 (rounded to
    float) plus 250 (rounded again)."""
    return [f32(f32(block[2 * c] * 500.0) + MIDDLE) for c in range(WIDTH)]


class Frame:
    """A screenshot of the window: columns[c][r] is 1 where the pixel is white. `covered`
    pixels (column, row), those the pointer's image may hide, are left out: never lit, and
    never of another colour."""

    def __init__(self, ppm, covered=frozenset()):
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not m:
            raise AssertionError(f"not a binary PPM: {ppm[:20]!r}")
        width, height, maxval = map(int, m.groups())
        if (width, height) != (WIDTH, HEIGHT) or maxval != 255:
            raise AssertionError(f"screenshot is {width}x{height} with maximum {maxval}, not "
                                 f"{WIDTH}x{HEIGHT} with 255")
        pixels = ppm[m.end():]
        if len(pixels) != width * height * 3:
            raise AssertionError(f"screenshot holds {len(pixels)} bytes of pixels")
        self.raw = pixels
        self.covered = covered
        self.columns = [bytearray(height) for _ in range(width)]
        self.other_colours = {}
        for r in range(height):
            row = pixels[r * width * 3:(r + 1) * width * 3]
            if row.count(0) == len(row):
                continue
            for c in range(width):
                if (c, r) in covered:
                    continue
                colour = tuple(row[3 * c:3 * c + 3])
                if colour == WHITE:
                    self.columns[c][r] = 1
                elif colour != BLACK:
                    self.other_colours.setdefault(colour, (c, r))
        self.lit = [[r for r in range(height) if col[r]] for col in self.columns]

    def lit_pixels(self):
        return {(c, r) for c in range(WIDTH) for r in self.lit[c]}


def screenshot(window):
    """The window's drawing area as the display shows it now."""
    return Frame(screen.screenshot(window), frozenset(screen.cursor_cover(window)))


def on_row_edge(y):
    """Whether a line end at y, drawn at y + 0.5, lies on the edge between two pixel rows."""
    return abs(y + 0.5 - round(y + 0.5)) < EDGE


def compare(frame, ends, limit=None):
    """How far `frame` is from the trace with line ends `ends`: lit pixels outside the lines'
    spans (plus slack), and rows that must be lit but are not, each as a list of
    (column, row). With a `limit`, None as soon as more than that many pixels differ."""
    stray, unlit = [], []
    for c in range(WIDTH):
        start = ends[c - 1] if c > 0 else 0.0
        low, high = min(start, ends[c]), max(start, ends[c])
        if c + 1 < WIDTH:
            low, high = min(low, ends[c + 1]), max(high, ends[c + 1])
        stray += [(c, r) for r in frame.lit[c] if r < low - SLACK_ROWS or r > high + SLACK_ROWS]
        own_low, own_high = sorted((start, ends[c]))
        column = frame.columns[c]
        # A line whose end sits on the edge between two rows may leave the row next to that
        # end dark (seen with an end at exactly x.5), so that row is not required.
        first = math.ceil(own_low + EDGE) + int(on_row_edge(own_low))
        last = math.floor(own_high - EDGE) - int(on_row_edge(own_high))
        dark = [(c, r) for r in range(max(0, first), min(HEIGHT, last + 1)) if not column[r]]
        end = ends[c] + 0.5
        rows = {math.floor(end)}
        if on_row_edge(ends[c]):  # the point sits on the edge between two rows
            rows = {round(end) - 1, round(end)}
        if not any(0 <= r < HEIGHT and column[r] for r in rows):
            dark.append((c, math.floor(end)))
        unlit += [p for p in dark if p not in frame.covered]
        if limit is not None and len(stray) + len(unlit) > limit:
            return None
    return stray, unlit


class ViewTest(unittest.TestCase):
    def start_program(self):
        folder = tempfile.mkdtemp(prefix="foldtone-view-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.capture = self.enterContext(Capture(sound, os.path.join(folder, "cap.raw")))
        self.launched = time.monotonic()
        program, window = started_program(self.enterContext, screen, sound)
        self.assertEqual(screen.window_size(window), (WIDTH, HEIGHT))
        return program, window

    def settle(self, program):
        """Returns once the sound server has mixed SETTLE_SECONDS of sound from now on."""
        self.capture.wait_until_recorded_after(time.monotonic(), SETTLE_SECONDS,
                                               alive=program.running)

    def assertClean(self, frame):
        self.assertEqual(frame.other_colours, {},
                         "pixels neither black nor white (colour: first column, row)")


def setUpModule():
    global screen, sound
    screen = unittest.enterModuleContext(display())
    sound = unittest.enterModuleContext(sound_server())


class PointerNeverOverWindow(ViewTest):
    def test_flat_trace_across_the_middle(self):
        screen.move_pointer(*screen.rest)  # outside the window, wherever an earlier test left it
        program, window = self.start_program()
        self.settle(program)
        # Column 0's line rises from the top edge to the middle; every other column's line
        # has no length, so only its end point, on the middle row, shows.
        required = {(c, MIDDLE) for c in range(WIDTH)} | {(0, r) for r in range(1, MIDDLE)}
        allowed = required | {(0, 0)}  # the top end of column 0's line
        for shot in range(3):
            with self.subTest(shot=shot):
                frame = screenshot(window)
                self.assertClean(frame)
                lit = frame.lit_pixels()
                missing = sorted(required - lit - frame.covered)
                extra = sorted(lit - allowed)
                if missing or extra:
                    self.fail(f"{len(missing)} pixels of the flat trace are dark, first "
                              f"{missing[:8]}, and {len(extra)} others are lit, first "
                              f"{extra[:8]} (column, row)")
            time.sleep(0.2)
        self.assertTrue(program.running(), "the program ended" + program.describe())
        self.assertEqual(screen.pointer(), screen.rest, "the pointer moved during the test")


class PointerHeldOverWindow(ViewTest):
    """One run: the pointer held at LOUD (two screenshots some time apart), then at HALF."""

    def setUp(self):
        self.addCleanup(screen.move_pointer, 0, 0)
        self.program, self.window = self.start_program()

    def hold(self, position):
        screen.move_pointer_over(self.window, *position)
        self.settle(self.program)

    def shot(self):
        frame = screenshot(self.window)
        # No frame shown can be for a later tick than two blocks at the start plus one per
        # block played since.
        frame.last_tick = int((time.monotonic() - self.launched) * BLOCKS_PER_SECOND) + 2
        return frame

    def matching_tick(self, frame, position):
        """The tick whose reference block at `position` the frame shows, failing the test
        with the closest candidate's differences if it shows none."""
        self.assertClean(frame)
        last = frame.last_tick + TICK_MARGIN
        blocks = oracle_blocks(*position, last + 1)
        # The closest candidate, the earliest of equally close ones. The frame's own tick is
        # most likely just below last_tick: tried first, it lets each other candidate be
        # given up as soon as it differs by more.
        below = min(frame.last_tick, len(blocks) - 1)
        best = None
        for tick in [*range(below, -1, -1), *range(below + 1, len(blocks))]:
            found = compare(frame, trace_ends(blocks[tick]), None if best is None else best[0])
            if found is not None:
                total = len(found[0]) + len(found[1])
                if best is None or (total, tick) < best[:2]:
                    best = (total, tick, *found)
        _, tick, stray, unlit = best
        if stray or len(unlit) > screen.TIE_PIXELS:
            self.fail(f"the frame shows no reference block at {position} for ticks 0..{last};"
                      f" the closest, tick {tick}, has {len(stray)} pixels lit outside its "
                      f"trace, first {stray[:8]}, and {len(unlit)} of its trace dark, first "
                      f"{unlit[:8]} (column, row)")
        return tick

    def test_frames_follow_the_reference_and_keep_changing(self):
        self.hold(LOUD)
        first = self.shot()
        time.sleep(APART_SECONDS)
        second = self.shot()
        self.hold(HALF)
        third = self.shot()
        self.assertTrue(self.program.running(), "the program ended" + self.program.describe())

        ticks = []
        for name, frame, position in (("first at LOUD", first, LOUD),
                                      ("second at LOUD", second, LOUD),
                                      ("at HALF", third, HALF)):
            with self.subTest(frame=name):
                ticks.append(self.matching_tick(frame, position))
        with self.subTest("the frame keeps changing"):
            self.assertNotEqual(first.raw, second.raw,
                                f"two screenshots {APART_SECONDS} s apart are the same")
            if len(ticks) == 3:
                self.assertLess(ticks[0], ticks[1], "the later frame is for an earlier tick")
                self.assertLess(ticks[1], ticks[2], "the later frame is for an earlier tick")


if __name__ == "__main__":
    unittest.main()
