"""GNOME's own remote-desktop and screen-cast interfaces (org.gnome.Mutter.RemoteDesktop and
.ScreenCast) on a compositor's session bus, for a compositor that runs headless, with no
window on another display to drive: one remote-desktop session with a screen cast of the
primary monitor (the pointer drawn in), the pointer and keys put in through that session,
and pictures read from the cast by GStreamer's pipewiresrc over the PipeWire the compositor
casts to. The sessions live as long as the connection that made them, so it is held open
until close(). The monitor's scale is set through org.gnome.Mutter.DisplayConfig
(display_config.py)."""

import os
import subprocess
import time

from gi.repository import Gio, GLib
from Xlib import XK

from .display_config import call, connect, take_scale, wait_for_names
from .procs import SERVER_TIMEOUT

RD = "org.gnome.Mutter.RemoteDesktop"
SC = "org.gnome.Mutter.ScreenCast"
CURSOR_EMBEDDED = 1  # the screen cast's cursor-mode: the pointer's image drawn into it
BTN_LEFT = 0x110  # the left button's evdev code
READER_TIMEOUT = 4.0  # for one reader's frame; a frame comes within a tenth of a second


class ScreenCast:
    """The session on the bus at `bus_address`, casting a `width` x `height` monitor over
    the PipeWire that `pipewire_env` reaches; pictures are written into `folder`."""

    def __init__(self, bus_address, pipewire_env, width, height, folder):
        self.bus_address, self.pipewire_env = bus_address, pipewire_env
        self.width, self.height, self.folder = width, height, folder
        self.connection = self.session = self.stream = self.node = None

    def _call(self, *args):
        return call(self.connection, *args)

    def open(self, scale=1):
        """Connects once the compositor offers its interfaces, sets the monitor's scale (the
        offered one nearest `scale`, see display_config.take_scale), starts the sessions and
        waits for the first picture of the cast. Returns the scale the monitor runs at."""
        self.connection = connect(self.bus_address)
        if not wait_for_names(self.connection, (RD, SC)):
            raise AssertionError("the compositor offers no remote-desktop and screen-cast "
                                 "interfaces on its session bus")
        if scale != 1:
            scale = take_scale(self.connection, scale, self.width, self.height)
        self.session, = self._call(RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession",
                                   None, "(o)")
        session_id, = self._call(RD, self.session, "org.freedesktop.DBus.Properties", "Get",
                                 GLib.Variant("(ss)", (RD + ".Session", "SessionId")), "(v)")
        cast, = self._call(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
                           GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                                     GLib.Variant("s", session_id)},)), "(o)")
        # The primary monitor (no connector named).
        self.stream, = self._call(SC, cast, SC + ".Session", "RecordMonitor", GLib.Variant(
            "(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", CURSOR_EMBEDDED)})), "(o)")
        # The cast's PipeWire node is told by a signal, once the session has started.
        context = GLib.MainContext.new()
        context.push_thread_default()
        try:
            added = []
            self.connection.signal_subscribe(
                SC, SC + ".Stream", "PipeWireStreamAdded", self.stream, None,
                Gio.DBusSignalFlags.NONE, lambda *signal: added.append(signal[5].unpack()[0]))
            self._call(RD, self.session, RD + ".Session", "Start")
            deadline = time.monotonic() + SERVER_TIMEOUT
            while not added and time.monotonic() < deadline:
                context.iteration(False) or time.sleep(0.02)
        finally:
            context.pop_thread_default()
        if not added:
            raise AssertionError("the screen cast told no PipeWire node within "
                                 f"{SERVER_TIMEOUT} s")
        self.node = added[0]
        # Ready once a picture comes through (WirePlumber links the reader to the cast).
        self.picture()
        return scale

    def close(self):
        if self.connection is not None:
            try:
                self.connection.close_sync(None)
            except GLib.Error:
                pass
            self.connection = None

    def _notify(self, method, signature, *args):
        self._call(RD, self.session, RD + ".Session", method, GLib.Variant(signature, args))

    def move_pointer(self, x, y):
        self._notify("NotifyPointerMotionAbsolute", "(sdd)", self.stream, float(x), float(y))

    def button(self, pressed):
        self._notify("NotifyPointerButton", "(ib)", BTN_LEFT, pressed)

    def key(self, name):
        """Presses and releases the key of the X keysym name `name` ("Escape")."""
        keysym = XK.string_to_keysym(name)
        if not keysym:
            raise AssertionError(f"no keysym is called {name!r}")
        for pressed in (True, False):
            self._notify("NotifyKeyboardKeysym", "(ub)", keysym, pressed)

    def picture(self):
        """The cast's next frame, the whole monitor, as a binary PPM. A reader that joins the
        cast as the one before leaves is now and then never linked, so one that gets no
        frame soon is ended and another started."""
        path = os.path.join(self.folder, "frame.rgb")
        argv = ["gst-launch-1.0", "-q", "pipewiresrc", f"path={self.node}", "num-buffers=1",
                "!", "videoconvert", "!", "video/x-raw,format=RGB", "!", "filesink",
                f"location={path}"]
        deadline = time.monotonic() + SERVER_TIMEOUT
        while True:
            try:
                done = subprocess.run(argv, env=self.pipewire_env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=READER_TIMEOUT,
                                      start_new_session=True)
                break
            except subprocess.TimeoutExpired:
                if time.monotonic() >= deadline:
                    raise AssertionError("no frame of the screen cast within "
                                         f"{SERVER_TIMEOUT} s") from None
        if done.returncode != 0:
            raise AssertionError(f"gst-launch-1.0 failed with status {done.returncode}: "
                                 f"{done.stderr.decode(errors='replace')}")
        with open(path, "rb") as f:
            raw = f.read()
        if len(raw) != self.width * self.height * 3:
            raise AssertionError(f"a frame of {len(raw)} bytes, not {self.width}x{self.height}")
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + raw
