"""GNOME's compositor, mutter, as a Display: on its own (no GNOME Shell), native Wayland
clients only, with a session bus of its own. It leaves the title bar to the window and
places a new window where it likes. What the installed mutter offers decides how it runs:
nested on a private Xvfb (see nested.py) where it has --nested, else headless with one
virtual monitor, driven and read back through its own remote-desktop and screen-cast
interfaces (see screencast.py) as mutter 50, which has no nested mode, allows.

At a fractional scale (mutter 44 and later offer wp_fractional_scale_v1) it runs headless
whatever it offers, with fractional scaling turned on as GNOME users turn it on: gsettings
adds the experimental feature "scale-monitor-framebuffer" to its settings, a keyfile in
the display's private home. mutter 50 has the feature built in and only warns that it no
longer knows the name. The monitor then takes the scale its mode offers nearest the one
asked (display_config.py), which is checked to be in the logical layout mode the feature
brings."""

import functools
import os
import subprocess

from .nested import SOCKET, NestedDesktop
from .picture import PictureDesktop, globals_of, seat_capabilities
from .pipewire import PipeWireServer
from .procs import SERVER_TIMEOUT, base_env, poll_until, run, start, status, stop, tail
from .screencast import ScreenCast
from .sound import make_dirs

# Its stage is drawn by Mesa's software rasteriser, at every frame the program presents: on
# one thread it takes about one core, on all of them more, and the program's sound, run
# beside other tests, then falls behind.
ONE_THREAD = {"LP_NUM_THREADS": "1"}
KEYBOARD = 2  # wl_seat's capability bit
# The fractional scales, where mutter offers wp_fractional_scale_v1 (44 and later).
FRACTIONAL = (1.25, 1.5, 1.75)
FRACTIONAL_SINCE = 44


@functools.cache
def _asked(option):
    """What the installed mutter writes for `option` ("--help"), "" if it cannot be run."""
    try:
        return subprocess.run(["mutter", option], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=SERVER_TIMEOUT).stdout
    except OSError:
        return ""


def offers(option):
    """Whether the installed mutter's --help lists `option`."""
    return any(line.split()[:1] == [option] for line in _asked("--help").splitlines())


def major():
    """The installed mutter's major version ("mutter 48.7" from --version), 0 if unknown."""
    words = _asked("--version").split()
    return int(words[1].split(".")[0]) if words[:1] == ["mutter"] and len(words) > 1 else 0


SCALES = (1, 2) + (FRACTIONAL if major() >= FRACTIONAL_SINCE else ())


def user_settings(home, scale):
    """The environment that keeps mutter's GSettings in a keyfile under `home`, with
    fractional scaling turned on there (by gsettings, as a user would) if `scale` is
    fractional."""
    env = {"GSETTINGS_BACKEND": "keyfile"}
    if scale != int(scale):
        run(["gsettings", "set", "org.gnome.mutter", "experimental-features",
             "['scale-monitor-framebuffer']"], base_env(HOME=home, **env))
    return env


class NestedMutter(NestedDesktop):
    NAME = "mutter"
    SCALES = SCALES
    BUS = True
    CLIENT_DECORATIONS = True

    def __new__(cls, width=1920, height=1080, scale=1):
        # With fractional scaling on, its window on the X server is the output's logical
        # size (1536 x 864 for a 1920 x 1080 output at 1.25), the output's pixels resampled
        # into it: a fractional output is run headless instead, and read back as it is.
        if scale != int(scale):
            return HeadlessMutter(width, height, scale)
        return super().__new__(cls)

    def command(self):
        return (["mutter", "--nested", "--wayland", "--no-x11", f"--wayland-display={SOCKET}"],
                {"MUTTER_DEBUG_DUMMY_MODE_SPECS": f"{self.width}x{self.height}",
                 "MUTTER_DEBUG_DUMMY_MONITOR_SCALES": f"{self.scale:g}", **ONE_THREAD})


class HeadlessMutter(PictureDesktop):
    """mutter headless on a virtual monitor of the display's size, its pixels as they are at
    a fractional scale too. It casts to a PipeWire of its own (a sound server's daemon
    without a sink, whose session bus it shares), which the pictures are read from; the
    pointer's place is the one last given, as nothing tells it back."""

    NAME = "mutter"
    SCALES = SCALES
    CLIENT_DECORATIONS = True

    def __init__(self, width=1920, height=1080, scale=1):
        super().__init__(width, height, scale)
        self.cast_server = self.cast = None
        self.where = None

    def _start(self):
        make_dirs(self, f"foldtone-{self.NAME}-")
        self.cast_server = PipeWireServer(with_sink=False)
        self.cast_server.__enter__()
        pipewire = {"PIPEWIRE_RUNTIME_DIR": self.cast_server.runtime}
        env = base_env(XDG_RUNTIME_DIR=self.runtime, HOME=self.home,
                       DBUS_SESSION_BUS_ADDRESS=self.cast_server.bus_address,
                       **pipewire, **user_settings(self.home, self.scale), **ONE_THREAD)
        self.log_path = os.path.join(self.dir, f"{self.NAME}.log")
        with open(self.log_path, "wb") as log:
            self.proc = start(["mutter", "--headless", f"--virtual-monitor={self.width}x"
                               f"{self.height}", "--wayland", "--no-x11",
                               f"--wayland-display={SOCKET}"], env, log, cwd=self.dir)
        self.socket = os.path.join(self.runtime, SOCKET)

        # Ready once its Wayland socket answers with a seat and a shell, and a picture of
        # its monitor comes through the screen cast.
        def answers():
            if status(self.proc) is not None:
                raise AssertionError(f"{self.NAME} exited with status {status(self.proc)}:\n"
                                     + tail(self.log_path))
            offered = globals_of(self.socket) if os.path.exists(self.socket) else None
            return offered is not None and {"wl_seat", "xdg_wm_base"} <= offered

        if not poll_until(answers, SERVER_TIMEOUT, 0.1):
            raise AssertionError(f"{self.NAME} did not come up headless:\n"
                                 + tail(self.log_path))
        self.cast = ScreenCast(self.cast_server.bus_address, base_env(**pipewire),
                               self.width, self.height, self.dir)
        try:
            self.scale = self.cast.open(self.scale)
        except AssertionError as e:
            raise AssertionError(f"{e}\n{tail(self.log_path)}"
                                 f"{self.cast_server.describe()}") from None
        # The seat offers a keyboard only once the session's virtual keyboard has typed, and a
        # client that binds it then misses that key: a Shift typed now, before any client.
        self.cast.key("Shift_L")
        if not poll_until(lambda: (seat_capabilities(self.socket) or 0) & KEYBOARD,
                          SERVER_TIMEOUT, 0.05):
            raise AssertionError(f"{self.NAME}'s seat offers no keyboard:\n"
                                 + tail(self.log_path))
        self.move_pointer(*self.rest)

    def stop(self):
        if self.cast is not None:
            self.cast.close()
            self.cast = None
        stop(self.proc)
        self.proc = None
        if self.cast_server is not None:
            self.cast_server.stop()
            self.cast_server = None
        self.remove_dir()

    def move_pointer(self, x, y):
        # To the pixel's centre: its corner lies on the edge between two pixels, and at a
        # fractional scale the way back from mutter's units then rounds to either (mutter 48
        # at 1.5 puts a window's column 1000 at 999).
        self.cast.move_pointer(x + 0.5, y + 0.5)
        self.where = (x, y)

    def pointer(self):
        return self.where

    def _button(self, pressed):
        self.cast.button(pressed)

    def _key(self, key):
        self.cast.key(key)

    def _picture(self):
        return self.cast.picture()


MutterDisplay = NestedMutter if offers("--nested") else HeadlessMutter
