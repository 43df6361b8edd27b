"""Xvfb as a Display: a private X server on a display number it picks itself, driven with
xdotool (pointer and keys through XTEST), read back with xwininfo and ImageMagick's import;
the screen's size, the window's properties and the close request go through an X
connection of this process's own (python3-xlib)."""

import contextlib
import os
import re
import subprocess
import tempfile

import Xlib.display
from Xlib import X, Xatom, Xutil, error
from Xlib.protocol import event

from .display import Display
from .procs import (SERVER_TIMEOUT, START_TIMEOUT, base_env, poll_until, read_line_from_fd,
                    run, start, stop, tail)


class XvfbDisplay(Display):
    """Xvfb with one screen of `width` x `height`; the pointer waits in the top left corner
    until a test moves it. `monitors` splits the screen into RandR monitors, as set_monitors
    does."""

    NAME = "xvfb"

    def __init__(self, width=1920, height=1080, scale=1, monitors=()):
        self.width, self.height, self.scale = width, height, scale
        self.monitors = monitors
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
                self.proc = start(
                    ["Xvfb", "-displayfd", str(writable), "-noreset", "-nolisten", "tcp",
                     "-screen", "0", f"{self.width}x{self.height}x24"],
                    base_env(), log, pass_fds=(writable,))
            os.close(writable)
            writable = None
            number = read_line_from_fd(readable, "Xvfb did not report a display number",
                                       self.log_path)
        finally:
            os.close(readable)
            if writable is not None:
                os.close(writable)
        self.display = ":" + number
        if not poll_until(self._answers, SERVER_TIMEOUT, 0.1):
            raise AssertionError(f"Xvfb on {self.display} does not answer:\n"
                                 + tail(self.log_path))
        # The pointer starts in the middle of the screen, where the program's window will
        # open; keep it in a corner outside any window until a test moves it.
        self.move_pointer(0, 0)
        if self.monitors:
            self.set_monitors(self.monitors)

    def set_monitors(self, monitors):
        """Describes the screen as these RandR monitors instead: (name, x, y, width,
        height, primary) each, in pixels, the first on the screen's one output. Returns once
        the server lists them."""
        for name in self.listed_monitors():
            if name != "screen":  # the output's own, which a monitor on it replaces
                self._tool(["xrandr", "--delmonitor", name])
        for i, (name, x, y, width, height, primary) in enumerate(monitors):
            mm = lambda pixels: round(pixels * 25.4 / 96)  # at 96 dpi
            self._tool(["xrandr", "--setmonitor", ("*" if primary else "") + name,
                        f"{width}/{mm(width)}x{height}/{mm(height)}+{x}+{y}",
                        "screen" if i == 0 else "none"])
        listed = self.listed_monitors()
        if sorted(listed) != sorted(m[0] for m in monitors):
            raise AssertionError(f"the server lists the monitors {listed}, not {monitors}")

    def listed_monitors(self):
        """The names of the monitors the server lists."""
        out = self._tool(["xrandr", "--listmonitors"]).stdout
        return re.findall(r"^\s*\d+: [+*]*(\S+)", out, re.M)

    def stop(self):
        stop(self.proc)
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
        self.remove_dir()

    def env(self):
        return {"DISPLAY": self.display}

    @contextlib.contextmanager
    def _connection(self):
        """A connection of this process's own to the server, closed when left. Unlike
        libX11, python3-xlib raises on a lost connection instead of ending the process."""
        conn = Xlib.display.Display(self.display)
        try:
            yield conn
        finally:
            conn.close()

    def _answers(self):
        try:
            with self._connection() as conn:
                conn.sync()
            return True
        except (error.DisplayError, error.ConnectionClosedError):
            return False

    def _tool(self, argv, timeout=10.0, check=True):
        return run(argv, base_env(**self.env()), timeout, check)

    def xdotool(self, *args, timeout=10.0, check=True):
        return self._tool(["xdotool", *map(str, args)], timeout, check)

    def screen_size(self):
        with self._connection() as conn:
            screen = conn.screen()
            return screen.width_in_pixels, screen.height_in_pixels

    def move_pointer(self, x, y):
        # The query chained after the move makes xdotool wait for the server to carry it out.
        out = self.xdotool("mousemove", x, y, "getmouselocation").stdout
        m = re.search(r"x:(-?\d+) y:(-?\d+)", out)
        if not m or (int(m.group(1)), int(m.group(2))) != (x, y):
            raise AssertionError(f"pointer did not reach ({x}, {y}): {out.strip()}")

    def pointer(self):
        out = self.xdotool("getmouselocation").stdout
        m = re.search(r"x:(-?\d+) y:(-?\d+)", out)
        return int(m.group(1)), int(m.group(2))

    def button(self, pressed):
        # As with a move, the query after it waits for the server.
        self.xdotool("mousedown" if pressed else "mouseup", 1, "getmouselocation")

    def windows(self, name=None, pid=None):
        """Ids of viewable windows whose name matches `name` exactly and/or owned by `pid`."""
        args = ["search", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", pid]
        if name is not None:
            args += ["--name", "^" + re.escape(name) + "$"]
        out = self.xdotool(*args, check=False).stdout
        return [int(w) for w in out.split()]

    def windows_named(self, name):
        return self.windows(name=name)

    def window(self, program, timeout=START_TIMEOUT):
        """A window of the program that xdotool finds viewable and that xwininfo then
        reports as viewable too: found once is not yet proof, the search and the query are
        separate requests."""

        def viewable():
            for wid in self.windows(pid=program.pid):
                if self.window_info(wid, check=False).get("Map State") == "IsViewable":
                    return wid
            return None

        found = poll_until(viewable, timeout, 0.1)
        if not found:
            raise AssertionError(f"no viewable window of process {program.pid} on "
                                 f"{self.display} within {timeout} s" + program.describe())
        return found

    def window_info(self, wid, check=True):
        """xwininfo's fields for a window, e.g. 'Width', 'Absolute upper-left X', 'Map State'
        (empty, with check=False, when the window cannot be queried)."""
        done = self._tool(["xwininfo", "-id", str(wid)], check=check)
        out = done.stdout if done.returncode == 0 else ""
        info = {}
        for line in out.splitlines():
            key, sep, value = line.strip().partition(": ")
            if sep:
                info[key] = value.strip()
        return info

    def window_origin(self, window):
        info = self.window_info(window)
        return int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])

    def window_size(self, window):
        info = self.window_info(window)
        return int(info["Width"]), int(info["Height"])

    def captions(self, window):
        """The window's WM_NAME and _NET_WM_NAME, those it has, as text."""
        names = []
        with self._connection() as conn:
            win = conn.create_resource_object("window", window)
            for prop in (Xatom.WM_NAME, conn.intern_atom("_NET_WM_NAME")):
                text = win.get_full_text_property(prop)
                if text is not None:
                    # STRING and UTF8_STRING come decoded; COMPOUND_TEXT starts in Latin-1.
                    names.append(text if isinstance(text, str) else text.decode("latin-1"))
        return names

    def fixed_size(self, window):
        with self._connection() as conn:
            hints = conn.create_resource_object("window", window).get_wm_normal_hints()
        both = Xutil.PMinSize | Xutil.PMaxSize
        if hints is None or hints.flags & both != both:
            return None
        low, high = (hints.min_width, hints.min_height), (hints.max_width, hints.max_height)
        return low if low == high else None

    def press_key(self, window, key):
        # Focus first and let the server confirm it, then type through XTEST, so the key
        # arrives as a real key press rather than a synthetic event.
        self.xdotool("windowfocus", "--sync", window, "key", key)

    def send_close_request(self, window):
        """What a window manager does on the close button: a WM_DELETE_WINDOW message to a
        window that takes one, and to any other the end of its client (XKillClient)."""
        with self._connection() as conn:
            win = conn.create_resource_object("window", window)
            delete = conn.intern_atom("WM_DELETE_WINDOW")
            if delete not in win.get_wm_protocols():
                win.kill_client()
                conn.sync()
                return
            message = event.ClientMessage(
                window=win, client_type=conn.intern_atom("WM_PROTOCOLS"),
                data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            failed = error.CatchError()
            # No event mask: the event goes to the window's owner alone.
            win.send_event(message, event_mask=0, propagate=False, onerror=failed)
            conn.sync()
        if failed.get_error():
            raise AssertionError(f"close request to window {window:#x} failed: "
                                 f"{failed.get_error()}")

    def screenshot(self, window):
        """The window's contents as the X server holds them (the last frame presented);
        the pointer's image is not part of them."""
        done = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"],
                              env=base_env(**self.env()), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30, start_new_session=True)
        if done.returncode != 0:
            raise AssertionError(f"import failed with status {done.returncode}: "
                                 f"{done.stderr.decode(errors='replace')}")
        return done.stdout

