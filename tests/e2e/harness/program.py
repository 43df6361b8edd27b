"""The program under test: what it is known to show and write, where its binary is, the
environment it runs in (the scrubbed base plus a display's and a sound server's own
variables), and a runner that gives it a terminal for standard output."""

import glob
import json
import os
import signal
import subprocess
import tempfile
import threading
import tty

from .procs import (EXIT_TIMEOUT, START_TIMEOUT, Started, base_env, status, stop, tied,
                    wait_status)

E2E = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))  # tests/e2e


def root():
    """The repository: FOLDTONE_ROOT, else two folders above tests/e2e."""
    return os.environ.get("FOLDTONE_ROOT") or os.path.dirname(os.path.dirname(E2E))


def _constants():
    """The program's fixed values as its build read them from src/app/constants.h:
    FOLDTONE_CONSTANTS, else generated/constants.json beside the program under test."""
    path = os.environ.get("FOLDTONE_CONSTANTS") or os.path.join(
        os.path.dirname(program_path()), "generated", "constants.json")
    with open(path) as f:
        return json.load(f)


STARTED = b"Starting!\r\n"
DEVICE_CLOSED = b"INFO: AUDIO: Device closed successfully\n"  # the last line at exit
# Written when the sound server has gone and the device with it.
STOPPED = b"foldtone: the audio device stopped"
# While opening the audio device keeps it waiting on a sound server that does not answer.
WAITING = b"foldtone: the sound server does not answer yet; waiting for it\r\n"


# What the GL driver writes to standard error when the program's GL context opens on a
# machine with no GPU (Mesa 26's EGL on a compositor: no render node, and no Vulkan driver
# for its zink fallback), whole lines. libEGL ends its warnings with a line end of their own,
# so an empty line may follow one. They are not the program's: where there is no GPU the
# tests read standard error without them; any other line stays.
GL_DRIVER_LINES = (
    b"libEGL warning: failed to get driver name for fd -1",
    b"libEGL warning: MESA-LOADER: failed to retrieve device information",
    b"MESA: error: ZINK: vkCreateInstance failed (VK_ERROR_INCOMPATIBLE_DRIVER)",
    b"libEGL warning: egl: failed to create dri2 screen",
)
NO_GPU = not glob.glob("/dev/dri/renderD*")


def own_stderr(raw, no_gpu=NO_GPU):
    """Standard error `raw` less the GL driver's lines (GL_DRIVER_LINES), each with the
    empty line right after it, where `no_gpu`."""
    if not no_gpu:
        return raw
    kept, after_driver = [], False
    for line in raw.splitlines(keepends=True):
        text = line.rstrip(b"\n")
        if text in GL_DRIVER_LINES or (after_driver and line == b"\n"):
            after_driver = text in GL_DRIVER_LINES
            continue
        after_driver = False
        kept.append(line)
    return b"".join(kept)


def built_tool(variable, name, what):
    """A program of the build: the one the environment variable `variable` names, else
    build/`name` under the repo root; `what` names it in the error."""
    path = os.environ.get(variable) or os.path.join(root(), "build", name)
    if not os.access(path, os.X_OK):
        raise AssertionError(f"{what} not found or not executable: {path}")
    return path


def program_path():
    """The program under test: FOLDTONE_BIN, else build/foldtone under the repo root."""
    return built_tool("FOLDTONE_BIN", "foldtone", "program")


_CONSTANTS = _constants()
TITLE = _CONSTANTS["WindowCaption"]
WIDTH, HEIGHT = _CONSTANTS["WindowWidth"], _CONSTANTS["WindowHeight"]
RATE = _CONSTANTS["SampleRate"]
BLOCK = _CONSTANTS["BlockFrames"]


def program_env(display=None, sound=None):
    """Environment for the program: the scrubbed base, the variables of `display` (none if
    None: no display at all) and those of `sound` (a sound server or NoSound)."""
    env = base_env()
    for service in (display, sound):
        if service is not None:
            env.update(service.env())
    return env


class Program(Started):
    """The program under test in a process group of its own. Standard output is a
    terminal (a pty in raw mode, so bytes pass unchanged and the C library line-buffers it
    as it would for a person); standard error goes to a file (stderr() reads the program's
    own lines, raw_stderr() all)."""

    def __init__(self, env, args=(), binary=None):
        self.argv = [binary or program_path(), *args]
        self.env = env
        self.proc = None
        self._out = bytearray()
        self._eof = False
        self._cond = threading.Condition()
        self._master = None
        self.dir = None

    def _start(self):
        self.dir = tempfile.mkdtemp(prefix="foldtone-run-")
        self.stderr_path = os.path.join(self.dir, "stderr")
        master, slave = os.openpty()
        self._master = master
        try:
            tty.setraw(slave)
            with open(self.stderr_path, "wb") as err:
                self.proc = subprocess.Popen(tied(self.argv, "KILL"), env=self.env,
                                             cwd=self.dir, stdin=subprocess.DEVNULL,
                                             stdout=slave, stderr=err, start_new_session=True)
        finally:
            os.close(slave)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self._master, 65536)
            except OSError:  # EIO once the program's end of the terminal is closed
                chunk = b""
            with self._cond:
                if not chunk:
                    self._eof = True
                    self._cond.notify_all()
                    return
                self._out += chunk
                self._cond.notify_all()

    @property
    def pid(self):
        return self.proc.pid

    def stdout(self):
        with self._cond:
            return bytes(self._out)

    def raw_stderr(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read()
        except OSError:
            return b""

    def stderr(self):
        """Its standard error, less the GL driver's lines where the machine has no GPU."""
        return own_stderr(self.raw_stderr())

    def running(self):
        return status(self.proc) is None

    def describe(self):
        ended = status(self.proc) if self.proc else None
        return (f"\n  status: {'running' if ended is None else ended}"
                f"\n  stdout: {self.stdout()!r}\n  stderr: {self.raw_stderr()[-2000:]!r}")

    def wait_for_output(self, needle=STARTED, timeout=START_TIMEOUT):
        """Waits until standard output contains `needle`; returns where it starts."""
        with self._cond:
            self._cond.wait_for(lambda: needle in self._out or self._eof, timeout)
            found = self._out.find(needle)
        if found < 0:
            raise AssertionError(f"{needle!r} not on standard output within {timeout} s"
                                 + self.describe())
        return found

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        """Waits for the program to end; returns its status (negative: killed by a signal),
        or None if it still runs after `timeout` seconds. Output is complete afterwards."""
        ended = wait_status(self.proc, timeout)
        if ended is not None:
            self._reader.join(timeout=5)
        return ended

    def signal(self, sig):
        if status(self.proc) is None:  # unreaped, so its id is still its own
            os.kill(self.proc.pid, sig)

    def stop(self):
        if self.proc is not None:
            stop(self.proc, first=signal.SIGKILL)
            self._reader.join(timeout=5)
        if self._master is not None:
            os.close(self._master)
            self._master = None
        self.remove_dir()


def point_where_window_opens(display, x, y):
    """Moves the pointer to where (x, y) of the window's drawing area will be: the window
    opens centred on the screen (an X display without a window manager), so the program
    sees the pointer there from its first block."""
    width, height = display.screen_size()
    display.move_pointer((width - WIDTH) // 2 + x, (height - HEIGHT) // 2 + y)


def started_program(enter, display, sound):
    """Starts the program on `display` with `sound`, entered by `enter` (a test's or a test
    class's enterContext, which stops it), waits for its start line and its window; returns
    (program, window)."""
    display.before_window()
    program = enter(Program(program_env(display, sound)))
    program.wait_for_output(STARTED)
    return program, display.window(program)
