"""What a user sees of the window on each display kind and output scale: one table row per
kind@scale given (default: every scaled kind the tests run), from a screenshot of a real
run: the drawing area's size in physical pixels, and with the pointer held at two places,
the columns that differ from the reference's block there, and how many of those repeat their
left neighbour (a stretched window repeats every other one), in the worst of FRAMES frames
(a compositor that draws a window between pixels may tie only now and then). A window whose
size is not the drawing area's gets its size alone.

    FOLDTONE_BIN=build/foldtone FOLDTONE_ORACLE=build/foldtone_oracle_tool \\
        python3 tests/e2e/scale_table.py [--as-placed] sway@2 kwin@1.5 ...

sway's window is moved onto whole pixels at a fractional scale, as the tests move it (see
SwayDisplay); with --as-placed it stays where sway centred it.

The loudness bit for bit and the title bar are what test_tone_capture and test_window
check for the same kind@scale."""

import contextlib
import os
import sys
import tempfile
import time

import test_view
from harness.display import NotReported, display
from harness.program import started_program
from harness.recorder import Capture
from harness.sound import sound_server
from reference import BLOCKS_PER_SECOND, oracle_blocks
from test_view import HALF, LOUD, compare, trace_ends

KINDS = ("sway@2", "weston@2", "mutter@2", "kwin@2", "kwin-xwayland@2", "cage@2", "sway@1.25",
         "sway@1.5", "sway@1.75", "kwin@1.25", "kwin@1.5", "kwin@1.75", "mutter@1.25",
         "mutter@1.5", "mutter@1.75")
SETTLE_SECONDS = 0.5
FRAMES = 5


def closest(frame, position, last_tick):
    """(columns unlike, columns repeated) against the reference block at `position` that
    the frame is closest to."""
    best = None
    for block in oracle_blocks(*position, last_tick + 1):
        ends = trace_ends(block)
        stray, unlit = compare(frame, ends)
        if best is None or len(stray) + len(unlit) < best[0]:
            best = (len(stray) + len(unlit), {c for c, _ in stray + unlit}, ends)
    _, unlike, _ = best
    repeated = sum(1 for c in unlike if c > 0 and frame.lit[c] == frame.lit[c - 1])
    return len(unlike), repeated


def shown(name, screen):
    """kind@scale, with the scale the display took where it is not the one asked (mutter
    offers the scales its mode allows)."""
    asked = float(name.partition("@")[2] or 1)
    return name if abs(screen.scale - asked) < 1e-6 else f"{name} (at {screen.scale:.4g})"


def row(name, as_placed=False):
    with contextlib.ExitStack() as stack:
        try:
            screen = display(name=name)
            screen.as_placed = as_placed
            stack.enter_context(screen)
        except (NotReported, AssertionError) as e:  # a scale it does not offer, too
            return f"| {name} | not run: {str(e).splitlines()[0]} | | |"
        sound = stack.enter_context(sound_server())
        folder = stack.enter_context(tempfile.TemporaryDirectory(prefix="foldtone-table-"))
        capture = stack.enter_context(Capture(sound, os.path.join(folder, "cap.raw")))
        test_view.screen = screen
        launched = time.monotonic()
        try:
            program, window = started_program(stack.enter_context, screen, sound)
        except AssertionError as e:  # a compositor found to resample the window
            return f"| {shown(name, screen)} | not found: {str(e).splitlines()[0]} | | |"
        width, height = screen.window_size(window)
        if (width, height) != (test_view.WIDTH, test_view.HEIGHT):
            return f"| {shown(name, screen)} | {width} x {height} | | |"
        cells = []
        for position in (LOUD, HALF):
            screen.move_pointer_over(window, *position)
            capture.wait_until_recorded_after(time.monotonic(), SETTLE_SECONDS,
                                              alive=program.running)
            worst = (0, 0)
            for _ in range(FRAMES):
                frame = test_view.screenshot(window)
                last = int((time.monotonic() - launched) * BLOCKS_PER_SECOND) + 2
                worst = max(worst, closest(frame, position, last + test_view.TICK_MARGIN))
            cells.append(worst)
        screen.move_pointer(*screen.rest)
        unlike = " / ".join(str(u) for u, _ in cells)
        repeated = " / ".join(str(r) for _, r in cells)
        return f"| {shown(name, screen)} | {width} x {height} | {unlike} | {repeated} |"


def main(args):
    as_placed = "--as-placed" in args
    names = [a for a in args if a != "--as-placed"]
    print(f"| display | drawing area (px) | columns unlike the reference at {LOUD} / {HALF} "
          f"| columns repeated |")
    print("|---|---|---|---|")
    for name in names or KINDS:
        print(row(name, as_placed), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
