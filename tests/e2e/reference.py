"""The reference tone and the search for it in a recording: the reference tool's blocks for
a held pointer, scaled as the sink receives them, and the stretches of a recording that are
those blocks back to back."""

import array
import os
import subprocess
import sys

from harness.program import BLOCK, RATE, root

BLOCKS_PER_SECOND = RATE / BLOCK
MASTER_VOLUME = 0.25
# Ticks searched beyond what the elapsed time allows, for the blocks queued ahead.
TICK_MARGIN = 20


def oracle_path():
    """The reference tool: FOLDTONE_ORACLE, else build/foldtone_oracle_tool under the repo."""
    path = os.environ.get("FOLDTONE_ORACLE") or os.path.join(root(), "build",
                                                             "foldtone_oracle_tool")
    if not os.access(path, os.X_OK):
        raise AssertionError(f"reference tool not found or not executable: {path}")
    return path


def oracle_blocks(x, y, count, first_tick=0):
    """The reference blocks for ticks first_tick .. first_tick+count-1, pointer at (x, y)."""
    argv = [oracle_path(), str(x), str(y), str(count), str(first_tick)]
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed with status {done.returncode}: "
                             f"{done.stderr.decode(errors='replace')}")
    samples = array.array("f")
    samples.frombytes(done.stdout)
    if sys.byteorder == "big":
        samples.byteswap()
    if len(samples) != count * BLOCK:
        raise AssertionError(f"the reference tool wrote {len(samples)} samples, "
                             f"not {count * BLOCK}")
    return [samples[j * BLOCK:(j + 1) * BLOCK] for j in range(count)]


def last_possible_tick(elapsed):
    """The last tick a program can have computed `elapsed` seconds after it was started: two
    blocks at the start, then one per block played, plus TICK_MARGIN for what the device
    queues ahead."""
    return int(elapsed * BLOCKS_PER_SECOND) + 2 + TICK_MARGIN


def expected_blocks(position, elapsed):
    """(last tick, scaled reference blocks for ticks 0 up to it) with the pointer held at
    `position`, for a program that has run `elapsed` seconds."""
    last_tick = last_possible_tick(elapsed)
    return last_tick, [scaled(b) for b in oracle_blocks(*position, last_tick + 1)]


def normalised(samples):
    """A float32 copy with -0.0 made +0.0, so that equal bytes mean equal floats."""
    return array.array("f", (v + 0.0 for v in samples))


def scaled(block):
    """What the sink receives for a reference block: each sample times the master volume,
    a power of two, so the double product here rounds to the program's float product."""
    return array.array("f", (v * MASTER_VOLUME + 0.0 for v in block))


def find_aligned(haystack, needle, start, end=None):
    """First index >= start at which `needle` occurs in `haystack[:end]` on a sample
    boundary, or -1."""
    end = len(haystack) if end is None else end
    at = haystack.find(needle, start, end)
    while at >= 0 and at % 4:
        at = haystack.find(needle, at + 1, end)
    return at


class Run:
    """A stretch of the recording that is the reference blocks of consecutive ticks."""

    def __init__(self, start, tick, count, broke, sample=None, silence=0):
        self.start, self.tick, self.count = start, tick, count
        self.end = start + count * BLOCK  # first frame after the stretch
        self.broke = broke  # why the stretch ends, if not at the end of the recording
        # Where in the next block the recording first differs, and how many frames of
        # silence start there: at sample 0 the block came late, inside it the sound
        # arrived late at the server.
        self.sample, self.silence = sample, silence


class Recording:
    def __init__(self, left, right):
        self.left, self.right = normalised(left), normalised(right)
        self.left_bytes = self.left.tobytes()
        self.frames = len(self.left)

    def find_run(self, expected, start, last_tick):
        """Finds the earliest frame >= start at which the recording holds one of the blocks
        `expected` (scaled reference blocks by tick) for ticks 0..last_tick, then follows the
        blocks of the next ticks for as long as both channels equal them. None if none."""
        found = None
        for tick in range(min(last_tick, len(expected) - 1) + 1):
            # Only an earlier occurrence than the one found so far matters.
            end = (found[0] + BLOCK) * 4 if found else None
            at = find_aligned(self.left_bytes, expected[tick].tobytes(), start * 4, end)
            if at >= 0 and (found is None or at // 4 < found[0]):
                found = (at // 4, tick)
        if found is None:
            return None
        frame, tick = found
        count = 0
        while True:
            at = frame + count * BLOCK
            if at + BLOCK > self.frames:
                return Run(frame, tick, count, None)
            if tick + count >= len(expected):
                return Run(frame, tick, count, f"no reference block for tick {tick + count}")
            want = expected[tick + count]
            left, right = self.left[at:at + BLOCK], self.right[at:at + BLOCK]
            if left != want or right != want:
                following = expected[tick + count + 1] if tick + count + 1 < len(expected) \
                    else None
                return Run(frame, tick, count,
                           self.describe_break(at, tick + count, want, following),
                           *self.first_difference(at, want))
            count += 1

    def first_difference(self, at, want):
        """(sample, frames of silence from there) where the recording at frame `at` first
        leaves the block `want`."""
        j = next(j for j in range(BLOCK)
                 if (self.left[at + j], self.right[at + j]) != (want[j], want[j]))
        zeros = 0
        while at + j + zeros < self.frames and self.left[at + j + zeros] == 0.0 \
                and self.right[at + j + zeros] == 0.0:
            zeros += 1
        return j, zeros

    def resumes_after_silence(self, run, following, expected):
        """True if the break that ends `run` is only silence put into the stream: after
        `run.silence` frames of it, the block that broke goes on from its sample
        `run.sample`, and the run `following` starts with the block after it (with the block
        that broke itself, when the silence came before its first sample)."""
        if run.broke is None or run.silence == 0 or following is None:
            return False
        tick = run.tick + run.count
        if run.sample == 0:
            return following.tick == tick and following.start == run.end + run.silence
        want = expected[tick]
        rest = run.end + run.sample + run.silence
        tail = BLOCK - run.sample
        return (following.tick == tick + 1 and following.start == rest + tail
                and self.left[rest:rest + tail] == want[run.sample:]
                and self.right[rest:rest + tail] == want[run.sample:])

    def describe_break(self, at, tick, want, following):
        """Where and how the recording leaves the expected block at frame `at`, and where
        the block after it (`following`) turns up, if anywhere."""
        j, zeros = self.first_difference(at, want)
        got = (self.left[at + j], self.right[at + j])
        text = (f"the block for tick {tick} (frames {at}..{at + BLOCK - 1}) differs first at"
                f" frame {at + j} (sample {j} of the block): left {got[0]!r}, right {got[1]!r},"
                f" expected {want[j]!r} on both")
        if zeros:
            text += f"; {zeros} frames of silence start there"
        if following is not None:
            later = find_aligned(self.left_bytes, following.tobytes(), at * 4)
            if later >= 0:
                text += (f"; the block for tick {tick + 1} is at frame {later // 4}, "
                         f"{later // 4 - at - BLOCK} frames off its place")
        return text


class Stretch:
    """Runs of consecutive ticks joined across breaks that are silence alone with a cause
    outside the program: `gaps` holds each such break's run and cause, `unjoined` why the
    last run's break (if it has one) was not joined. It reads like one Run: from the first
    run's start and tick to the last run's end, `count` the ticks it covers."""

    def __init__(self, runs, gaps, unjoined):
        first, last = runs[0], runs[-1]
        self.start, self.tick, self.end = first.start, first.tick, last.end
        self.count = last.tick + last.count - first.tick
        self.broke, self.sample, self.silence = last.broke, last.sample, last.silence
        self.runs, self.gaps, self.unjoined = runs, gaps, unjoined


def find_stretch(recording, expected, start, last_tick, cause):
    """As Recording.find_run, carried on across each break after which the stream resumes
    where it broke off and that `cause(frame)` explains (returning the cause, or None):
    a machine that stood still, say. None where find_run finds nothing."""
    run = recording.find_run(expected, start, last_tick)
    if run is None:
        return None
    runs, gaps, unjoined = [run], [], None
    while run.broke is not None:
        following = recording.find_run(expected, run.end + 1, last_tick)
        if not recording.resumes_after_silence(run, following, expected):
            unjoined = "the stream does not go on where it broke off"
            break
        why = cause(run.end + run.sample)
        if why is None:
            unjoined = "nothing outside the program explains it"
            break
        gaps.append((run, why))
        runs.append(following)
        run = following
    return Stretch(runs, gaps, unjoined)
