"""Motion-to-sound latency of the real program: the pointer is moved by XTest from the top
edge of the window (silence) to its lower half, and the time is taken until the first
non-zero sample reaches the sink's monitor, as a recorder reading it receives it.

  python3 latency.py [TRIALS]     prints each trial and then the median and p90 (ms)

Each trial first puts the pointer on the top edge and waits until the recorder has received
SILENCE_SECONDS of zeros in a row after that move (longer than everything the stream and the
server hold), so every sample still on its way is silent; the first non-zero sample after
the next move is then the move's. The silence is seen when a piece of the recording arrives,
which is in step with the sink's clock; the move then comes after a random part of a block's
time, so that the trials sample every point of the refill cycle rather than one. The program
is FOLDTONE_BIN, or build/foldtone; the sound server the kind FOLDTONE_E2E_SOUND names
(PulseAudio unless it names another). Given two cores or more (taskset), the servers and
the recorder run on the lowest and the program on the next, so that neither waits for the
other's core."""

import array
import contextlib
import os
import ctypes
import ctypes.util
import random
import statistics
import subprocess
import sys
import threading
import time

from harness.procs import START_TIMEOUT, Started, base_env, confined, stop, tied
from harness.program import BLOCK, RATE, started_program
from harness.sound import sound_server
from harness.xvfb import XvfbDisplay

TRIALS = 20
SILENCE_SECONDS = 0.5
QUIET = (300, 0)  # top edge: gain 0
LOUD = (300, 400)  # lower half, far enough left that nothing folds
# The recorder asks for small fragments so that it hears a sample soon after it is mixed.
FRAGMENT_MS = 5


class XTest:
    """Pointer moves through the XTest extension on a connection of our own, each one
    confirmed by the server (XSync) before the moment is taken."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise AssertionError(f"cannot open display {display}")

    def move(self, x, y):
        """Moves the pointer to screen position (x, y); returns time.monotonic() once the
        server has carried the move out."""
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XSync(self.dpy, 0)
        return time.monotonic()

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


class Listener(Started):
    """Reads the sink's monitor (float32 stereo) through parec as it comes, noting when each
    piece arrived: how long the zeros at the end have lasted and when the first non-zero
    sample after a given moment came."""

    def __init__(self, sound):
        self.sound = sound
        self.proc = None
        self.cond = threading.Condition()
        self.zero_frames = 0  # zero frames received in a row, up to the latest
        self.loud_at = []  # arrival times of pieces holding a non-zero sample
        self.ended = False

    def _start(self):
        self.proc = subprocess.Popen(tied(
            ["parec", f"--device={self.sound.monitor}", "--format=float32le",
             f"--rate={RATE}", "--channels=2", "--raw",
             f"--latency-msec={FRAGMENT_MS}"]),
            env=base_env(**self.sound.env()), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        pending = b""
        fd = self.proc.stdout.fileno()
        while True:
            chunk = os.read(fd, 65536)
            now = time.monotonic()
            if not chunk:
                with self.cond:
                    self.ended = True
                    self.cond.notify_all()
                return
            data = pending + chunk
            whole = len(data) - len(data) % 8
            pending = data[whole:]
            samples = array.array("f")
            samples.frombytes(data[:whole])
            last_loud = max((i for i in range(len(samples) - 1, -1, -1) if samples[i] != 0.0),
                            default=None)
            with self.cond:
                if last_loud is None:
                    self.zero_frames += len(samples) // 2
                else:
                    self.loud_at.append(now)
                    self.zero_frames = (len(samples) - 1 - last_loud) // 2
                self.cond.notify_all()

    def wait(self, predicate, timeout, what):
        with self.cond:
            if not self.cond.wait_for(lambda: predicate() or self.ended, timeout):
                raise AssertionError(f"{what} within {timeout} s")
            if self.ended:
                raise AssertionError(f"the recorder stopped before {what}")

    def wait_for_silence(self, seconds, timeout=START_TIMEOUT):
        with self.cond:
            self.zero_frames = 0  # only zeros received from now on count
        need = int(seconds * RATE)
        self.wait(lambda: self.zero_frames >= need, timeout, f"no {seconds} s of silence")

    def first_sound_after(self, moment, timeout=START_TIMEOUT):
        def heard():
            return next((t for t in self.loud_at if t >= moment), None)
        self.wait(lambda: heard() is not None, timeout, "no sound after the move")
        with self.cond:
            return heard()

    def stop(self):
        stop(self.proc)
        if self.proc is not None:
            self.proc.stdout.close()
        self.proc = None


def cores():
    """(the servers' cores, the program's cores): the lowest core this may run on and the
    next, or (None, None) with only one."""
    given = sorted(os.sched_getaffinity(0))
    return ({given[0]}, {given[1]}) if len(given) > 1 else (None, None)


def servers(enter, listen=True):
    """Xvfb, a sound server and (if `listen`) a Listener on the servers' cores, entered by
    `enter`; returns (display, sound server, listener or None, the program's cores)."""
    servers_cores, program_cores = cores()
    with confined(servers_cores):
        x = enter(XvfbDisplay())
        sound = enter(sound_server())
        listener = enter(Listener(sound)) if listen else None
    return x, sound, listener, program_cores


def measure(trials=TRIALS, log=None):
    """Latencies in seconds, one per trial."""
    latencies = []
    with contextlib.ExitStack() as stack:
        x, sound, listener, program_cores = servers(stack.enter_context)
        with confined(program_cores):
            program, window = started_program(stack.enter_context, x, sound)
        sound.wait_until_playing(program)
        left, top = x.window_origin(window)
        xtest = XTest(x.display)
        try:
            for trial in range(trials):
                xtest.move(left + QUIET[0], top + QUIET[1])
                listener.wait_for_silence(SILENCE_SECONDS)
                time.sleep(random.uniform(0.0, BLOCK / RATE))
                moved = xtest.move(left + LOUD[0], top + LOUD[1])
                latency = listener.first_sound_after(moved) - moved
                latencies.append(latency)
                if log:
                    print(f"trial {trial + 1}: {latency * 1e3:.1f} ms", file=log, flush=True)
        finally:
            xtest.close()
        if not program.running():
            raise AssertionError("the program stopped" + program.describe())
    return latencies


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * (len(ordered) - 1) + 0.5))]


if __name__ == "__main__":
    count = int(sys.argv[1]) if len(sys.argv) > 1 else TRIALS
    found = measure(count, log=sys.stderr)
    print(f"motion-to-sound latency over {len(found)} trials: median "
          f"{statistics.median(found) * 1e3:.1f} ms, p90 {percentile(found, 0.9) * 1e3:.1f} ms, "
          f"min {min(found) * 1e3:.1f} ms, max {max(found) * 1e3:.1f} ms")
