"""A Wayland compositor as a window on a private Xvfb (its X11 backend) whose one screen
is exactly the compositor's one output, with a runtime directory, home and, where it wants
one, a D-Bus session bus of its own. Keys and pointer moves go in through the X server
(xdotool's XTEST), so the compositor takes them as from an input seat of its own and passes
them to its focused window; pictures are of the X screen (ImageMagick's import), which
holds what the compositor draws, title bars and the pointer's image included."""

import os
import re
import subprocess
import tempfile

from .picture import PictureDesktop, globals_of
from .procs import SERVER_TIMEOUT, base_env, poll_until, read_line_from_fd, start, status, tail
from .xvfb import XvfbDisplay

SOCKET = "wayland-foldtone"


class NestedDesktop(PictureDesktop):
    """Subclasses give NAME, BUS (whether it needs a session bus) and command(). The
    pointer waits in the top left corner, where none of these compositors puts a window:
    weston's X11 backend takes the pointer's first place on its window for its own (0, 0)
    and is off by as much everywhere after, so the pointer must be there from the start."""

    BUS = False
    SOCKET = SOCKET  # the socket's name in the runtime directory

    def command(self):
        """(argv, extra environment) that start the compositor on self.host, listening on
        SOCKET in its runtime directory."""
        raise NotImplementedError

    def _start(self):
        self.dir = tempfile.mkdtemp(prefix=f"foldtone-{self.NAME}-")
        self.runtime = os.path.join(self.dir, "runtime")
        self.home = os.path.join(self.dir, "home")
        for path in (self.runtime, self.home):
            os.mkdir(path, 0o700)
        self.host = XvfbDisplay(self.width, self.height)
        self.host.__enter__()
        env = base_env(**self.host.env(), XDG_RUNTIME_DIR=self.runtime, HOME=self.home)
        if self.BUS:
            env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus(env)
        argv, extra = self.command()
        env.update(extra)
        self.log_path = os.path.join(self.dir, f"{self.NAME}.log")
        with open(self.log_path, "wb") as log:
            self.proc = start(argv, env, log, cwd=self.dir)
        self.socket = os.path.join(self.runtime, self.SOCKET)

        # Ready once its Wayland socket answers with a seat and a shell, and the window of
        # its output is shown on the X screen.
        def ready():
            if status(self.proc) is not None:
                raise AssertionError(f"{self.NAME} exited with status {status(self.proc)}:\n"
                                     + tail(self.log_path))
            offered = globals_of(self.socket) if os.path.exists(self.socket) else None
            return (offered is not None and {"wl_seat", "xdg_wm_base"} <= offered
                    and self._output_shown())

        if not poll_until(ready, SERVER_TIMEOUT, 0.1):
            raise AssertionError(f"{self.NAME} did not come up on {self.host.display}:\n"
                                 + tail(self.log_path))
        self.move_pointer(*self.rest)

    def _shown_windows(self):
        """(id, geometry such as '1024x768+0+0') of each viewable top-level X window."""
        out = self.host._tool(["xwininfo", "-root", "-children"], check=False).stdout
        shown = []
        for line in out.splitlines():
            fields = line.split()
            if not (fields and fields[0].startswith("0x")):
                continue
            geometry = next((f for f in fields if re.fullmatch(r"\d+x\d+[+-]\d+[+-]\d+", f)),
                            None)
            if geometry and self.host.window_info(int(fields[0], 16), check=False).get(
                    "Map State") == "IsViewable":
                shown.append((fields[0], geometry))
        return shown

    def _output_shown(self):
        """Whether a window covering the whole X screen is viewable: the output's."""
        return any(geometry == f"{self.width}x{self.height}+0+0"
                   for _, geometry in self._shown_windows())

    def _start_bus(self, env):
        readable, writable = os.pipe()
        try:
            self.bus = start(["dbus-daemon", "--session", "--nofork",
                              f"--print-address={writable}"], env, subprocess.DEVNULL,
                             pass_fds=(writable,))
            os.close(writable)
            writable = None
            # Written once it listens.
            return read_line_from_fd(readable, "the session bus did not report its address",
                                     os.devnull)
        finally:
            os.close(readable)
            if writable is not None:
                os.close(writable)

    def move_pointer(self, x, y):
        self.host.move_pointer(x, y)

    def pointer(self):
        return self.host.pointer()

    def _button(self, pressed):
        self.host.button(pressed)

    def _key(self, key):
        self.host.xdotool("key", key)

    def _picture(self):
        done = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                              env=base_env(**self.host.env()), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30, start_new_session=True)
        if done.returncode != 0:
            raise AssertionError(f"import failed with status {done.returncode}: "
                                 f"{done.stderr.decode(errors='replace')}")
        return done.stdout
