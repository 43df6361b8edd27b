"""The program on native Wayland, with no X display at all: its window on headless sway
(size, floating, caption), the trace it draws (read back with grim), the tone following a
virtual pointer (recorded at the sink's monitor, bit for bit against the reference blocks),
also while a button held in the window drags the pointer outside it, Escape from wtype, and
starting with no display of either kind."""

import os
import shutil
import tempfile
import time
import unittest

import harness
import test_waveform_view as waveform
import wayland_display
from reference import BLOCKS_PER_SECOND, TICK_MARGIN, Recording, oracle_blocks, scaled

WIDTH, HEIGHT = harness.WIDTH, harness.HEIGHT
DEVICE_CLOSED = b"INFO: AUDIO: Device closed successfully\n"
# Pointer positions in the drawing area: loud and folding, quiet and plain, and one below
# and to the right of the window, reached by a drag with the left button held.
FOLDING = (1000, 450)
PLAIN = (300, 150)
OUTSIDE = (1200, 650)
# Pixels of a trace that may stay dark: where a line ends within a few thousandths of a pixel
# of the middle of a row, the rasteriser on Wayland sometimes lights the row beside the one
# it lights under Xvfb (one pixel in about one frame in seven). A frame of another block, a
# shifted or scaled trace, or one drawn in part differ in thousands.
TIE_PIXELS = 4
# Each position is held until the recording holds this much sound mixed after the move,
# and must show at least MIN_BLOCKS consecutive reference blocks (about two seconds).
HOLD_SECONDS = 3.0
MIN_BLOCKS = 40


def setUpModule():
    global desktop, sound
    desktop = unittest.enterModuleContext(wayland_display.WaylandDisplay())
    sound = unittest.enterModuleContext(harness.sound_server())


def start_program(enter):
    """Starts the program on the compositor, entered by `enter` (a test's or a test class's
    enterContext, which stops it), waits for its start line and its window; returns
    (program, view)."""
    program = enter(harness.Program(wayland_display.program_env(desktop, sound)))
    program.wait_for_output(harness.STARTED)
    return program, desktop.wait_for_window(program.pid)


def playing(program):
    """True while the program runs and its one stream plays on the sound server."""
    return sound.plays(program)


class Window(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program, cls.view = start_program(cls.enterClassContext)

    def test_opens_at_its_fixed_size_and_floats(self):
        # A tiling compositor floats a window whose size cannot change; tiled, it would be
        # stretched over the whole output.
        for what, got, want in (
                ("drawing area", (self.view["window_rect"]["width"],
                                  self.view["window_rect"]["height"]), (WIDTH, HEIGHT)),
                ("surface", (self.view["geometry"]["width"],
                             self.view["geometry"]["height"]), (WIDTH, HEIGHT)),
                ("floating", self.view["floating"], True)):
            with self.subTest(what):
                self.assertEqual(got, want, f"{what} of the window {self.view}")

    def test_caption(self):
        self.assertEqual(self.view["name"], harness.TITLE)


class Trace(unittest.TestCase):
    """One run: the flat trace while the pointer is away, then the trace of a reference
    block with the pointer held over the window. The compositor draws the pointer's image
    over the window, so the pixels it can cover are left out of each comparison."""

    def test_flat_trace_then_the_reference_blocks(self):
        desktop.move_pointer(0, 0)  # away from the window, wherever an earlier test left it
        launched = time.monotonic()
        program, _ = start_program(self.enterContext)
        time.sleep(waveform.SETTLE_SECONDS)

        with self.subTest("flat trace"):
            frame, covered = self.frame(program)
            required = ({(c, waveform.MIDDLE) for c in range(WIDTH)}
                        | {(0, r) for r in range(1, waveform.MIDDLE)}) - covered
            lit = frame.lit_pixels() - covered
            missing, extra = sorted(required - lit), sorted(lit - required - {(0, 0)})
            self.assertEqual((missing[:8], extra[:8]), ([], []),
                             f"{len(missing)} pixels of the flat trace are dark and "
                             f"{len(extra)} others are lit (first of each, column, row)")

        with self.subTest("held at a loud position"):
            desktop.move_pointer_over(program.pid, *waveform.LOUD)
            time.sleep(waveform.SETTLE_SECONDS)
            frame, covered = self.frame(program)
            last = int((time.monotonic() - launched) * BLOCKS_PER_SECOND) + 2 + TICK_MARGIN
            best = None
            for tick, block in enumerate(oracle_blocks(*waveform.LOUD, last + 1)):
                stray, unlit = (sorted(set(found) - covered) for found in
                                waveform.compare(frame, waveform.trace_ends(block)))
                if best is None or len(stray) + len(unlit) < len(best[1]) + len(best[2]):
                    best = (tick, stray, unlit)
            tick, stray, unlit = best
            self.assertTrue(not stray and len(unlit) <= TIE_PIXELS,
                            f"the frame shows no reference block at {waveform.LOUD} for ticks "
                            f"0..{last}; the closest, tick {tick}, has {len(stray)} pixels lit "
                            f"outside its trace, first {stray[:8]}, and {len(unlit)} of its "
                            f"trace dark, first {unlit[:8]} (column, row)")
        self.assertTrue(program.running(), "the program ended" + program.describe())

    def frame(self, program):
        """A screenshot of the program's drawing area, and the pixels of it the pointer's
        image can cover; fails on pixels neither black nor white outside those."""
        left, top = desktop.window_origin(program.pid)
        frame = waveform.Frame(desktop.screenshot(left, top, WIDTH, HEIGHT))
        px, py = desktop.pointer()
        reach = wayland_display.CURSOR_REACH
        covered = {(c, r) for c in range(px - left - reach, px - left + reach + 1)
                   for r in range(py - top - reach, py - top + reach + 1)}
        colours = {}
        for r in range(HEIGHT):
            row = frame.raw[r * WIDTH * 3:(r + 1) * WIDTH * 3]
            for c in range(WIDTH):
                colour = tuple(row[3 * c:3 * c + 3])
                if colour not in (waveform.BLACK, waveform.WHITE) and (c, r) not in covered:
                    colours.setdefault(colour, (c, r))
        self.assertEqual(colours, {}, "pixels neither black nor white away from the pointer "
                                      "(colour: first column, row)")
        return frame, covered


class Loudness(unittest.TestCase):
    """One run of the program: the pointer held at FOLDING, then PLAIN, then the left button
    pressed there and the pointer dragged to OUTSIDE and held."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="foldtone-wayland-tone-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, True)
        capture = cls.enterClassContext(
            harness.Capture(sound, os.path.join(cls.dir, "cap.raw")))
        launched = time.monotonic()
        program, _ = start_program(cls.enterClassContext)
        cls.program = program
        sound.wait_until_playing(program)
        alive = lambda: playing(program)  # noqa: E731
        for position in (FOLDING, PLAIN):
            desktop.move_pointer_over(program.pid, *position)
            capture.wait_until_recorded_after(time.monotonic(), HOLD_SECONDS, alive=alive)
        desktop.button(True)
        try:
            desktop.move_pointer_over(program.pid, *OUTSIDE)
            capture.wait_until_recorded_after(time.monotonic(), HOLD_SECONDS, alive=alive)
            cls.still_playing = playing(program)
        finally:
            desktop.button(False)
        capture.stop()
        cls.recording = Recording(*capture.frames())
        last_tick = int((time.monotonic() - launched) * BLOCKS_PER_SECOND) + 2 + TICK_MARGIN
        cls.runs, start = {}, 0
        for position in (FOLDING, PLAIN, OUTSIDE):
            expected = [scaled(b) for b in oracle_blocks(*position, last_tick + 1)]
            found = cls.recording.find_run(expected, start, last_tick)
            cls.runs[position] = found
            if found is not None:
                start = found.end

    def test_the_tone_follows_the_pointer(self):
        self.assertTrue(self.still_playing, "stopped playing" + self.program.describe())
        for name, position in (("folding", FOLDING), ("plain", PLAIN),
                               ("dragged outside", OUTSIDE)):
            with self.subTest(position=name):
                found = self.runs[position]
                self.assertIsNotNone(found, f"no reference block at {position} in the "
                                            "recording after the one before")
                self.assertGreaterEqual(found.count, MIN_BLOCKS,
                                        f"only {found.count} reference blocks at {position} "
                                        f"in a row from frame {found.start}: {found.broke}")


class Escape(unittest.TestCase):
    def test_escape_ends_with_status_zero_and_the_closing_line_last(self):
        program, _ = start_program(self.enterContext)
        self.assertTrue(harness.poll_until(lambda: playing(program), harness.START_TIMEOUT),
                        "the program's stream never played" + program.describe())
        desktop.press_key("Escape")
        self.assertEqual(program.wait_exit(), 0, "Escape did not end the program with 0"
                         + program.describe())
        self.assertTrue(program.stdout().endswith(DEVICE_CLOSED),
                        "standard output does not end with the device's closing line"
                        + program.describe())


class NoDisplay(unittest.TestCase):
    def test_the_programs_own_message_alone_on_standard_error(self):
        with harness.NoSound() as empty:
            # The runtime directory is where a Wayland display would be found by default.
            for case, runtime in (("runtime directory unset", None),
                                  ("runtime directory without a display", empty.runtime)):
                with self.subTest(case):
                    env = harness.program_env(None, sound)
                    del env["XDG_RUNTIME_DIR"]
                    if runtime is not None:
                        env["XDG_RUNTIME_DIR"] = runtime
                    with harness.Program(env) as program:
                        status = program.wait_exit()
                        self.assertEqual(status, 1, "status without a display"
                                         + program.describe())
                        lines = program.stderr().decode(errors="replace").splitlines()
                        self.assertEqual(len(lines), 1, "standard error is not one line"
                                         + program.describe())
                        self.assertRegex(lines[0], r"^foldtone: .*display",
                                         "the line is not the program's, naming the display")
                        self.assertNotIn(harness.STARTED, program.stdout())


if __name__ == "__main__":
    unittest.main()
