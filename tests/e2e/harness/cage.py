"""The kiosk compositor cage as a Display: with its X11 backend, as a window on a private
Xvfb (see nested.py). cage refuses to run as root; it runs as sway does, as nobody when the
tests run as root. wlroots opens its X11 output at 1024 x 768 and follows its window's
size, so the window is made as large as the screen. cage puts the program's window at the
top left of its output, undecorated, so the pointer rests at the bottom right. cage takes
no scale when it starts; where it offers wlroots' output management (cage 0.2), wlr-randr
sets its output's scale once it is up, before any client connects."""

import os
import shutil
import sys

from .display import NotReported
from .nested import NestedDesktop
from .picture import globals_of
from .procs import base_env, run, unprivileged_user

OUTPUT_MANAGEMENT = "zwlr_output_manager_v1"
# The application cage runs for its session (cage ends when it does) only keeps the session
# open: a client that holds a connection to cage until cage closes it, as cage does when it
# ends (and then waits for its application, from 0.2 on), or the kernel when it is killed.
SESSION = """import os, socket
connection = socket.socket(socket.AF_UNIX)
connection.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"]))
while connection.recv(4096):
    pass
"""


def _python():
    """An interpreter the user cage runs as can run: the system's (the one running the tests
    may be in a home of its own), else this one."""
    return shutil.which("python3", path=os.defpath) or sys.executable


class CageDisplay(NestedDesktop):
    NAME = "cage"
    SCALES = (1, 2)
    SOCKET = "wayland-0"  # cage takes the first free name
    ENTER_FROM_REST = False

    def __init__(self, width=1920, height=1080, scale=1):
        super().__init__(width, height, scale)
        self.rest = (width - 1, height - 1)

    def _start(self):
        super()._start()
        if self.scale != 1:
            self._set_scale()

    def _set_scale(self):
        """Sets the one output's scale with wlr-randr, which returns once cage has applied
        it (or refused)."""
        if OUTPUT_MANAGEMENT not in (globals_of(self.socket) or ()):
            raise NotReported(f"this cage sets no output scale: it offers no output "
                              f"management ({OUTPUT_MANAGEMENT})")
        env = base_env(WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=self.runtime)
        outputs = [line.split()[0] for line in run(["wlr-randr"], env).stdout.splitlines()
                   if line and not line[0].isspace()]
        for output in outputs:
            run(["wlr-randr", "--output", output, "--scale", f"{self.scale:g}"], env)

    def _output_shown(self):
        """As for the others, once cage's window, the one the X server shows, has been
        made the screen's size."""
        if super()._output_shown():
            return True
        for wid, geometry in self._shown_windows():
            if geometry.endswith("+0+0"):
                self.host.xdotool("windowsize", wid, self.width, self.height, check=False)
        return False

    def command(self):
        argv = ["setpriv", "--pdeathsig=TERM"]
        owner = unprivileged_user()
        if owner:
            # Its user must pass through the folder to its own runtime directory and home.
            os.chmod(self.dir, 0o711)
            for path in (self.runtime, self.home):
                os.chown(path, *owner)
            argv += [f"--reuid={owner[0]}", f"--regid={owner[1]}", "--clear-groups"]
        os.chmod(self.runtime, 0o711)  # and the program's, to its socket
        argv += ["--", "cage", "--", _python(), "-c", SESSION]
        return argv, {"WLR_BACKENDS": "x11", "WLR_RENDERER": "pixman"}

    def move_pointer_over(self, window, x, y):
        """As on any picture desktop; but with a button held, a point outside the window
        is one cage passes the pointer on from to no window (it keeps no grab for the
        window the button went down in)."""
        (width, height) = self.window_size(window)
        if self.pressed and not (0 <= x < width and 0 <= y < height):
            raise NotReported("cage keeps no pointer grab: a window dragged out of gets no "
                              "more pointer events")
        super().move_pointer_over(window, x, y)
