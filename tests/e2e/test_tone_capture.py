"""The tone as it reaches the sound server, compared bit for bit with the reference blocks.

The pointer is held at one position over the window, moved to a second one and held there,
then to a third, then, with the left button pressed there, dragged to a fourth one outside
the window and held (a drag tracks the pointer outside the window). For each position the
recording must hold, from the first block computed entirely at that position on, the
reference blocks of consecutive ticks back to back, on both channels, at a quarter of the
reference value (the master volume). That shows the level, the block size, the tick sequence and the phase
carried from block to block at once; silence inserted between blocks (the program late) or
a block lost or repeated breaks the sequence. Silence is accepted only where a core of the
machine stood still just before it (a stall meter watches them all) and the stream goes on
after it where it broke off, or a few blocks on (see reference.find_stretch)."""

import array
import os
import shutil
import sys
import tempfile
import time
import unittest

from harness.display import NotReported, display
from harness.program import started_program
from harness.recorder import Arrivals, Capture
from harness.sound import sound_server
from harness.stalls import StallMeter
from reference import BLOCK, Recording, expected_blocks, find_stretch, oracle_blocks

# Positions in the window's drawing area: one loud and far enough right that some samples
# fold, one that folds none, one more over the window, and one below and to the right of the
# window, reached by a drag with the left button held. The first and the third are odd
# physical pixels, which at scale 2 only the pointer's own precision reaches (half a unit of
# the compositor's): the first's column and the third's row each give a tone of their own.
FOLDING = (1001, 451)
PLAIN = (300, 150)
ODD = (513, 251)
OUTSIDE = (1200, 650)
POSITIONS = (("folding", FOLDING), ("plain", PLAIN), ("odd pixel", ODD),
             ("dragged outside", OUTSIDE))
# Each position is held until the recording holds this much sound mixed after the move;
# each must show at least MIN_BLOCKS consecutive reference blocks (about two seconds).
HOLD_SECONDS = 3.0
MIN_BLOCKS = 40


def folded_samples(x, y, count):
    """How many samples of the first `count` reference blocks at (x, y) fold: those that
    differ from the blocks at the left edge (x = 0, where nothing folds) with the same
    loudness."""
    here, unfolded = oracle_blocks(x, y, count), oracle_blocks(0, y, count)
    return sum(a != b for block, plain in zip(here, unfolded) for a, b in zip(block, plain))


def setUpModule():
    global meter, screen, sound
    meter = unittest.enterModuleContext(StallMeter())
    screen = unittest.enterModuleContext(display())
    sound = unittest.enterModuleContext(sound_server())


class HeldPointer(unittest.TestCase):
    """One run of the program: the pointer held at FOLDING, at PLAIN, at ODD, then dragged
    to OUTSIDE."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="foldtone-tone-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, True)
        capture = cls.enterClassContext(Capture(sound, os.path.join(cls.dir, "cap.raw")))
        launched = time.monotonic()
        program, window = started_program(cls.enterClassContext, screen, sound)
        cls.program = program

        def playing():
            return sound.plays(program)

        def hold(position):
            screen.move_pointer_over(window, *position)
            capture.wait_until_recorded_after(time.monotonic(), HOLD_SECONDS, alive=playing)

        sound.wait_until_playing(program)
        arrivals = cls.enterClassContext(Arrivals(capture))
        hold(FOLDING)
        hold(PLAIN)
        hold(ODD)
        screen.button(True)
        cls.unreachable = None
        try:
            try:
                hold(OUTSIDE)
            except NotReported as e:  # where the display put the window too far right
                cls.unreachable = str(e)
            cls.still_playing = playing()
            # Stopped while the program still plays, so the whole recording is its stream.
            capture.stop()
        finally:
            screen.button(False)

        def machine_stall(frame):
            return meter.stall_before(arrivals.time_of(frame))
        cls.elapsed = time.monotonic() - launched
        cls.recording = Recording(*capture.frames())

        cls.expected, cls.runs, start = {}, {}, 0
        for _, position in POSITIONS:
            cls.last_tick, cls.expected[position] = expected_blocks(
                screen.pointer_reaches(*position), cls.elapsed)
            found = find_stretch(cls.recording, cls.expected[position], start, cls.last_tick,
                                 machine_stall)
            cls.runs[position] = found
            if found is not None:
                start = found.end
                for gap in found.gaps:
                    print(f"{gap.silence} frames of silence at frame {gap.frame} after the"
                          f" machine stood still ({gap.why}): the stream goes on after it"
                          + (", some of it lost" if gap.lost else ""), file=sys.stderr)

    def describe_run(self, run, name):
        text = (f"{name}: {run.count} consecutive blocks from frame {run.start} (tick "
                f"{run.tick}) of {self.recording.frames} recorded; "
                f"{run.broke or 'reaching the end of the recording'}")
        if run.unjoined and run.silence:
            text += f"; {run.unjoined} (machine stalls: {meter.seen()})"
        return text

    def test_positions_fold_and_do_not_fold(self):
        # The premise of the positions, from the reference alone.
        self.assertGreater(folded_samples(*FOLDING, 8), 0, f"{FOLDING} folds no sample")
        self.assertEqual(folded_samples(*PLAIN, 8), 0, f"{PLAIN} folds samples")
        # The odd pixels' tones are their own: a pointer taken to the even column or row
        # beside them would be heard.
        for odd, even in ((FOLDING, (FOLDING[0] - 1, FOLDING[1])),
                          (FOLDING, (FOLDING[0], FOLDING[1] - 1)), (ODD, (ODD[0], ODD[1] - 1))):
            self.assertNotEqual(oracle_blocks(*odd, 8), oracle_blocks(*even, 8), (odd, even))

    def test_program_kept_playing(self):
        self.assertTrue(self.still_playing,
                        "the program or its stream stopped" + self.program.describe())

    def test_each_position_gives_the_reference_blocks_up_to_the_next_move(self):
        for i, (name, position) in enumerate(POSITIONS):
            with self.subTest(position=name):
                if position == OUTSIDE and self.unreachable:
                    self.skipTest(self.unreachable)
                run = self.runs[position]
                self.assertIsNotNone(run, f"no block of the reference at {position} for ticks "
                                          f"0..{self.last_tick} in the recording after the "
                                          "blocks before (on the left channel, at a quarter "
                                          "of its value)")
                self.assertGreaterEqual(run.count, MIN_BLOCKS, self.describe_run(run, name))
                if i + 1 == len(POSITIONS):
                    self.assertTrue(run.broke is None, self.describe_run(run, name))
                    continue
                # The blocks must carry on up to the move: up to the first block at the next
                # position, or the one block before it that mixes the two positions.
                following = self.runs[POSITIONS[i + 1][1]]
                moved = following.start if following else self.recording.frames
                self.assertGreaterEqual(run.end, moved - BLOCK,
                                        f"the pointer moved at about frame {moved}; "
                                        + self.describe_run(run, name))

    def assertMixes(self, start, tick, before, after, what):
        """The block at frame `start` (tick `tick`), computed while the pointer jumped, is
        `before` up to some sample and `after` from there on, on both channels."""
        left = self.recording.left[start:start + BLOCK]
        right = self.recording.right[start:start + BLOCK]
        self.assertEqual(left, right, f"the channels differ in the block of {what}")
        head = next((j for j in range(BLOCK) if left[j] != before[j]), BLOCK)
        tail = next((j for j in range(BLOCK) if left[BLOCK - 1 - j] != after[BLOCK - 1 - j]),
                    BLOCK)
        # One sample may have read the height before the jump and the width after it.
        self.assertGreaterEqual(head + tail, BLOCK - 1,
                                f"the block of {what} (tick {tick}, frame {start}) is the one "
                                f"before for {head} samples, the one after for the last "
                                f"{tail}, and neither in between")

    def test_silence_until_the_pointer_comes(self):
        run = self.runs[FOLDING]
        if run is None:
            self.skipTest(f"no blocks at {FOLDING} were found (reported separately)")
        # Before the pointer came over the window every block was silent; the block computed
        # as it came, if there was one, is silent up to that moment.
        silent = max(run.start - BLOCK, 0) if run.tick > 0 else run.start
        loud = [(i, v) for channel in (self.recording.left, self.recording.right)
                for i, v in enumerate(channel[:silent]) if v != 0.0]
        self.assertEqual(loud[:10], [], f"{len(loud)} samples before frame {silent}, the block "
                                        "before the move, are not 0.0 (frame, value)")
        if run.tick > 0:
            tick = run.tick - 1
            self.assertMixes(run.start - BLOCK, tick, array.array("f", bytes(4 * BLOCK)),
                             self.expected[FOLDING][tick], f"the move to {FOLDING}")

    def test_blocks_and_ticks_carry_on_across_each_move(self):
        for (_, here), (name, there) in zip(POSITIONS, POSITIONS[1:]):
            with self.subTest(move=f"to {name}"):
                first, second = self.runs[here], self.runs[there]
                if first is None or second is None:
                    self.skipTest("the blocks of a position were not found (reported "
                                  "separately)")
                gap = second.start - first.end
                # The block computed while the pointer jumped (if one was) mixes the two
                # positions.
                self.assertIn(gap, (0, BLOCK),
                              f"{gap} frames between the last block at {here} and the first "
                              f"at {there}, not 0 or one block; "
                              + self.describe_run(first, str(here)))
                self.assertEqual(second.tick, first.tick + first.count + gap // BLOCK,
                                 "the ticks do not carry on across the move")
                if gap:
                    tick = first.tick + first.count
                    self.assertMixes(first.end, tick, self.expected[here][tick],
                                     self.expected[there][tick], f"the move to {there}")


if __name__ == "__main__":
    unittest.main()
