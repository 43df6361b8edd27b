"""The picture of the window playing, as the README and the metainfo show it: the real
program on a private Xvfb and PulseAudio, the pointer held at POINTER over the window, and
the drawing area taken from the X server once the trace there is one of the reference
blocks for that pointer (so it is the program's own frame, not a drawing of one).

    make screenshot         (builds, then writes docs/screenshot.png)
    FOLDTONE_BIN=build/foldtone FOLDTONE_ORACLE=build/foldtone_oracle_tool \\
        python3 tests/e2e/screenshot.py [OUT.png]

The tone drifts block by block, so which block shows depends on when the frame is taken:
the line it prints names it (its tick), and a run that catches another block says so."""

import contextlib
import os
import subprocess
import sys
import tempfile
import time

from harness.program import root, started_program
from harness.recorder import Capture
from harness.sound import sound_server
from harness.xvfb import XvfbDisplay
from reference import BLOCKS_PER_SECOND, TICK_MARGIN, oracle_blocks
from test_view import Frame, compare, trace_ends

# In the drawing area: near the bottom (loud) and far to the right, where the folds show
# beside the partials' shape.
POINTER = (900, 450)
SETTLE_SECONDS = 1.0


def shown_tick(frame, position, last_tick):
    """The tick whose reference block at `position` the frame shows exactly, or None."""
    for tick, block in reversed(list(enumerate(oracle_blocks(*position, last_tick + 1)))):
        found = compare(frame, trace_ends(block), limit=0)
        if found is not None:
            return tick
    return None


def take(out):
    with contextlib.ExitStack() as stack:
        screen = stack.enter_context(XvfbDisplay())
        sound = stack.enter_context(sound_server())
        folder = stack.enter_context(tempfile.TemporaryDirectory(prefix="foldtone-shot-"))
        capture = stack.enter_context(Capture(sound, os.path.join(folder, "cap.raw")))
        launched = time.monotonic()
        program, window = started_program(stack.enter_context, screen, sound)
        screen.move_pointer_over(window, *POINTER)
        capture.wait_until_recorded_after(time.monotonic(), SETTLE_SECONDS,
                                          alive=program.running)
        ppm = screen.screenshot(window)
        last = int((time.monotonic() - launched) * BLOCKS_PER_SECOND) + 2 + TICK_MARGIN
        frame = Frame(ppm)
        if frame.other_colours:
            raise AssertionError(f"the frame holds colours besides black and white: "
                                 f"{frame.other_colours}")
        tick = shown_tick(frame, POINTER, last)
        if tick is None:
            raise AssertionError(f"the frame shows no reference block at {POINTER} for ticks "
                                 f"0..{last}")
    # PNG without the time chunks ImageMagick would add, so the bytes depend on the frame.
    subprocess.run(["convert", "ppm:-", "-strip", "-define", "png:exclude-chunks=date,time",
                    "-colorspace", "Gray", "-depth", "1", f"png:{out}"],
                   input=ppm, check=True, timeout=60)
    return tick


def main(args):
    out = os.path.abspath(args[0] if args else os.path.join(root(), "docs", "screenshot.png"))
    tick = take(out)
    print(f"{out}: the block for tick {tick} with the pointer at {POINTER}")


if __name__ == "__main__":
    main(sys.argv[1:])
