"""The reference tone and the search for it in a recording: the reference tool's blocks for
a held pointer, scaled as the sink receives them, and the stretches of a recording that are
those blocks back to back."""

import array
import subprocess
import sys

from harness.program import BLOCK, RATE, built_tool

BLOCKS_PER_SECOND = RATE / BLOCK
MASTER_VOLUME = 0.25
# Ticks searched beyond what the elapsed time allows, for the blocks queued ahead.
TICK_MARGIN = 20


def oracle_path():
    """The reference tool: FOLDTONE_ORACLE, else build/foldtone_oracle_tool under the repo."""
    return built_tool("FOLDTONE_ORACLE", "foldtone_oracle_tool", "reference tool")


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


# Silence this long inside the tone is a gap: the tone itself is never 0.0 for so long.
GAP_FRAMES = 16


def silences(left, right, start, end=None):
    """(frame, length) of each run of GAP_FRAMES or more frames silent on both channels
    that begins at or after frame `start` and before `end` (the end of the recording if
    None)."""
    end = len(left) if end is None else min(end, len(left))
    found, zeros = [], 0
    for i in range(start, len(left)):
        if left[i] == 0.0 and right[i] == 0.0:
            zeros += 1
            continue
        if zeros >= GAP_FRAMES and i - zeros < end:
            found.append((i - zeros, zeros))
        zeros = 0
        if i >= end:
            break
    if zeros >= GAP_FRAMES and len(left) - zeros < end:
        found.append((len(left) - zeros, zeros))
    return found


def late_start(left, right, stretch, first):
    """Why `stretch` (a Run or Stretch of the recording `left`, `right`) does not begin with
    the first block (tick 0) at the recording's first sound, frame `first`; None where it
    does."""
    if stretch.tick == 0 and stretch.start <= first:
        return None
    return (f"the blocks begin with tick {stretch.tick} at frame {stretch.start}, the first "
            f"sound is at frame {first}; silence before them (frame, frames): "
            f"{silences(left, right, first, stretch.start)}")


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

    def first_sound(self):
        """The first frame that is not silent on both channels, or None."""
        return next((i for i, (a, b) in enumerate(zip(self.left, self.right))
                     if a != 0.0 or b != 0.0), None)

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


# Blocks a gap with a cause outside the program may lose: a sound server or recorder that
# was held may drop what came meanwhile (PipeWire's does), about half a second at most.
MAX_LOST_BLOCKS = 11


class Gap:
    """A break with a cause outside the program (`why`) at recording frame `frame`:
    `silence` frames of silence put into the stream, after which it goes on where it broke
    off, or, where `lost` is true, goes on with a later block of the next few ticks."""

    def __init__(self, frame, silence, why, lost=False):
        self.frame, self.silence, self.why, self.lost = frame, silence, why, lost


class Stretch:
    """The reference blocks of consecutive ticks, back to back but for gaps of silence with
    a cause outside the program (`gaps`). It reads like a Run: it starts at frame `start`
    with tick `tick` and covers `count` whole blocks, the last ending before frame `end`;
    `broke` says why it ends, if not at the end of the recording, and `unjoined` why the
    silence there, if it is silence, was not taken for a gap."""

    def __init__(self, start, tick, count, end, broke, sample, silence, gaps, unjoined):
        self.start, self.tick, self.count, self.end = start, tick, count, end
        self.broke, self.sample, self.silence = broke, sample, silence
        self.gaps, self.unjoined = gaps, unjoined


def find_stretch(recording, expected, start, last_tick, cause):
    """As Recording.find_run, carried on across a break that `cause(frame)` explains
    (returning the cause, or None), a machine that stood still, say: where the stream goes
    on after silence exactly where it broke off, or with a whole block of one of the next
    MAX_LOST_BLOCKS ticks. None where find_run finds nothing."""
    run = recording.find_run(expected, start, last_tick)
    if run is None:
        return None
    left, right = recording.left, recording.right
    # Go on from where find_run's run of whole blocks ends.
    tick, frame, count, gaps = run.tick, run.end, run.count, []
    while True:
        # The block of tick `tick + count`, from recording frame `frame`; `done` of its
        # samples are matched, the rest may be split by gaps.
        block_start, done = frame, 0
        if frame + BLOCK > recording.frames:
            return Stretch(run.start, tick, count, frame, None, None, 0, gaps, None)
        if tick + count >= len(expected):
            return Stretch(run.start, tick, count, frame,
                           f"no reference block for tick {tick + count}", None, 0, gaps, None)
        want = expected[tick + count]
        while done < BLOCK:
            rest = BLOCK - done
            if frame + rest > recording.frames:
                return Stretch(run.start, tick, count, block_start, None, None, 0, gaps, None)
            here = slice(frame, frame + rest)
            if left[here] == want[done:] and right[here] == want[done:]:
                frame, done = frame + rest, BLOCK
                continue
            j = next(j for j in range(rest) if (left[frame + j], right[frame + j])
                     != (want[done + j], want[done + j]))
            zeros = 0
            while (frame + j + zeros < recording.frames and left[frame + j + zeros] == 0.0
                   and right[frame + j + zeros] == 0.0):
                zeros += 1
            after = frame + j + zeros
            resumes = zeros > 0 and after < recording.frames and \
                (left[after], right[after]) == (want[done + j], want[done + j])
            why = cause(frame + j)
            if why is not None and not resumes:
                later = recording.find_run(expected, frame + j, last_tick)
                if later is not None and \
                        tick + count < later.tick <= tick + count + MAX_LOST_BLOCKS:
                    gaps.append(Gap(frame + j, zeros, why, lost=True))
                    frame, count = later.start, later.tick - tick
                    break
                why = None
            if why is None:
                following = expected[tick + count + 1] if tick + count + 1 < len(expected) \
                    else None
                broke = recording.describe_break(block_start, tick + count, want, following) \
                    if done == 0 else (f"the block for tick {tick + count} differs at frame "
                                       f"{frame + j} (sample {done + j} of the block)"
                                       + (f"; {zeros} frames of silence start there"
                                          if zeros else ""))
                unjoined = None
                if zeros and not resumes:
                    unjoined = "the stream does not go on where it broke off"
                elif zeros:
                    unjoined = "nothing outside the program explains it"
                return Stretch(run.start, tick, count, block_start, broke, done + j, zeros,
                               gaps, unjoined)
            gaps.append(Gap(frame + j, zeros, why))
            frame, done = after, done + j
        else:
            count += 1


def played_stretch(capture, arrivals, meter, position, elapsed):
    """find_stretch over `capture`'s recording of the program played with the pointer held
    at `position` for `elapsed` seconds, joined across the stalls `meter` saw just before
    a gap reached the recorder (as `arrivals` timed it)."""
    last_tick, expected = expected_blocks(position, elapsed)
    return find_stretch(Recording(*capture.frames()), expected, 0, last_tick,
                        lambda frame: meter.stall_before(arrivals.time_of(frame)))
