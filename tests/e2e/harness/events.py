"""The event listener: a sound server's event stream (pactl subscribe), collected as lines,
with a handshake (sync) that every event sent so far has arrived."""

import re
import subprocess
import threading
import time

from .procs import Started, base_env, stop, tied


class SoundEvents(Started):
    def __init__(self, sound):
        self.sound = sound
        self.proc = None
        self._lines = []
        self._cond = threading.Condition()

    def _start(self):
        self.proc = subprocess.Popen(tied(["pactl", "subscribe"]),
                                     env=base_env(**self.sound.env()),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.sync()

    def _read(self):
        for line in self.proc.stdout:
            with self._cond:
                self._lines.append(line.decode(errors="replace").strip())
                self._cond.notify_all()

    # How long one marker client's removal is awaited before another one is sent.
    MARKER_WAIT = 0.5

    def sync(self, timeout=10.0):
        """Returns once every event the server sent before this call has been collected:
        a pactl client of our own comes and goes, and its removal is awaited. Until the
        subscription is active a marker's events can pass unseen, so markers are sent
        until one is seen."""
        deadline = time.monotonic() + timeout
        while True:
            out = self.sound.pactl("info").stdout
            index = re.search(r"Client Index: (\d+)", out).group(1)
            marker = f"Event 'remove' on client #{index}"
            wait = min(self.MARKER_WAIT, max(deadline - time.monotonic(), 0))
            with self._cond:
                if self._cond.wait_for(lambda: marker in self._lines, wait):
                    return
            if time.monotonic() >= deadline:
                raise AssertionError(f"the sound server's event stream is not being received:"
                                     f" no marker seen within {timeout} s")

    def lines(self):
        with self._cond:
            return list(self._lines)

    def new_sink_inputs(self):
        return [line for line in self.lines() if re.match(r"Event 'new' on sink-input #", line)]

    def stop(self):
        stop(self.proc)
        if self.proc is not None and self.proc.stdout:
            self.proc.stdout.close()
        self.proc = None
