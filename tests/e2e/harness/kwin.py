"""KDE's compositor, kwin, as a Display: native Wayland clients only, nested on a private
Xvfb (see nested.py) with a session bus of its own, drawing with QPainter. It centres a new
window. Where no decoration theme loads (Debian's kwin-wayland alone installs none) it
draws no title bar: kwin 5 then shows the window bare, kwin 6 asks the window to draw its
own (libdecor's, through SDL), and centres the window with that bar.

Debian's kwin_wayland carries a file capability (cap_sys_resource, for its scheduling
limits). Where the process's bounding set lacks it, as in a container that does not grant
it, the kernel refuses to run the file at all (EPERM), so a copy without the capability is
run instead."""

import os
import shutil

from .display import NotReported
from .nested import SOCKET, NestedDesktop
from .picture import split_ppm

CAP_SYS_RESOURCE = 24


def _bounding_set_has(capability):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("CapBnd:"):
                return bool(int(line.split()[1], 16) >> capability & 1)
    return False


class KwinDisplay(NestedDesktop):
    NAME = "kwin"
    BUS = True
    CENTRES = True
    CLIENT_DECORATIONS = True  # where the window draws them: see title_bar

    def decoration_above(self, window):
        """The rows right above the drawing area that are not kwin's black background, in
        a column clear of the caption and the buttons: the window's own title bar."""
        (width, _), pixels = split_ppm(self._picture())
        left, top = self.window_origin(window)
        column = left + 8
        rows = 0
        while rows < top and pixels[3 * ((top - rows - 1) * width + column):][:3] != b"\0\0\0":
            rows += 1
        return rows

    def title_bar(self, window, rows=20):
        if self.decoration_above(window) < rows:
            raise NotReported("kwin shows the window without a title bar, having no "
                              "decoration theme of its own")
        return super().title_bar(window, rows)

    def command(self):
        binary = shutil.which("kwin_wayland") or "kwin_wayland"
        if not _bounding_set_has(CAP_SYS_RESOURCE):
            copy = os.path.join(self.dir, "kwin_wayland")
            shutil.copyfile(binary, copy)  # file capabilities are not copied
            os.chmod(copy, 0o755)
            binary = copy
        return ([binary, "--x11-display", self.host.display, "--socket", SOCKET,
                 "--width", str(self.width), "--height", str(self.height), "--no-lockscreen",
                 "--no-global-shortcuts"],
                {"KWIN_COMPOSE": "Q", "XDG_CONFIG_HOME": os.path.join(self.home, "config")})
