"""weston as a Display: its desktop shell, nested on a private Xvfb (see nested.py), and
its headless backend alone, which offers no input seat at all."""

import os
import tempfile

from .nested import SOCKET, NestedDesktop
from .picture import globals_of
from .procs import SERVER_TIMEOUT, Started, base_env, poll_until, start, status, stop, tail

# No animations: a window fading or zooming in is not yet drawn as it stays.
CONFIG = """\
[core]
idle-time=0
[shell]
animation=none
close-animation=none
startup-animation=none
focus-animation=none
"""


class WestonDisplay(NestedDesktop):
    """weston's desktop shell. It places a new window where it likes and leaves the title
    bar to the window."""

    NAME = "weston"
    SCALES = (1, 2)  # whole scales only
    CLIENT_DECORATIONS = True

    def command(self):
        config = os.path.join(self.dir, "weston.ini")
        with open(config, "w") as f:
            f.write(CONFIG)
        # Its X11 output's size is given in the output's units, the pixels over the scale.
        width, height = self.width // self.scale, self.height // self.scale
        return (["weston", "--backend=x11-backend.so", "--use-pixman", f"--config={config}",
                 f"--width={width:g}", f"--height={height:g}", f"--scale={self.scale:g}",
                 f"--socket={SOCKET}"],
                {})


class HeadlessWeston(Started):
    """weston's headless backend: one output, no input devices and so no wl_seat. Not a
    Display (nothing can be shown or typed there); `globals` is what it offers."""

    def __init__(self):
        self.proc = None
        self.dir = None

    def _start(self):
        self.dir = tempfile.mkdtemp(prefix="foldtone-weston-headless-")
        runtime = os.path.join(self.dir, "runtime")
        os.mkdir(runtime, 0o700)
        self.socket = os.path.join(runtime, SOCKET)
        self.log_path = os.path.join(self.dir, "weston.log")
        with open(self.log_path, "wb") as log:
            self.proc = start(["weston", "--backend=headless-backend.so", "--use-pixman",
                               f"--socket={SOCKET}"],
                              base_env(XDG_RUNTIME_DIR=runtime, HOME=self.dir), log, cwd=self.dir)

        def offered():
            if status(self.proc) is not None:
                raise AssertionError(f"weston exited with status {status(self.proc)}:\n"
                                     + tail(self.log_path))
            found = globals_of(self.socket) if os.path.exists(self.socket) else None
            return found if found and "xdg_wm_base" in found else None

        self.globals = poll_until(offered, SERVER_TIMEOUT, 0.1)
        if not self.globals:
            raise AssertionError("headless weston does not answer:\n" + tail(self.log_path))

    def stop(self):
        stop(self.proc)
        self.proc = None
        self.remove_dir()

    def env(self):
        return {"WAYLAND_DISPLAY": self.socket}
