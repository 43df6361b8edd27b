"""The recorder: the null sink's monitor recorded to a file with parec, float32 stereo at
44.1 kHz, as parec receives it (sample for sample what the sink mixed)."""

import array
import os
import subprocess
import sys
import threading
import time

from .procs import (SERVER_TIMEOUT, START_TIMEOUT, Started, base_env, poll_until, status, stop,
                    tail, tied)
from .program import RATE


def float_frames(data, channels=2):
    """(left, right) sample arrays from interleaved float32 bytes."""
    samples = array.array("f")
    samples.frombytes(data[:len(data) - len(data) % (4 * channels)])
    if sys.byteorder == "big":
        samples.byteswap()
    return tuple(samples[c::channels] for c in range(channels))


class Capture(Started):
    """Records a sound server's sink monitor to `path`."""

    def __init__(self, sound, path):
        self.sound, self.path = sound, path
        self.proc = None

    # PulseAudio listens with a backlog of 5 connections. On a busy machine a connection can
    # find it full, and libpulse reports that as "Connection refused". So a recorder that
    # could not connect to a server that still runs tries again, a few times.
    CONNECT_TRIES = 3

    def _start(self):
        for tries_left in reversed(range(self.CONNECT_TRIES)):
            self._launch()
            if poll_until(lambda: self.frames_so_far() > 0 or status(self.proc) is not None,
                          SERVER_TIMEOUT) and status(self.proc) is None:
                return
            refused = "Connection refused" in tail(self.path + ".log")
            if not (refused and self.sound.running()) or tries_left == 0:
                raise AssertionError("parec records nothing:\n" + tail(self.path + ".log")
                                     + self.sound.describe())
            stop(self.proc)

    def _launch(self):
        self.started_at = time.monotonic()
        with open(self.path, "wb") as out, open(self.path + ".log", "wb") as log:
            # A short latency makes the recorder hand data over as it comes, so the
            # file's length tells how far the recording has got. The sink does not
            # rewind (norewinds=1), so what has been handed over is never mixed again.
            self.proc = subprocess.Popen(tied(
                ["parec", f"--device={self.sound.monitor}", "--format=float32le",
                 f"--rate={RATE}", "--channels=2", "--raw", "--latency-msec=20"]),
                env=base_env(**self.sound.env()), stdin=subprocess.DEVNULL, stdout=out,
                stderr=log, start_new_session=True)

    def frames_so_far(self):
        try:
            return os.path.getsize(self.path) // 8
        except OSError:
            return 0

    def stop(self):
        stop(self.proc)
        self.proc = None

    # How far ahead of the clock the null sink mixes, at most: one block of its own, 50 ms on
    # PulseAudio's without rewinds (norewinds=1), one graph cycle of at most 2048 frames
    # (PipeWire's largest quantum, 46 ms) on PipeWire's; measured, 8 ms at the most, with
    # four recorders on two cores. Twice the larger, to be safe.
    MIX_AHEAD = 0.1

    def wait_until_recorded_after(self, moment, seconds, timeout=START_TIMEOUT, alive=None):
        """Waits until the recording holds at least `seconds` of sound mixed after `moment`
        (a time.monotonic() value): the sink cannot have mixed more than the time since the
        recorder started, plus MIX_AHEAD, by then. `alive`, if given, is checked meanwhile
        and must stay true. Returns the first frame mixed after `moment`, at the latest."""
        need = int((moment - self.started_at + self.MIX_AHEAD + seconds) * RATE)

        def done():
            if alive is not None and not alive():
                raise AssertionError("stopped being alive while recording")
            return self.frames_so_far() >= need

        if not poll_until(done, timeout):
            raise AssertionError(f"recording holds {self.frames_so_far()} frames, not {need},"
                                 f" after {timeout} s")
        return need - int(seconds * RATE)

    def wait_for_sound(self, start=0, timeout=START_TIMEOUT, interval=0.05):
        """Waits until a sample that is not 0.0 has been recorded at or after frame `start`,
        looking every `interval` seconds; returns its frame index."""

        def sounding():
            left, right = self.frames(start)
            for i, (a, b) in enumerate(zip(left, right)):
                if a != 0.0 or b != 0.0:
                    return start + i + 1  # + 1: frame 0 must count as found
            return None

        found = poll_until(sounding, timeout, interval)
        if not found:
            raise AssertionError(f"no sound recorded from frame {start} on within {timeout} s")
        return found - 1

    def frames(self, start=0):
        """(left, right) sample arrays from frame `start` on."""
        with open(self.path, "rb") as f:
            f.seek(start * 8)
            return float_frames(f.read())


class Arrivals:
    """When a recording reached each length: (time.monotonic(), frames) every 10 ms while
    the body runs, so that the time a frame reached the recorder can be told."""

    INTERVAL = 0.01

    def __init__(self, capture):
        self.capture = capture
        self.samples = []
        self._done = threading.Event()

    def __enter__(self):
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()
        return self

    def _sample(self):
        while not self._done.wait(self.INTERVAL):
            self.samples.append((time.monotonic(), self.capture.frames_so_far()))

    def __exit__(self, *exc):
        self._done.set()
        self._thread.join()

    def time_of(self, frame):
        """When the recording first held `frame`; the last sample's time if never."""
        return next((t for t, frames in self.samples if frames > frame),
                    self.samples[-1][0] if self.samples else 0.0)
