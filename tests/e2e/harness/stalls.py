"""The stall meter: the cores this process may run on watched by foldtone_stall_meter, which
reports each stretch in which a core stood still: its threads wake every 5 ms at the
highest real-time priority, which no thread holds up, so only a core that did not run (a
virtual machine's host holding it) makes them late. A gap in the sound that such a stretch
explains is the machine's, not the program's."""

import subprocess
import threading

from .procs import SERVER_TIMEOUT, Started, base_env, stop, tied
from .program import built_tool

# A core that stood still this long counts as a machine stall. The sound path holds about
# 35 ms and a block 46 ms, so a shorter stop leaves no gap.
STALL_MS = 25
# How long after a stall began its gap may reach the recorder: the stall, the scheduler
# catching up on the threads it held, and the sound on its way through the server.
STALL_REACH = 2.0


def meter_path():
    """FOLDTONE_STALL_METER, else build/foldtone_stall_meter under the repo."""
    return built_tool("FOLDTONE_STALL_METER", "foldtone_stall_meter", "stall meter")


class Stall:
    def __init__(self, core, start, ms):
        self.core, self.start, self.ms = core, start, ms

    def __str__(self):
        return f"core {self.core} stopped for {self.ms:.0f} ms at {self.start:.3f}"


class StallMeter(Started):
    """Watches the cores this process may run on, from entry to exit. `measuring` is False
    where real-time priority is not allowed: the meter then measures nothing."""

    def __init__(self, threshold_ms=STALL_MS):
        self.threshold_ms = threshold_ms
        self.proc = None
        self.measuring = False
        self._stalls = []
        self._lock = threading.Lock()
        self._reader = None

    def _start(self):
        self.proc = subprocess.Popen(tied([meter_path(), str(self.threshold_ms)]),
                                     env=base_env(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        # Its first line says that every core is watched (or that none can be).
        first = []
        reader = threading.Thread(target=lambda: first.append(self.proc.stdout.readline()))
        reader.start()
        reader.join(SERVER_TIMEOUT)
        state = first[0].decode(errors="replace").strip() if first else ""
        if state not in ("ready", "unprivileged"):
            raise AssertionError(f"the stall meter did not start: {state or 'no answer'}")
        self.measuring = state == "ready"
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            fields = line.decode(errors="replace").split()
            if len(fields) == 4 and fields[0] == "stall":
                with self._lock:
                    self._stalls.append(Stall(int(fields[1]), float(fields[2]),
                                              float(fields[3])))

    def stalls(self):
        with self._lock:
            return list(self._stalls)

    def stall_before(self, moment, reach=STALL_REACH):
        """A stall that began at most `reach` seconds before `moment` (time.monotonic()),
        or None."""
        return next((stall for stall in self.stalls()
                     if moment - reach <= stall.start <= moment), None)

    def seen(self):
        """The stalls seen so far, as a line."""
        if not self.measuring:
            return "not measured (no real-time priority for the meter)"
        return "; ".join(map(str, self.stalls())) or "none"

    def stop(self):
        stop(self.proc)
        if self._reader is not None:
            self._reader.join(SERVER_TIMEOUT)  # ends at the end of the meter's output
            self._reader = None
        if self.proc is not None and self.proc.stdout:
            self.proc.stdout.close()
        self.proc = None
