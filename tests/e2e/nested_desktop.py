"""Wayland desktops for the end-to-end tests that run as a window on a private X display:
GNOME's compositor (mutter), KDE's (kwin) and weston, each with its X11 backend on a
private Xvfb whose one screen is exactly the compositor's one output, with a runtime
directory (and, where the compositor wants one, a D-Bus session bus) of its own. Keys and
pointer moves go in through the X server (xdotool's XTEST), so the compositor takes them as
from an input seat of its own and passes them to its focused window; pictures are taken of
the X screen (ImageMagick's import), which holds what the compositor draws: title bars,
the pointer's image and all.

None of these compositors tells another client where a window is or what it is called, so
the program's drawing area is found in a picture by the flat trace it draws while the
pointer is away: a white row exactly as wide as the drawing area, at half its height, and a
white column at its left edge from the top down to that row.

Also weston's headless backend alone, which offers no input seat at all."""

import os
import shutil
import socket
import struct
import subprocess
import tempfile

import harness
import wayland_display
from harness import SERVER_TIMEOUT, START_TIMEOUT, _tail, poll_until, run

WHITE = b"\xff\xff\xff"
MIDDLE = harness.HEIGHT // 2  # the row of the flat trace, from the top of the drawing area


def globals_of(path):
    """The interfaces a Wayland display at socket `path` announces (one registry round trip
    on a connection of its own), or None if it does not answer."""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            sock.settimeout(SERVER_TIMEOUT)
            sock.connect(path)
            # wl_display.get_registry(new id 2), then wl_display.sync(new id 3).
            sock.sendall(struct.pack("=III", 1, 12 << 16 | 1, 2)
                         + struct.pack("=III", 1, 12 << 16 | 0, 3))
            found, buffer = set(), b""
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    return None
                buffer += chunk
                while len(buffer) >= 8:
                    obj, word = struct.unpack_from("=II", buffer)
                    size = word >> 16
                    if len(buffer) < size:
                        break
                    payload, buffer = buffer[8:size], buffer[size:]
                    if obj == 2 and word & 0xFFFF == 0:  # wl_registry.global(name, interface, version)
                        length, = struct.unpack_from("=I", payload, 4)
                        found.add(payload[8:8 + length - 1].decode(errors="replace"))
                    elif obj == 3:  # wl_callback.done
                        return found
    except OSError:
        return None


def find_flat_trace(ppm):
    """(left, top, width, height) of a drawing area showing the flat trace in a binary PPM
    of a whole screen, or None: a run of white pixels exactly harness.WIDTH long on one row,
    with the column at its left end white on each of the MIDDLE - 1 rows above it and not
    on the row above those (the drawing area's top row may be lit at that column)."""
    header, raw = _split_ppm(ppm)
    width, height = header
    stride = width * 3
    run_bytes = WHITE * harness.WIDTH
    at = raw.find(run_bytes)
    while at >= 0:
        row, column = divmod(at, stride)
        if column % 3 == 0:
            column //= 3
            end = column + harness.WIDTH

            def white(c, r):
                return 0 <= r < height and raw[r * stride + 3 * c:r * stride + 3 * c + 3] == WHITE

            if (end <= width and (column == 0 or not white(column - 1, row))
                    and (end == width or not white(end, row))
                    and all(white(column, r) for r in range(row - MIDDLE + 1, row))
                    and not white(column, row - MIDDLE - 1) and row - MIDDLE >= 0):
                # The column is lit from the top edge's next row down to the trace's row,
                # so the trace lies MIDDLE rows below the top: the area is twice that high.
                return column, row - MIDDLE, end - column, 2 * MIDDLE
        at = raw.find(run_bytes, at + 1)
    return None


def _split_ppm(ppm):
    fields, at = [], 0
    while len(fields) < 4:
        while ppm[at:at + 1].isspace():
            at += 1
        start = at
        while not ppm[at:at + 1].isspace():
            at += 1
        fields.append(ppm[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError(f"not an 8-bit binary PPM: {ppm[:20]!r}")
    width, height = int(fields[1]), int(fields[2])
    raw = ppm[at + 1:]
    if len(raw) != width * height * 3:
        raise AssertionError(f"a {width}x{height} PPM holds {len(raw)} bytes of pixels")
    return (width, height), raw


def crop_ppm(ppm, x, y, width, height):
    (full_width, full_height), raw = _split_ppm(ppm)
    if x < 0 or y < 0 or x + width > full_width or y + height > full_height:
        raise AssertionError(f"{width}x{height}+{x}+{y} is off the {full_width}x{full_height} "
                             "screen")
    stride = full_width * 3
    rows = [raw[r * stride + 3 * x:r * stride + 3 * (x + width)] for r in range(y, y + height)]
    return b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows)


class PictureDesktop(harness._Started):
    """What the desktops that tell nothing about their windows share: the drawing area of
    a program's window is found in a picture of the whole output, and the pointer is moved
    into it from its place at rest (`rest`, on no window). Subclasses give _picture(),
    move_pointer(x, y) and pointer() in output pixels."""

    rest = (0, 0)

    def __init__(self):
        self.origins = {}

    def screenshot(self, x, y, width, height):
        """The screen's pixels in the given rectangle, as a binary PPM."""
        return crop_ppm(self._picture(), x, y, width, height)

    def wait_for_window(self, pid, timeout=START_TIMEOUT):
        """(left, top, width, height) of the drawing area of process `pid`'s window, found
        by its flat trace with the pointer at rest (and put back where it was after)."""
        if pid in self.origins:
            return self.origins[pid]
        where = self.pointer()
        self.move_pointer(*self.rest)
        try:
            found = poll_until(lambda: find_flat_trace(self._picture()), timeout, 0.1)
        finally:
            self.move_pointer(*where)
        if not found:
            raise AssertionError(f"no drawing area with a flat trace on {self.NAME} within "
                                 f"{timeout} s")
        self.origins[pid] = found
        return found

    def window_origin(self, pid):
        left, top, _, _ = self.wait_for_window(pid)
        return left, top

    def move_pointer_over(self, pid, x, y):
        """Moves the pointer to (x, y) in the drawing area of process `pid`'s window, by way
        of its place at rest, so that the window learns the position from the pointer's
        entering it. mutter's X11 backend passes on the first motion after an enter late,
        after later ones, or not at all; entering is told at once and in order."""
        left, top = self.window_origin(pid)
        if self.pointer() != self.rest:
            self.move_pointer(*self.rest)
        self.move_pointer(left + x, top + y)

    def title_bar(self, pid, rows=20):
        """The `rows` rows of pixels right above the drawing area, as wide as it (a binary
        PPM), or None where the drawing area starts less than that far from the top."""
        left, top, width, _ = self.wait_for_window(pid)
        if top < rows:
            return None
        return self.screenshot(left, top - rows, width, rows)


class NestedDesktop(PictureDesktop):
    """A compositor as a window on a private Xvfb of `width` x `height`; subclasses give
    its command line. The pointer waits in the top left corner, where none of these
    compositors puts a window, until a test moves it. (weston's X11 backend takes the
    pointer's first position on its window as its own starting point, (0, 0), and is off by
    as much everywhere after, so the pointer must start there.)"""

    NAME = None
    BUS = False  # whether it needs a D-Bus session bus

    def __init__(self, width=1920, height=1080):
        super().__init__()
        self.width, self.height = width, height
        self.x = None
        self.proc = None
        self.bus = None
        self.dir = None

    def command(self, socket_name):
        """(argv, extra environment) that start the compositor on self.x.display, listening
        on `socket_name` in its runtime directory."""
        raise NotImplementedError

    def _start(self):
        self.dir = tempfile.mkdtemp(prefix=f"foldtone-{self.NAME}-")
        self.runtime = os.path.join(self.dir, "runtime")
        self.home = os.path.join(self.dir, "home")
        for path in (self.runtime, self.home):
            os.mkdir(path, 0o700)
        self.x = harness.XServer(self.width, self.height).__enter__()
        env = harness.base_env(DISPLAY=self.x.display, XDG_RUNTIME_DIR=self.runtime,
                               HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        if self.BUS:
            env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus(env)
        argv, extra = self.command("wayland-foldtone")
        env.update(extra)
        self.log_path = os.path.join(self.dir, f"{self.NAME}.log")
        with open(self.log_path, "wb") as log:
            self.proc = harness._start(argv, env, log)
        self.socket = os.path.join(self.runtime, "wayland-foldtone")

        # Ready once its Wayland socket answers with a seat and a shell, and its output's
        # window is on the X screen.
        def ready():
            if self.proc.poll() is not None:
                raise AssertionError(f"{self.NAME} exited with status {self.proc.returncode}:\n"
                                     + _tail(self.log_path))
            offered = globals_of(self.socket) if os.path.exists(self.socket) else None
            return (offered is not None and {"wl_seat", "xdg_wm_base"} <= offered
                    and self._output_window())

        if not poll_until(ready, SERVER_TIMEOUT, 0.1):
            raise AssertionError(f"{self.NAME} did not come up on {self.x.display}:\n"
                                 + _tail(self.log_path))
        self.move_pointer(*self.rest)

    def _output_window(self):
        """Whether a window covering the whole X screen is mapped: the output's."""
        out = run(["xwininfo", "-root", "-children"], self.x.env(), check=False).stdout
        for line in out.splitlines():
            fields = line.split()
            if fields and fields[0].startswith("0x") and f"{self.width}x{self.height}+0+0" in fields:
                if self.x.window_info(int(fields[0], 16), check=False).get("Map State") == "IsViewable":
                    return True
        return False

    def _start_bus(self, env):
        readable, writable = os.pipe()
        try:
            self.bus = harness._start(["dbus-daemon", "--session", "--nofork",
                                       f"--print-address={writable}"], env,
                                      subprocess.DEVNULL, pass_fds=(writable,))
            os.close(writable)
            writable = None
            with os.fdopen(readable, "rb") as pipe:
                readable = None
                address = pipe.readline().decode().strip()  # written once it listens
        finally:
            for fd in (readable, writable):
                if fd is not None:
                    os.close(fd)
        if not address:
            raise AssertionError("the session bus did not report its address")
        return address

    def stop(self):
        harness._stop(self.proc)
        self.proc = None
        harness._stop(self.bus)
        self.bus = None
        if self.x is not None:
            self.x.stop()
            self.x = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def env(self):
        """What a Wayland client needs to reach this compositor only (no X display)."""
        return harness.base_env(WAYLAND_DISPLAY=self.socket)

    def move_pointer(self, x, y):
        self.x.move_pointer(x, y)

    def pointer(self):
        return self.x.pointer()

    def button(self, pressed):
        self.x.xdotool("mousedown" if pressed else "mouseup", 1)

    def press_key(self, key):
        """Presses and releases `key` (an X keysym name); it goes to the focused window."""
        self.x.xdotool("key", key)

    def _picture(self):
        done = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                              env=self.x.env(), stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=30, start_new_session=True)
        if done.returncode != 0:
            raise AssertionError(f"import failed with status {done.returncode}: "
                                 f"{done.stderr.decode(errors='replace')}")
        return done.stdout

class Weston(NestedDesktop):
    """weston's desktop shell, without animations (a window fading in is not yet drawn as
    it will stay)."""

    NAME = "weston"
    CONFIG = "[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\n" \
             "focus-animation=none\n[core]\nidle-time=0\n"

    def command(self, socket_name):
        config = os.path.join(self.dir, "weston.ini")
        with open(config, "w") as f:
            f.write(self.CONFIG)
        return (["weston", "--backend=x11-backend.so", "--use-pixman", f"--config={config}",
                 f"--width={self.width}", f"--height={self.height}", f"--socket={socket_name}"],
                {})


class Mutter(NestedDesktop):
    """GNOME's compositor on its own, native Wayland clients only."""

    NAME = "mutter"
    BUS = True

    def command(self, socket_name):
        return (["mutter", "--nested", "--wayland", "--no-x11",
                 f"--wayland-display={socket_name}"],
                {"MUTTER_DEBUG_DUMMY_MODE_SPECS": f"{self.width}x{self.height}"})


class Kwin(NestedDesktop):
    """KDE's compositor, native Wayland clients only. Debian's kwin_wayland carries a file
    capability (cap_sys_resource, to raise its scheduling limits); where the bounding set
    lacks it, as in a container that does not grant it, the kernel refuses to run the file
    at all, so a copy without the capability is run instead."""

    NAME = "kwin"
    BUS = True

    def command(self, socket_name):
        binary = shutil.which("kwin_wayland") or "kwin_wayland"
        if not _bounding_set_has(24):  # CAP_SYS_RESOURCE
            copy = os.path.join(self.dir, "kwin_wayland")
            shutil.copyfile(binary, copy)  # file capabilities are not copied
            os.chmod(copy, 0o755)
            binary = copy
        return ([binary, "--x11-display", self.x.display, "--socket", socket_name,
                 "--width", str(self.width), "--height", str(self.height), "--no-lockscreen",
                 "--no-global-shortcuts"],
                {"KWIN_COMPOSE": "Q"})


class Cage(PictureDesktop):
    """The kiosk compositor cage, with its Wayland backend, as a window on the tests' own
    headless sway (wayland_display.WaylandDisplay), which fills sway's one output: keys and
    pointer moves go in through sway's virtual pointer and wtype, and pictures are taken of
    cage's own output with grim. cage refuses to run as root; it runs as sway does. The
    program's window sits at the top left of cage's output, so the pointer rests at the
    bottom right."""

    NAME = "cage"

    def __init__(self):
        super().__init__()
        self.host = None
        self.proc = None
        self.dir = None

    def _start(self):
        self.host = wayland_display.WaylandDisplay().__enter__()
        self.dir = tempfile.mkdtemp(prefix="foldtone-cage-")
        os.chmod(self.dir, 0o711)
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o711)
        owner = wayland_display._unprivileged_user()
        argv = ["setpriv", "--pdeathsig=TERM"]
        if owner:
            os.chown(self.runtime, *owner)
            argv += [f"--reuid={owner[0]}", f"--regid={owner[1]}", "--clear-groups"]
        # The application cage runs for the session only keeps it open.
        argv += ["--", "cage", "--", "sleep", "infinity"]
        env = harness.base_env(WAYLAND_DISPLAY=self.host.socket, XDG_RUNTIME_DIR=self.runtime,
                               HOME=self.runtime, WLR_BACKENDS="wayland",
                               WLR_RENDERER="pixman")
        self.log_path = os.path.join(self.dir, "cage.log")
        with open(self.log_path, "wb") as log:
            # umask 011: the test user may connect to its socket, too.
            self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT, start_new_session=True,
                                         umask=0o011, cwd=self.dir)
        self.socket = os.path.join(self.runtime, "wayland-0")

        # Ready once its socket answers with a seat and a shell and its output is a window
        # on sway with a size of its own.
        def ready():
            if self.proc.poll() is not None:
                raise AssertionError(f"cage exited with status {self.proc.returncode}:\n"
                                     + _tail(self.log_path))
            offered = globals_of(self.socket) if os.path.exists(self.socket) else None
            if offered is None or not {"wl_seat", "xdg_wm_base"} <= offered:
                return None
            views = [v for v in self.host.windows(self.proc.pid) if v["rect"]["width"] > 0]
            return views[0] if views else None

        view = poll_until(ready, SERVER_TIMEOUT, 0.1)
        if not view:
            raise AssertionError("cage did not come up on sway:\n" + _tail(self.log_path))
        rect = view["rect"]
        self.offset = (rect["x"] + view["window_rect"]["x"], rect["y"] + view["window_rect"]["y"])
        self.size = (view["window_rect"]["width"], view["window_rect"]["height"])
        self.rest = (self.size[0] - 1, self.size[1] - 1)
        self.move_pointer(*self.rest)

    def stop(self):
        harness._stop(self.proc)
        self.proc = None
        if self.host is not None:
            self.host.stop()
            self.host = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def env(self):
        return harness.base_env(WAYLAND_DISPLAY=self.socket)

    def move_pointer(self, x, y):
        self.host.move_pointer(self.offset[0] + x, self.offset[1] + y)
        self._pointer = (x, y)

    def pointer(self):
        return self._pointer

    def button(self, pressed):
        self.host.button(pressed)

    def press_key(self, key):
        self.host.press_key(key)

    def _picture(self):
        done = subprocess.run(["grim", "-t", "ppm", "-"], env=self.env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                              start_new_session=True)
        if done.returncode != 0:
            raise AssertionError(f"grim failed with status {done.returncode}: "
                                 f"{done.stderr.decode(errors='replace')}")
        return done.stdout


def _bounding_set_has(capability):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("CapBnd:"):
                return bool(int(line.split()[1], 16) >> capability & 1)
    return False


class HeadlessWeston(harness._Started):
    """weston's headless backend: one output, no input devices and so no wl_seat."""

    def __init__(self):
        self.proc = None
        self.dir = None

    def _start(self):
        self.dir = tempfile.mkdtemp(prefix="foldtone-weston-headless-")
        runtime = os.path.join(self.dir, "runtime")
        os.mkdir(runtime, 0o700)
        self.socket = os.path.join(runtime, "wayland-foldtone")
        self.log_path = os.path.join(self.dir, "weston.log")
        env = harness.base_env(XDG_RUNTIME_DIR=runtime, HOME=self.dir)
        with open(self.log_path, "wb") as log:
            self.proc = harness._start(["weston", "--backend=headless-backend.so",
                                        "--use-pixman", "--socket=wayland-foldtone"], env, log)

        def offered():
            if self.proc.poll() is not None:
                raise AssertionError(f"weston exited with status {self.proc.returncode}:\n"
                                     + _tail(self.log_path))
            found = globals_of(self.socket) if os.path.exists(self.socket) else None
            return found if found and "xdg_wm_base" in found else None

        self.globals = poll_until(offered, SERVER_TIMEOUT, 0.1)
        if not self.globals:
            raise AssertionError("headless weston does not answer:\n" + _tail(self.log_path))

    def stop(self):
        harness._stop(self.proc)
        self.proc = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def env(self):
        return harness.base_env(WAYLAND_DISPLAY=self.socket)
