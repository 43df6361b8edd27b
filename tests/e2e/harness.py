"""Shared machinery for the end-to-end tests.

Each test file runs the real program against servers of its own: a private X display
(Xvfb), a private sound server (PulseAudio with a float32 null sink, recorded through its
monitor with parec) and xdotool for the pointer and keys. Every server, recorder and program
is a context manager that stops what it started when it is left, so a test that enters them
through unittest's enterContext / enterClassContext / enterModuleContext leaves nothing
running, however it ends.

Run as a script:
  harness.py close-request DISPLAY WINDOW
      sends a window the close request a window manager would send (a WM_DELETE_WINDOW
      client message). The tests run it in a process of its own because libX11 ends the
      whole process on a lost connection.
  harness.py with-servers [WIDTHxHEIGHT] [-- COMMAND ...]
      starts a display and a sound server like the tests do, runs COMMAND (default: $SHELL)
      with DISPLAY and the sound settings exported, then stops both.
"""

import array
import ctypes
import ctypes.util
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

TITLE = "RayLib realtime audio streaming"
WIDTH, HEIGHT = 1024, 500
RATE = 44100
BLOCK = 2048
SINK = "foldtone_e2e"
STARTED = b"Starting!\r\n"
DEVICE_CLOSED = b"INFO: AUDIO: Device closed successfully\n"  # the last line at exit

# Generous limits for liveness only; none of them is a speed goal.
SERVER_TIMEOUT = 20.0
START_TIMEOUT = 30.0
EXIT_TIMEOUT = 10.0

HERE = os.path.dirname(os.path.abspath(__file__))

# Variables that would point a child at the caller's display, sound server, session bus or
# driver: these names, and every name with one of these prefixes.
_FOREIGN = ("DISPLAY", "XAUTHORITY", "AUDIODEV", "DBUS_SESSION_BUS_ADDRESS", "SWAYSOCK",
            "I3SOCK")
_FOREIGN_PREFIXES = ("WAYLAND_", "XDG_", "PULSE_", "PIPEWIRE_", "WIREPLUMBER_", "ALSA_",
                     "JACK_", "SDL_")


def _foreign(name):
    return name in _FOREIGN or name.startswith(_FOREIGN_PREFIXES)


# The sound server the tests play to: "pulse" (PulseAudio) or "pipewire" (PipeWire through
# its PulseAudio service), chosen per test run by FOLDTONE_E2E_SOUND.
SOUND = os.environ.get("FOLDTONE_E2E_SOUND", "pulse")


def _restore_default_signals():
    # A process started in the background by a non-interactive shell inherits SIGINT (and
    # perhaps SIGTERM) ignored, and exec keeps an ignored signal ignored, so every child would
    # shrug off the signals the tests send. A handler of our own is reset to the default
    # action in each child; in this process it keeps ignoring them as before.
    for sig in (signal.SIGINT, signal.SIGTERM):
        if signal.getsignal(sig) == signal.SIG_IGN:
            signal.signal(sig, lambda *_: None)


_restore_default_signals()


def program_path():
    """The program under test: FOLDTONE_BIN, else build/foldtone under the repo root."""
    path = os.environ.get("FOLDTONE_BIN")
    if not path:
        root = os.environ.get("FOLDTONE_ROOT") or os.path.dirname(os.path.dirname(HERE))
        path = os.path.join(root, "build", "foldtone")
    if not os.access(path, os.X_OK):
        raise AssertionError(f"program not found or not executable: {path}")
    return path


def base_env(**extra):
    """This process's environment without display or sound settings, plus `extra`."""
    env = {k: v for k, v in os.environ.items() if not _foreign(k)}
    env["JACK_NO_START_SERVER"] = "1"  # never let a JACK client start a server of its own
    env.update(extra)
    return env


def run(argv, env=None, timeout=10.0, check=True):
    """Runs a short command to completion; output is returned as text."""
    try:
        done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=timeout, start_new_session=True)
    except subprocess.TimeoutExpired as e:
        raise AssertionError(f"{' '.join(argv)} did not finish within {timeout} s") from e
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed with status {done.returncode}:\n"
                             f"{done.stdout}{done.stderr}")
    return done


def _tied(argv, sig="TERM"):
    """`argv` run so that the kernel sends it `sig` if this process dies before stopping it
    (killed outright, say), so no server outlives the tests. setpriv execs the command, so
    the child keeps its process id."""
    if shutil.which("setpriv"):
        return ["setpriv", f"--pdeathsig={sig}", "--", *argv]
    return list(argv)


def _start(argv, env, log, **kw):
    # Every child leads a session (and so a process group) of its own, so it can be ended
    # with everything it started and without touching anything else.
    return subprocess.Popen(_tied(argv), env=env, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.STDOUT if log is not None else None,
                            start_new_session=True, **kw)


def _stop(proc, grace=5.0):
    """Ends a child's process group: SIGTERM, then SIGKILL after `grace` seconds."""
    if proc is None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, grace)):
        try:
            os.killpg(proc.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            proc.wait(timeout=wait)
            break
        except subprocess.TimeoutExpired:
            continue
    # Members of the group that outlived its leader.
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def poll_until(predicate, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def _tail(path, limit=4000):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return ""
    return data[-limit:].decode(errors="replace")


class _Started:
    """Started on entry and stopped on exit: also when starting fails half way, so nothing
    it started is left running."""

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()


# ---------------------------------------------------------------------------------------
# Display


class XServer(_Started):
    """Xvfb on a display number it picks itself, one screen of `width` x `height`."""

    def __init__(self, width=1920, height=1080):
        self.width, self.height = width, height
        self.proc = None
        self.display = None
        self.dir = None

    def _start(self):
        self.dir = tempfile.mkdtemp(prefix="foldtone-x-")
        self.log_path = os.path.join(self.dir, "xvfb.log")
        readable, writable = os.pipe()
        try:
            with open(self.log_path, "wb") as log:
                # -displayfd: the server takes the first free display number and writes it to
                # the pipe once it is listening. -noreset: without it the server resets when
                # its last client leaves, which undoes pointer moves of a short-lived xdotool.
                self.proc = _start(
                    ["Xvfb", "-displayfd", str(writable), "-noreset", "-nolisten", "tcp",
                     "-screen", "0", f"{self.width}x{self.height}x24"],
                    base_env(), log, pass_fds=(writable,))
            os.close(writable)
            writable = None
            number = b""
            deadline = time.monotonic() + SERVER_TIMEOUT
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready = select.select([readable], [], [], max(left, 0))[0] if left > 0 else []
                chunk = os.read(readable, 64) if ready else b""
                if not chunk:
                    raise AssertionError("Xvfb did not report a display number:\n"
                                         + _tail(self.log_path))
                number += chunk
        finally:
            os.close(readable)
            if writable is not None:
                os.close(writable)
        self.display = ":" + number.decode().strip()
        if not poll_until(lambda: run(["xdpyinfo"], self.env(), check=False).returncode == 0,
                           SERVER_TIMEOUT, 0.1):
            raise AssertionError(f"Xvfb on {self.display} does not answer:\n"
                                 + _tail(self.log_path))
        # The pointer starts in the middle of the screen, where the program's window will
        # open; keep it in a corner outside any window until a test moves it.
        self.move_pointer(0, 0)

    def stop(self):
        _stop(self.proc)
        if self.display and self.proc is not None:
            # A server that had to be killed leaves its lock and socket behind.
            n = self.display[1:]
            lock = f"/tmp/.X{n}-lock"
            try:
                with open(lock) as f:
                    owner = int(f.read().strip() or 0)
            except (OSError, ValueError):
                owner = 0
            if owner == self.proc.pid:
                for path in (lock, f"/tmp/.X11-unix/X{n}"):
                    try:
                        os.unlink(path)
                    except OSError:
                        pass
        self.proc = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def env(self):
        return base_env(DISPLAY=self.display)

    def xdotool(self, *args, timeout=10.0, check=True):
        return run(["xdotool", *map(str, args)], self.env(), timeout, check)

    def screen_size(self):
        out = run(["xdpyinfo"], self.env()).stdout
        m = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", out)
        return int(m.group(1)), int(m.group(2))

    def move_pointer(self, x, y):
        # The query chained after the move makes xdotool wait for the server to carry it out.
        out = self.xdotool("mousemove", x, y, "getmouselocation").stdout
        m = re.search(r"x:(-?\d+) y:(-?\d+)", out)
        if not m or (int(m.group(1)), int(m.group(2))) != (x, y):
            raise AssertionError(f"pointer did not reach ({x}, {y}): {out.strip()}")

    def move_pointer_over(self, wid, x, y):
        """Moves the pointer to (x, y) in a window's drawing area."""
        left, top = self.window_origin(wid)
        self.move_pointer(left + x, top + y)

    def pointer(self):
        out = self.xdotool("getmouselocation").stdout
        m = re.search(r"x:(-?\d+) y:(-?\d+)", out)
        return int(m.group(1)), int(m.group(2))

    def windows(self, name=None, pid=None):
        """Ids of viewable windows whose name matches `name` exactly and/or owned by `pid`."""
        args = ["search", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", pid]
        if name is not None:
            args += ["--name", "^" + re.escape(name) + "$"]
        out = self.xdotool(*args, check=False).stdout
        return [int(w) for w in out.split()]

    def wait_for_window(self, name=None, pid=None, timeout=START_TIMEOUT):
        """A window that xdotool finds viewable and that xwininfo then reports as viewable
        too: found once is not yet proof, the search and the query are separate requests."""

        def viewable():
            for wid in self.windows(name, pid):
                if self.window_info(wid, check=False).get("Map State") == "IsViewable":
                    return wid
            return None

        found = poll_until(viewable, timeout, 0.1)
        if not found:
            raise AssertionError(f"no viewable window (name={name!r}, pid={pid}) on "
                                 f"{self.display} within {timeout} s")
        return found

    def window_info(self, wid, check=True):
        """xwininfo's fields for a window, e.g. 'Width', 'Absolute upper-left X', 'Map State'
        (empty, with check=False, when the window cannot be queried)."""
        done = run(["xwininfo", "-id", str(wid)], self.env(), check=check)
        out = done.stdout if done.returncode == 0 else ""
        info = {}
        for line in out.splitlines():
            key, sep, value = line.strip().partition(": ")
            if sep:
                info[key] = value.strip()
        return info

    def window_origin(self, wid):
        """Screen position of the upper-left pixel of a window's drawing area."""
        info = self.window_info(wid)
        return int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])

    def window_property(self, wid, name):
        """xprop's text for one property, or None when the window does not have it."""
        out = run(["xprop", "-id", str(wid), "-notype", name], self.env()).stdout
        if not out.startswith(name):
            return None
        rest = out[len(name):]
        if rest.startswith(" = "):
            return rest[3:].strip()
        if rest.startswith(":") and "not found." not in rest and "no such atom" not in rest:
            return rest[1:].strip()
        return None

    def window_names(self, wid):
        """The window's WM_NAME and _NET_WM_NAME, decoded from xprop's quoting."""
        names = {}
        for prop in ("WM_NAME", "_NET_WM_NAME"):
            raw = self.window_property(wid, prop)
            names[prop] = None if raw is None else _unquote_xprop(raw)
        return names

    def press_key(self, wid, key):
        # Focus first and let the server confirm it, then type through XTEST, so the key
        # arrives as a real key press rather than a synthetic event.
        self.xdotool("windowfocus", "--sync", wid, "key", key)

    def send_close_request(self, wid):
        run([sys.executable, os.path.join(HERE, "harness.py"), "close-request", self.display,
             str(wid)], base_env())


def _unquote_xprop(raw):
    raw = raw.strip()
    if len(raw) >= 2 and raw[0] == raw[-1] == '"':
        return re.sub(r'\\(.)', r'\1', raw[1:-1])
    return raw


# ---------------------------------------------------------------------------------------
# Sound


def _make_sound_dirs(owner, prefix):
    """A private runtime directory, home and client configuration (no autospawn) for a
    sound server and its clients, in a new temporary folder owner.dir."""
    owner.dir = tempfile.mkdtemp(prefix=prefix)
    owner.runtime = os.path.join(owner.dir, "runtime")
    owner.home = os.path.join(owner.dir, "home")
    os.mkdir(owner.runtime, 0o700)
    os.mkdir(owner.home, 0o700)
    owner.client_conf = os.path.join(owner.dir, "client.conf")
    with open(owner.client_conf, "w") as f:
        f.write("autospawn = no\n")


class SoundServer(_Started):
    """A private PulseAudio whose default sink is a float32 44.1 kHz stereo null sink (or,
    with with_sink=False, a server that accepts clients but has no sink at all)."""

    def __init__(self, with_sink=True):
        self.proc = None
        self.dir = None
        self.with_sink = with_sink

    def _start(self):
        _make_sound_dirs(self, "foldtone-pulse-")
        self.server = "unix:" + os.path.join(self.runtime, "pulse", "native")
        self.log_path = os.path.join(self.dir, "pulse.log")
        self.sink = SINK
        self.monitor = SINK + ".monitor"
        self._launch()

    def _launch(self):
        # As root PulseAudio wants --system=false to run per user; -n skips the default
        # configuration, so only the native protocol and the null sink are loaded. Without
        # norewinds the sink rewinds to mix a new stream in early, and the start of that
        # stream is lost from a recording that has already received that stretch.
        argv = ["pulseaudio", "--system=false", "-n", "--daemonize=no", "--exit-idle-time=-1",
                "--realtime=no", "--high-priority=no", "--log-level=info",
                "--log-target=file:" + self.log_path,
                "-L", "module-native-protocol-unix"]
        if self.with_sink:
            argv += ["-L", f"module-null-sink sink_name={SINK} format=float32le rate={RATE} "
                           "channels=2 norewinds=1"]
        with open(os.path.join(self.dir, "pulse.out"), "ab") as out:
            self.proc = _start(argv, base_env(XDG_RUNTIME_DIR=self.runtime, HOME=self.home),
                               out)

        def answers():
            if self.proc.poll() is not None:
                raise AssertionError("pulseaudio exited with status "
                                     f"{self.proc.returncode}:\n{_tail(self.log_path)}")
            return self.pactl("info", check=False).returncode == 0

        if not poll_until(answers, SERVER_TIMEOUT, 0.1):
            raise AssertionError("pulseaudio does not answer:\n" + _tail(self.log_path))
        if not self.with_sink:
            return
        self.pactl("set-default-sink", SINK)
        info = self.pactl("info").stdout
        if f"Default Sink: {SINK}" not in info:
            raise AssertionError("null sink is not the default sink:\n" + info)

    def stop(self):
        _stop(self.proc)
        self.proc = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def kill(self):
        """Ends the server at once, as a crash would; its clients lose their connection."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def restart(self):
        """Kills the server and starts a new one at the same address."""
        self.kill()
        self._launch()

    def suspend_sink(self):
        """Suspends the null sink, as the server does when nothing plays; returns once the
        server reports it suspended. Its streams then get no requests for data."""
        self.pactl("suspend-sink", self.sink, 1)

        def suspended():
            sinks = json.loads(self.pactl("-f", "json", "list", "sinks").stdout or "[]")
            return any(s.get("name") == self.sink and s.get("state") == "SUSPENDED"
                       for s in sinks)

        if not poll_until(suspended, SERVER_TIMEOUT):
            raise AssertionError(f"sink {self.sink} did not become suspended")

    def env(self):
        """What a client (the program, parec, pactl) needs to reach this server only."""
        return {"XDG_RUNTIME_DIR": self.runtime, "PULSE_SERVER": self.server,
                "PULSE_CLIENTCONFIG": self.client_conf, "HOME": self.home}

    def pactl(self, *args, check=True, timeout=10.0):
        return run(["pactl", *map(str, args)], base_env(**self.env()), timeout, check)

    def plays(self, program):
        """True while `program` runs and its one stream plays on this server."""
        streams = self.sink_inputs(program.pid)
        return program.running() and len(streams) == 1 and not streams[0]["corked"]

    def wait_until_playing(self, program):
        """Waits until `program`'s one stream plays on this server."""
        if not poll_until(lambda: self.plays(program), START_TIMEOUT):
            raise AssertionError("the program's stream never played" + program.describe())

    def sink_inputs(self, pid=None):
        """The server's playback streams (pactl's JSON), only those of `pid` if given."""
        streams = json.loads(self.pactl("-f", "json", "list", "sink-inputs").stdout or "[]")
        if pid is not None:
            streams = [s for s in streams
                       if s.get("properties", {}).get("application.process.id") == str(pid)]
        return streams


def sound_server(with_sink=True):
    """A private sound server of the kind SOUND names, not yet started."""
    if SOUND == "pipewire":
        import pipewire_server
        return pipewire_server.PipeWireServer(with_sink)
    if SOUND != "pulse":
        raise AssertionError(f"FOLDTONE_E2E_SOUND is {SOUND!r}, not 'pulse' or 'pipewire'")
    return SoundServer(with_sink)


class NoSound:
    """Settings under which no sound server or ALSA device can be reached: an empty runtime
    directory, a server address where nothing listens, and an ALSA configuration that
    defines no device at all."""

    def __enter__(self):
        _make_sound_dirs(self, "foldtone-nosound-")
        self.alsa_conf = os.path.join(self.dir, "alsa.conf")
        open(self.alsa_conf, "w").close()
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)

    def env(self):
        return {"XDG_RUNTIME_DIR": self.runtime, "HOME": self.home,
                "PULSE_SERVER": "unix:" + os.path.join(self.runtime, "nothing-listens-here"),
                "PULSE_CLIENTCONFIG": self.client_conf, "ALSA_CONFIG_PATH": self.alsa_conf}


def _float_frames(data, channels=2):
    samples = array.array("f")
    samples.frombytes(data[:len(data) - len(data) % (4 * channels)])
    if sys.byteorder == "big":
        samples.byteswap()
    return tuple(samples[c::channels] for c in range(channels))


class Capture(_Started):
    """Records the null sink's monitor to a file, float32 stereo at 44.1 kHz, as parec
    receives it (sample for sample what the sink mixed)."""

    def __init__(self, sound, path):
        self.sound, self.path = sound, path
        self.proc = None

    def _start(self):
        self.started_at = time.monotonic()
        with open(self.path, "wb") as out, open(self.path + ".log", "wb") as log:
            # A short latency makes the recorder hand data over as it comes, so the
            # file's length tells how far the recording has got. The sink does not
            # rewind (norewinds=1), so what has been handed over is never mixed again.
            self.proc = subprocess.Popen(_tied(
                ["parec", f"--device={self.sound.monitor}", "--format=float32le",
                 f"--rate={RATE}", "--channels=2", "--raw", "--latency-msec=20"]),
                env=base_env(**self.sound.env()), stdin=subprocess.DEVNULL, stdout=out,
                stderr=log, start_new_session=True)
        if not poll_until(lambda: self.frames_so_far() > 0 or self.proc.poll() is not None,
                           SERVER_TIMEOUT) or self.proc.poll() is not None:
            raise AssertionError("parec records nothing:\n" + _tail(self.path + ".log"))

    def frames_so_far(self):
        try:
            return os.path.getsize(self.path) // 8
        except OSError:
            return 0

    def stop(self):
        _stop(self.proc)
        self.proc = None

    # The null sink mixes ahead of the clock by up to its latency, 2 s at most.
    MIX_AHEAD = 2.0

    def wait_until_recorded_after(self, moment, seconds, timeout=START_TIMEOUT, alive=None):
        """Waits until the recording holds at least `seconds` of sound mixed after `moment`
        (a time.monotonic() value): the sink cannot have mixed more than the time since the
        recorder started, plus MIX_AHEAD, by then. `alive`, if given, is checked meanwhile
        and must stay true."""
        need = int((moment - self.started_at + self.MIX_AHEAD + seconds) * RATE)

        def done():
            if alive is not None and not alive():
                raise AssertionError("stopped being alive while recording")
            return self.frames_so_far() >= need

        if not poll_until(done, timeout):
            raise AssertionError(f"recording holds {self.frames_so_far()} frames, not {need},"
                                 f" after {timeout} s")
        return need - int(seconds * RATE)

    def wait_for_sound(self, start=0, timeout=START_TIMEOUT):
        """Waits until a sample that is not 0.0 has been recorded at or after frame `start`;
        returns its frame index."""

        def sounding():
            left, right = self.frames(start)
            for i, (a, b) in enumerate(zip(left, right)):
                if a != 0.0 or b != 0.0:
                    return start + i + 1  # + 1: frame 0 must count as found
            return None

        found = poll_until(sounding, timeout)
        if not found:
            raise AssertionError(f"no sound recorded from frame {start} on within {timeout} s")
        return found - 1

    def frames(self, start=0):
        """(left, right) sample arrays from frame `start` on."""
        with open(self.path, "rb") as f:
            f.seek(start * 8)
            return _float_frames(f.read())


class PulseEvents(_Started):
    """The sound server's event stream (pactl subscribe), collected as lines."""

    def __init__(self, sound):
        self.sound = sound
        self.proc = None
        self._lines = []
        self._cond = threading.Condition()

    def _start(self):
        self.proc = subprocess.Popen(_tied(["pactl", "subscribe"]),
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
        _stop(self.proc)
        if self.proc is not None and self.proc.stdout:
            self.proc.stdout.close()
        self.proc = None


# ---------------------------------------------------------------------------------------
# The program


class Program(_Started):
    """The program under test in a process group of its own. Standard output is a
    terminal (a pty in raw mode, so bytes pass unchanged and the C library line-buffers it
    as it would for a person); standard error goes to a file."""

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
                self.proc = subprocess.Popen(_tied(self.argv, "KILL"), env=self.env,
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

    def stderr(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read()
        except OSError:
            return b""

    def running(self):
        return self.proc.poll() is None

    def describe(self):
        status = self.proc.poll() if self.proc else None
        return (f"\n  status: {'running' if status is None else status}"
                f"\n  stdout: {self.stdout()!r}\n  stderr: {self.stderr()[-2000:]!r}")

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
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        self._reader.join(timeout=5)
        return status

    def signal(self, sig):
        self.proc.send_signal(sig)

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.proc is not None:
            self.proc.wait()
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)  # anything it left in its group
            except (ProcessLookupError, PermissionError):
                pass
            self._reader.join(timeout=5)
        if self._master is not None:
            os.close(self._master)
            self._master = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None


def started_program(test, x, sound):
    """Starts the program on `x` with `sound` for one test (stopped by the test's cleanup),
    waits for its start line and its window; returns (program, window id)."""
    program = test.enterContext(Program(program_env(x, sound)))
    program.wait_for_output(STARTED)
    return program, x.wait_for_window(pid=program.pid)


def program_env(x=None, sound=None):
    """Environment for the program: the display of `x` (none if None) and the sound
    settings of `sound` (a SoundServer or NoSound)."""
    env = base_env()
    if x is not None:
        env["DISPLAY"] = x.display
    if sound is not None:
        env.update(sound.env())
    return env


# ---------------------------------------------------------------------------------------
# Close request through libX11 (run as a separate process, see the module's doc)


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _close_request(display_name, wid):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    errors = []
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    handler = handler_type(lambda _d, _e: errors.append(1) or 0)
    x11.XSetErrorHandler(handler)

    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        sys.exit(f"cannot open display {display_name}")
    event = _XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = wid
    event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    sent = x11.XSendEvent(dpy, wid, 0, 0, ctypes.byref(event))  # no event mask: to the owner
    x11.XSync(dpy, 0)
    x11.XCloseDisplay(dpy)
    if not sent or errors:
        sys.exit(f"close request to window {wid:#x} failed")


def _with_servers(args):
    width, height = 1920, 1080
    if args and args[0] != "--":
        width, height = map(int, args.pop(0).split("x"))
    if args and args[0] == "--":
        args.pop(0)
    command = args or [os.environ.get("SHELL", "/bin/sh")]
    # Ctrl-C is for the command; this process only waits for it and then cleans up.
    signal.signal(signal.SIGINT, lambda *_: None)
    with XServer(width, height) as x, sound_server() as sound:
        env = program_env(x, sound)
        env["FOLDTONE_E2E_MONITOR"] = sound.monitor
        print(f"display {x.display}, sound server {sound.server}, monitor {sound.monitor}",
              file=sys.stderr)
        return subprocess.call(command, env=env)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "close-request":
        _close_request(sys.argv[2], int(sys.argv[3], 0))
    elif len(sys.argv) >= 2 and sys.argv[1] == "with-servers":
        sys.exit(_with_servers(sys.argv[2:]))
    else:
        sys.exit("usage: harness.py close-request DISPLAY WINDOW\n"
                 "       harness.py with-servers [WIDTHxHEIGHT] [-- COMMAND ...]")
