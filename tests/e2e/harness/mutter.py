"""GNOME's compositor, mutter, as a Display: on its own (no GNOME Shell), native Wayland
clients only, with a session bus of its own. It leaves the title bar to the window and
places a new window where it likes. What the installed mutter offers decides how it runs:
nested on a private Xvfb (see nested.py) where it has --nested, else headless with one
virtual monitor, driven and read back through its own remote-desktop and screen-cast
interfaces (see screencast.py) as mutter 50, which has no nested mode, allows."""

import functools
import os
import subprocess

from .nested import SOCKET, NestedDesktop
from .picture import PictureDesktop, globals_of, seat_capabilities
from .pipewire import PipeWireServer
from .procs import SERVER_TIMEOUT, base_env, poll_until, start, status, stop, tail
from .screencast import ScreenCast
from .sound import make_dirs

# Its stage is drawn by Mesa's software rasteriser, at every frame the program presents: on
# one thread it takes about one core, on all of them more, and the program's sound, run
# beside other tests, then falls behind.
ONE_THREAD = {"LP_NUM_THREADS": "1"}
KEYBOARD = 2  # wl_seat's capability bit


@functools.cache
def offers(option):
    """Whether the installed mutter's --help lists `option`."""
    try:
        done = subprocess.run(["mutter", "--help"], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=SERVER_TIMEOUT)
    except OSError:
        return False
    return any(line.split()[:1] == [option] for line in done.stdout.splitlines())


class NestedMutter(NestedDesktop):
    NAME = "mutter"
    SCALES = (1, 2)
    BUS = True
    CLIENT_DECORATIONS = True

    def command(self):
        return (["mutter", "--nested", "--wayland", "--no-x11", f"--wayland-display={SOCKET}"],
                {"MUTTER_DEBUG_DUMMY_MODE_SPECS": f"{self.width}x{self.height}",
                 "MUTTER_DEBUG_DUMMY_MONITOR_SCALES": f"{self.scale:g}", **ONE_THREAD})


class HeadlessMutter(PictureDesktop):
    """mutter headless on a virtual monitor of the display's size. It casts to a PipeWire
    of its own (a sound server's daemon without a sink, whose session bus it shares), which
    the pictures are read from; the pointer's place is the one last given, as nothing tells
    it back."""

    NAME = "mutter"
    SCALES = (1, 2)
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
                       **pipewire, **ONE_THREAD)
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
            self.cast.open(self.scale)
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
        self.cast.move_pointer(x, y)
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
