"""Headless sway as a Display: driven through its IPC socket (swaymsg), wtype for keys,
the virtual pointer and keyboard of wlr_input, and the output's pixels from wlr_screencopy.

sway refuses to run as root, so under root it runs as an unprivileged user (nobody) in a
runtime directory that user owns, and makes its sockets open to the test user; otherwise it
runs as the test user. The program is pointed at the compositor's socket by its full path in
WAYLAND_DISPLAY, so its XDG_RUNTIME_DIR stays free for the sound server's settings."""

import glob
import json
import math
import os
import subprocess
import tempfile

from .display import CURSOR_REACH, FRACTIONAL_WINDOW, Display
from .picture import crop_ppm
from .procs import (SERVER_TIMEOUT, START_TIMEOUT, Child, base_env, poll_until, run, status,
                    stop, tail, unprivileged_user)
from .program import HEIGHT, WIDTH
from .wlr_input import VirtualInput
from .wlr_screencopy import output_pixels

# Only what the tests need: one output of a known size, no X server, no bar, and no title
# bars or borders, so a window's place in the layout is its drawing area's place.
SWAY_CONFIG = """\
output HEADLESS-1 mode {width}x{height} position 0 0 scale {scale:g}
xwayland disable
default_border none
default_floating_border none
"""


class SwayDisplay(Display):
    """Headless sway with one output of `width` x `height` pixels at `scale` and a virtual
    pointer and keyboard; the pointer waits in the top left corner until a test moves it. A
    window is sway's container id for the program's view. sway tells positions and sizes in
    its layout's units, the pixels over the scale; they are told here in pixels."""

    NAME = "sway"
    SCALES = (1, 1.25, 1.5, 1.75, 2)
    # Where a line ends within a few thousandths of a pixel of the middle of a row, the
    # rasteriser here sometimes lights the row beside the one it lights under Xvfb (one
    # pixel in about one frame in seven). A frame of another block, a shifted or scaled
    # trace, or one drawn in part differ in thousands.
    TIE_PIXELS = 4

    def __init__(self, width=1920, height=1080, scale=1):
        self.width, self.height, self.scale = width, height, scale
        self.proc = None
        self.input = None
        self.dir = None

    def _start(self):
        self.dir = tempfile.mkdtemp(prefix="foldtone-wayland-")
        owner = unprivileged_user()
        # The compositor's user must be able to pass through the folder to its own.
        os.chmod(self.dir, 0o711)
        self.runtime = os.path.join(self.dir, "runtime")
        home = os.path.join(self.dir, "home")
        for path in (self.runtime, home):
            os.mkdir(path, 0o700)
            if owner:
                os.chown(path, *owner)
        os.chmod(self.runtime, 0o711)
        config = os.path.join(self.dir, "sway.config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(width=self.width, height=self.height, scale=self.scale))
        os.chmod(config, 0o644)
        self.log_path = os.path.join(self.dir, "sway.log")

        argv = ["setpriv", "--pdeathsig=TERM"]
        if owner:
            argv += [f"--reuid={owner[0]}", f"--regid={owner[1]}", "--clear-groups"]
        argv += ["--", "sway", "--config", config]
        env = base_env(XDG_RUNTIME_DIR=self.runtime, HOME=home, WLR_BACKENDS="headless",
                       WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1",
                       WLR_HEADLESS_OUTPUTS="1")
        with open(self.log_path, "wb") as log:
            # umask 011: the sockets it makes can be connected to by the test user, too.
            self.proc = Child(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                              stderr=subprocess.STDOUT, start_new_session=True, umask=0o011)

        def sockets():
            if status(self.proc) is not None:
                raise AssertionError(f"sway exited with status {status(self.proc)}:\n"
                                     + tail(self.log_path))
            ipc = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
            wayland = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*"))
                       if not p.endswith(".lock")]
            return (ipc[0], wayland[0]) if ipc and wayland else None

        found = poll_until(sockets, SERVER_TIMEOUT)
        if not found:
            raise AssertionError("sway made no sockets:\n" + tail(self.log_path))
        self.swaysock, self.socket = found
        # Ready once its IPC answers (it listens on the Wayland socket before that) with the
        # one output at its size. The virtual pointer's positions are fractions of the
        # layout, so given in pixels they land on those pixels at any scale.
        want = [(self.width, self.height)]
        if not poll_until(lambda: self._output_sizes() == want, SERVER_TIMEOUT, 0.05):
            raise AssertionError(f"sway does not answer with one {self.width}x{self.height} "
                                 f"output (outputs: {self._output_sizes()}):\n"
                                 + tail(self.log_path))
        layout = [(o["rect"]["width"], o["rect"]["height"])
                  for o in self.swaymsg("get_outputs") if o.get("active")][0]
        self.input = VirtualInput(self.socket, self.width, self.height, self.scale, layout)
        self.input.move_to(0, 0)

    def _output_sizes(self):
        outputs = self.swaymsg("get_outputs", check=False)
        if outputs is None:
            return None
        return [self._pixels(o["rect"]["width"], o["rect"]["height"])
                for o in outputs if o.get("active")]

    def _pixels(self, *units):
        """Layout units as pixels."""
        return tuple(round(u * self.scale) for u in units)

    def _pixel(self, unit):
        """The pixel edge a layout position falls on as wlroots draws it: rounded half away
        from zero (an edge at 444.5 pixels is drawn at 445)."""
        return math.floor(unit * self.scale + 0.5)

    def stop(self):
        if self.input is not None:
            self.input.close()
            self.input = None
        stop(self.proc)
        self.proc = None
        self.remove_dir()

    def env(self):
        return {"WAYLAND_DISPLAY": self.socket}

    def swaymsg(self, kind, *command, check=True):
        """swaymsg -t `kind`'s reply (with `command`'s words, if any) as JSON; None if it
        fails and `check` is false."""
        done = run(["swaymsg", "--raw", "--type", kind, *command],
                   base_env(SWAYSOCK=self.swaysock), check=check)
        if done.returncode != 0:
            return None
        return json.loads(done.stdout)

    def command(self, window, *words):
        """Runs a sway command on one container; fails unless sway reports success."""
        replies = self.swaymsg("command", f"[con_id={window}]", *words)
        if not all(r.get("success") for r in replies):
            raise AssertionError(f"swaymsg {' '.join(words)} on {window}: {replies}")

    def views(self):
        """Every view in sway's tree, each with "floating" added: True if it is among its
        workspace's floating windows."""
        found = []

        def walk(node, floating):
            if node.get("type") in ("con", "floating_con") and "pid" in node:
                found.append(dict(node, floating=floating))
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)

        walk(self.swaymsg("get_tree"), False)
        return found

    def _view(self, window):
        views = [v for v in self.views() if v["id"] == window]
        if not views:
            raise AssertionError(f"no view {window} in sway's tree")
        return views[0]

    def window(self, program, timeout=START_TIMEOUT):
        """The view of the program once it is mapped with a size of its own."""
        def mapped():
            views = [v for v in self.views()
                     if v["pid"] == program.pid and v["geometry"]["width"] > 0]
            return views[0]["id"] if views else None

        found = poll_until(mapped, timeout, 0.1)
        if not found:
            raise AssertionError(f"no window of process {program.pid} on sway within "
                                 f"{timeout} s; views: {self.views()}" + program.describe())
        if self.scale != int(self.scale):
            self._onto_whole_pixels(found)
        return found

    def _onto_whole_pixels(self, window):
        """Moves a floating window whose edge falls between pixels onto the nearest place
        to the right of and below it where it does not. sway centres a window in whole units,
        which at a fractional scale may fall half way between pixels (447.5 at 1.25), and
        then draws it half a pixel over, columns doubled or dropped where the sampling ties:
        the compositor's doing, not the window's, which the tests about the window leave out
        (`as_placed` leaves the window where sway put it, as tests/e2e/scale_table.py
        --as-placed does to measure it)."""
        if self.as_placed:
            return
        x, y, _, _ = self._area(window)

        def whole(unit):
            return next(u for u in range(unit, unit + 120)
                        if abs(u * self.scale - round(u * self.scale)) < 1e-9)

        to = whole(x), whole(y)
        if to == (x, y):
            return
        self.command(window, "move", "position", str(to[0]), str(to[1]))
        if not poll_until(lambda: self._area(window)[:2] == to, SERVER_TIMEOUT, 0.05):
            raise AssertionError(f"sway did not move window {window} to {to}: it is at "
                                 f"{self._area(window)[:2]}")

    def windows_named(self, name):
        return [v["id"] for v in self.views() if v.get("name") == name]

    def window_origin(self, window):
        x, y, _, _ = self._area(window)
        return self._pixel(x), self._pixel(y)

    def _area(self, window):
        """(x, y, width, height) of the window's surface in layout units."""
        view = self._view(window)
        rect, inner = view["rect"], view["window_rect"]
        return rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"], inner["height"]

    def _window_pixels(self, window):
        """The window's size in pixels as drawn: from its edges' pixels."""
        x, y, width, height = self._area(window)
        return self._pixel(x + width) - self._pixel(x), self._pixel(y + height) - self._pixel(y)

    def window_size(self, window):
        """The drawing area's: the window's, less the margin a window of the size the
        program takes at a fractional scale holds."""
        size = self._window_pixels(window)
        return (WIDTH, HEIGHT) if size == FRACTIONAL_WINDOW.get(self.scale) else size

    def captions(self, window):
        name = self._view(window).get("name")
        return [] if name is None else [name]

    def fixed_size(self, window):
        # A tiling compositor floats a window whose size cannot change, at the size the
        # surface asks for; tiled, it would be stretched over the whole output.
        view = self._view(window)
        size = self._pixels(view["geometry"]["width"], view["geometry"]["height"])
        return size if view["floating"] else None

    def send_close_request(self, window):
        # sway's kill asks the view's owner to close it (xdg_toplevel.close).
        self.command(window, "kill")

    def screen_size(self):
        return self._output_sizes()[0]

    def move_pointer(self, x, y):
        self.input.move_to(x, y)

    def pointer(self):
        return self.input.position

    def button(self, pressed):
        self.input.button(pressed)

    def press_key(self, window, key):
        """Focuses the window, then presses and releases `key` on a virtual keyboard of
        wtype's."""
        self.command(window, "focus")
        try:
            run(["wtype", "-k", key], base_env(**self.env()))
        finally:
            self.input.reactivate()

    def screenshot(self, window):
        """The output's pixels over the drawing area (binary PPM), cut where the window is
        drawn from the output's own pixels (see wlr_screencopy). The headless output has no
        cursor plane, so the pointer's image is drawn into the output and comes with them
        (see cursor_cover)."""
        return crop_ppm(output_pixels(self.socket), *self.window_origin(window),
                        *self.window_size(window))

    def cursor_cover(self, window):
        """CURSOR_REACH pixels around the pointer (as many more as the scale), at most, in
        window coordinates."""
        left, top = self.window_origin(window)
        px, py = self.pointer()
        reach = int(CURSOR_REACH * self.scale)
        return {(c, r) for c in range(px - left - reach, px - left + reach + 1)
                for r in range(py - top - reach, py - top + reach + 1)}
