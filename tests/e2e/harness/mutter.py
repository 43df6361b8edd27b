"""GNOME's compositor, mutter, as a Display: on its own (no GNOME Shell), native Wayland
clients only, nested on a private Xvfb (see nested.py) with a session bus of its own. It
leaves the title bar to the window and places a new window where it likes."""

from .nested import SOCKET, NestedDesktop


class MutterDisplay(NestedDesktop):
    NAME = "mutter"
    SCALES = (1, 2)
    BUS = True
    CLIENT_DECORATIONS = True

    def command(self):
        # Its stage is drawn by Mesa's software rasteriser, at every frame the program
        # presents: on one thread it takes about one core, on all of them more, and the
        # program's sound, run beside other tests, then falls behind.
        return (["mutter", "--nested", "--wayland", "--no-x11", f"--wayland-display={SOCKET}"],
                {"MUTTER_DEBUG_DUMMY_MODE_SPECS": f"{self.width}x{self.height}",
                 "MUTTER_DEBUG_DUMMY_MONITOR_SCALES": f"{self.scale:g}", "LP_NUM_THREADS": "1"})
