"""KDE's compositor, kwin, as a Display: native Wayland clients only, nested on a private
Xvfb (see nested.py) with a session bus of its own, drawing with QPainter. It centres a new
window. Where no decoration theme loads (Debian's kwin-wayland alone installs none) it
draws no title bar: kwin 5 then shows the window bare, kwin 6 asks the window to draw its
own (libdecor's, through SDL), and centres the window with that bar.

Debian's kwin_wayland carries a file capability (cap_sys_resource, for its scheduling
limits). Where the process's bounding set lacks it, as in a container that does not grant
it, the kernel refuses to run the file at all (EPERM), so a copy without the capability is
run instead."""

import json
import os
import re
import shutil
import subprocess

from .display import NotReported
from .nested import SOCKET, NestedDesktop
from .picture import split_ppm
from .procs import SERVER_TIMEOUT, base_env, poll_until, run, status, tail

CAP_SYS_RESOURCE = 24


def _bounding_set_has(capability):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("CapBnd:"):
                return bool(int(line.split()[1], 16) >> capability & 1)
    return False


def kwin_major():
    """The major version of the installed kwin-wayland package (the binary may not be run
    to ask: see above)."""
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "kwin-wayland"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         stdin=subprocess.DEVNULL, text=True, timeout=30).stdout
    found = re.match(r"(?:\d+:)?(\d+)\.", out)
    if not found:
        raise AssertionError(f"kwin-wayland's version is unknown: {out!r}")
    return int(found.group(1))


class KwinDisplay(NestedDesktop):
    NAME = "kwin"
    SCALES = (1, 1.25, 1.5, 1.75, 2)
    BUS = True
    CENTRES = True
    CLIENT_DECORATIONS = True  # where the window draws them: see title_bar

    def __init__(self, width=1920, height=1080, scale=1):
        # kwin takes its output's size in whole units: the screen is the largest size under
        # the one asked for that is a whole number of units of whole pixels (1918 x 1078 at
        # 1.75).
        def whole(pixels):
            units = int(pixels / scale)
            while units * scale != int(units * scale):
                units -= 1
            return int(units * scale)
        super().__init__(whole(width), whole(height), scale)

    @property
    def POINTER_WHOLE_UNITS(self):
        """kwin 5 turns its X11 host's pointer, in pixels, into whole units: at scale 2
        physical (513, 251) of a window comes as unit (257, 126); kwin 6 as (256.5, 125.5)."""
        return kwin_major() < 6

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
        # Its output's size is given in the output's units, the pixels over the scale.
        units = f"{self.width / self.scale:g}", f"{self.height / self.scale:g}"
        config = os.path.join(self.home, "config")
        os.makedirs(config, exist_ok=True)
        self._write_output_config(config)
        return ([binary, "--x11-display", self.host.display, "--socket", SOCKET,
                 "--width", units[0], "--height", units[1], "--scale", f"{self.scale:g}",
                 "--no-lockscreen", "--no-global-shortcuts"],
                {"KWIN_COMPOSE": "Q", "XDG_CONFIG_HOME": config})

    def _write_output_config(self, config):
        """kwin 6 takes an output's scale from its saved output settings, and for an output
        it has none for, from the screen's size in millimetres (1 where, as on its X11
        backend, there is none), whatever --scale says: the one output is saved at the
        scale asked. kwin 5 reads no such file and keeps --scale."""
        output = {"connectorName": "X11-0", "scale": self.scale,
                  "mode": {"width": self.width, "height": self.height, "refreshRate": 60000}}
        setup = {"lidClosed": False, "outputs": [{"enabled": True, "outputIndex": 0,
                                                  "position": {"x": 0, "y": 0},
                                                  "priority": 0}]}
        with open(os.path.join(config, "kwinoutputconfig.json"), "w") as f:
            json.dump([{"name": "outputs", "data": [output]},
                       {"name": "setups", "data": [setup]}], f)


class KwinXwaylandDisplay(KwinDisplay):
    """kwin with Xwayland, as on a KDE desktop: the program finds both an X display and a
    Wayland one. kwin starts the command it is given once both are up; that command writes
    the X display's name, which is the handshake, and ends: kwin starts it detached, in a
    session of its own, so nothing that stops kwin would reach it, and kwin goes on without
    it (it would quit with it only with --exit-with-session)."""

    NAME = "kwin-xwayland"

    def command(self):
        argv, extra = super().command()
        self.x_display_file = os.path.join(self.dir, "x-display")
        script = os.path.join(self.dir, "report-x-display")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\necho "$DISPLAY" > {self.x_display_file}.new\n'
                    f'mv {self.x_display_file}.new {self.x_display_file}\n')
        os.chmod(script, 0o755)
        return argv + ["--xwayland", script], extra

    def _start(self):
        super()._start()

        def reported():
            if status(self.proc) is not None:
                raise AssertionError(f"kwin exited with status {status(self.proc)}:\n"
                                     + tail(self.log_path))
            try:
                with open(self.x_display_file) as f:
                    return f.read().strip() or None
            except FileNotFoundError:
                return None

        self.x_display = poll_until(reported, SERVER_TIMEOUT, 0.1)
        if not self.x_display:
            raise AssertionError("kwin's Xwayland did not come up:\n" + tail(self.log_path))

    def env(self):
        return dict(super().env(), DISPLAY=self.x_display)

    def before_window(self):
        """Xwayland keeps a pointer of its own, in the middle of its screen from the start,
        where the program's X11 window opens, until kwin gives it the pointer: it is put at
        rest there too, so that the window opens with the pointer away from it. On a scaled
        output the program takes the Wayland display, and Xwayland, which then has no
        pointer to give, does not carry out the move."""
        super().before_window()
        if self.scale == 1:
            run(["xdotool", "mousemove", "--sync", *map(str, self.rest)],
                base_env(DISPLAY=self.x_display))
