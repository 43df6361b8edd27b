"""GNOME's own remote-desktop and screen-cast interfaces (org.gnome.Mutter.RemoteDesktop and
.ScreenCast) on a compositor's session bus, for a compositor that runs headless, with no
window on another display to drive: one remote-desktop session with a screen cast of the
primary monitor (the pointer drawn in), the pointer and keys put in through that session,
and pictures read from the cast by GStreamer's pipewiresrc over the PipeWire the compositor
casts to. The sessions live as long as the connection that made them, so it is held open
until close(). The monitor's scale is set through org.gnome.Mutter.DisplayConfig."""

import os
import subprocess
import time

from gi.repository import Gio, GLib
from Xlib import XK

from .display import NotReported
from .procs import SERVER_TIMEOUT, poll_until

RD = "org.gnome.Mutter.RemoteDesktop"
SC = "org.gnome.Mutter.ScreenCast"
DC = "org.gnome.Mutter.DisplayConfig"
CURSOR_EMBEDDED = 1  # the screen cast's cursor-mode: the pointer's image drawn into it
BTN_LEFT = 0x110  # the left button's evdev code
TEMPORARY = 1  # ApplyMonitorsConfig's method: until the compositor ends
READER_TIMEOUT = 4.0  # for one reader's frame; a frame comes within a tenth of a second


class ScreenCast:
    """The session on the bus at `bus_address`, casting a `width` x `height` monitor over
    the PipeWire that `pipewire_env` reaches; pictures are written into `folder`."""

    def __init__(self, bus_address, pipewire_env, width, height, folder):
        self.bus_address, self.pipewire_env = bus_address, pipewire_env
        self.width, self.height, self.folder = width, height, folder
        self.connection = self.session = self.stream = self.node = None

    def _call(self, name, path, interface, method, args=None, reply=None):
        return self.connection.call_sync(
            name, path, interface, method, args, reply and GLib.VariantType(reply),
            Gio.DBusCallFlags.NONE, int(SERVER_TIMEOUT * 1000), None).unpack()

    def open(self, scale=1):
        """Connects once the compositor offers its interfaces, sets the monitor's scale,
        starts the sessions and waits for the first picture of the cast."""
        self.connection = Gio.DBusConnection.new_for_address_sync(
            self.bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        def offered():
            owners = [self._call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "NameHasOwner",
                                 GLib.Variant("(s)", (name,)), "(b)")[0] for name in (RD, SC, DC)]
            return all(owners)

        if not poll_until(offered, SERVER_TIMEOUT, 0.1):
            raise AssertionError("the compositor offers no remote-desktop and screen-cast "
                                 "interfaces on its session bus")
        if scale != 1:
            self._set_scale(scale)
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

    def _set_scale(self, scale):
        serial, monitors, _, _ = self._call(DC, "/org/gnome/Mutter/DisplayConfig", DC,
                                            "GetCurrentState")
        (connector, *_), modes, _ = monitors[0]
        mode = next(m[0] for m in modes if m[6].get("is-current"))
        try:
            self._call(DC, "/org/gnome/Mutter/DisplayConfig", DC, "ApplyMonitorsConfig",
                       GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})",
                                    (serial, TEMPORARY, [(0, 0, float(scale), 0, True,
                                                          [(connector, mode, {})])], {})))
        except GLib.Error as e:
            # A scale that would leave the monitor too small a desktop, say.
            if "InvalidArgs" not in e.message:
                raise
            raise NotReported(f"the compositor takes no scale {scale:g} for a {self.width}x"
                              f"{self.height} monitor: {e.message}") from None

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
