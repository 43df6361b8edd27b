"""The kiosk compositor cage as a Display: with its Wayland backend, as a window on a
private headless sway (sway.SwayDisplay) that fills sway's one output. Keys and pointer
moves go in through sway's virtual pointer and wtype; pictures are of cage's own output,
taken with grim. cage refuses to run as root; it runs as sway does. It puts the program's
window at the top left of its output, undecorated, so the pointer rests at the bottom
right; moves over the window go there directly, as cage passes every motion on in order."""

import os
import subprocess
import tempfile

from .display import NotReported
from .picture import PictureDesktop, globals_of
from .procs import SERVER_TIMEOUT, base_env, poll_until, status, tail
from .sway import SwayDisplay, _unprivileged_user


class CageDisplay(PictureDesktop):
    NAME = "cage"
    ENTER_FROM_REST = False

    def _start(self):
        self.host = SwayDisplay(self.width, self.height)
        self.host.__enter__()
        self.dir = tempfile.mkdtemp(prefix="foldtone-cage-")
        os.chmod(self.dir, 0o711)
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o711)
        owner = _unprivileged_user()
        argv = ["setpriv", "--pdeathsig=TERM"]
        if owner:
            os.chown(self.runtime, *owner)
            argv += [f"--reuid={owner[0]}", f"--regid={owner[1]}", "--clear-groups"]
        # The application cage runs for its session only keeps the session open.
        argv += ["--", "cage", "--", "sleep", "infinity"]
        env = base_env(**self.host.env(), XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime,
                       WLR_BACKENDS="wayland", WLR_RENDERER="pixman")
        self.log_path = os.path.join(self.dir, "cage.log")
        with open(self.log_path, "wb") as log:
            # umask 011: the test user may connect to its socket, too.
            self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT, start_new_session=True,
                                         umask=0o011, cwd=self.dir)
        self.socket = os.path.join(self.runtime, "wayland-0")

        # Ready once its socket answers with a seat and a shell and its output is a view on
        # sway with a size of its own.
        def ready():
            if status(self.proc) is not None:
                raise AssertionError(f"cage exited with status {status(self.proc)}:\n"
                                     + tail(self.log_path))
            offered = globals_of(self.socket) if os.path.exists(self.socket) else None
            if offered is None or not {"wl_seat", "xdg_wm_base"} <= offered:
                return None
            views = [v for v in self.host.views()
                     if v["pid"] == self.proc.pid and v["window_rect"]["width"] > 0]
            return views[0] if views else None

        view = poll_until(ready, SERVER_TIMEOUT, 0.1)
        if not view:
            raise AssertionError("cage did not come up on sway:\n" + tail(self.log_path))
        self.offset = (view["rect"]["x"] + view["window_rect"]["x"],
                       view["rect"]["y"] + view["window_rect"]["y"])
        self.width, self.height = view["window_rect"]["width"], view["window_rect"]["height"]
        self.rest = (self.width - 1, self.height - 1)
        self.move_pointer(*self.rest)

    def move_pointer(self, x, y):
        """In cage's output pixels."""
        self.host.move_pointer(self.offset[0] + x, self.offset[1] + y)

    def pointer(self):
        x, y = self.host.pointer()
        return x - self.offset[0], y - self.offset[1]

    def move_pointer_over(self, window, x, y):
        """As on any picture desktop; but with a button held, a point outside the window
        is one cage passes the pointer on from to no window (it keeps no grab for the
        window the button went down in)."""
        left, top = self.window_origin(window)
        (width, height) = self.window_size(window)
        if self.pressed and not (0 <= x < width and 0 <= y < height):
            raise NotReported("cage keeps no pointer grab: a window dragged out of gets no "
                              "more pointer events")
        super().move_pointer_over(window, x, y)

    def _button(self, pressed):
        self.host.button(pressed)

    def _key(self, key):
        run_on = self.host.views()
        self.host.press_key(next(v["id"] for v in run_on if v["pid"] == self.proc.pid), key)

    def _picture(self):
        done = subprocess.run(["grim", "-t", "ppm", "-"], env=base_env(**self.env()),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                              start_new_session=True)
        if done.returncode != 0:
            raise AssertionError(f"grim failed with status {done.returncode}: "
                                 f"{done.stderr.decode(errors='replace')}")
        return done.stdout
