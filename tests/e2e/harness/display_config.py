"""mutter's monitor settings over its session bus (org.gnome.Mutter.DisplayConfig), as GNOME's
Settings reads and changes them: the one monitor's mode, the scales mutter offers for it and
the scale it runs at, and a scale applied for as long as mutter runs."""

from gi.repository import Gio, GLib

from .display import NotReported
from .procs import SERVER_TIMEOUT, poll_until

DC = "org.gnome.Mutter.DisplayConfig"
PATH = "/org/gnome/Mutter/DisplayConfig"
TEMPORARY = 1  # ApplyMonitorsConfig's method: until the compositor ends
LOGICAL = 1  # the layout mode in which a monitor may take a fractional scale
SAME = 1e-4  # scales closer than this are one (mutter tells them as doubles)


def connect(bus_address):
    """A connection to the session bus at `bus_address`."""
    return Gio.DBusConnection.new_for_address_sync(
        bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def call(connection, name, path, interface, method, args=None, reply=None):
    return connection.call_sync(
        name, path, interface, method, args, reply and GLib.VariantType(reply),
        Gio.DBusCallFlags.NONE, int(SERVER_TIMEOUT * 1000), None).unpack()


def wait_for_names(connection, names):
    """Whether every one of the bus names `names` is owned within SERVER_TIMEOUT."""
    def owned():
        return all(call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)),
                        "(b)")[0] for name in names)
    return poll_until(owned, SERVER_TIMEOUT, 0.1)


class Monitor:
    """The first monitor as mutter tells it now: `serial` (of the state), `connector`,
    `mode` (its current mode's id), `supported` (the scales mutter offers for that mode),
    `scale` (its logical monitor's) and `layout` (mutter's layout mode)."""

    def __init__(self, connection):
        if not wait_for_names(connection, (DC,)):
            raise AssertionError(f"mutter offers no {DC} on its session bus")
        self.serial, monitors, logical, properties = call(connection, DC, PATH, DC,
                                                          "GetCurrentState")
        (self.connector, *_), modes, _ = monitors[0]
        current = next(m for m in modes if m[6].get("is-current"))
        self.mode, self.supported = current[0], list(current[5])
        self.scale = logical[0][2]
        self.layout = properties.get("layout-mode")


def take_scale(connection, scale, width, height):
    """Runs the monitor at the offered scale nearest `scale` and returns the scale it runs
    at. A fractional scale is offered only for whole logical sizes (1.739 for 1.75 on a Full
    HD mode), and only in the logical layout mode that fractional scaling puts mutter in; a
    whole scale must be offered as it is, else the check asking is skipped."""
    monitor = Monitor(connection)
    if scale != int(scale) and monitor.layout != LOGICAL:
        raise AssertionError(f"mutter lays its monitors out in mode {monitor.layout}, not the "
                             f"logical mode ({LOGICAL}) of fractional scaling")
    offered = min(monitor.supported, key=lambda s: abs(s - scale))
    if scale == int(scale) and abs(offered - scale) > SAME:
        raise NotReported(f"the compositor takes no scale {scale:g} for a {width}x{height} "
                          f"monitor: it offers {', '.join(f'{s:.4g}' for s in monitor.supported)}")
    if abs(monitor.scale - offered) > SAME:
        try:
            call(connection, DC, PATH, DC, "ApplyMonitorsConfig",
                 GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})",
                              (monitor.serial, TEMPORARY,
                               [(0, 0, float(offered), 0, True,
                                 [(monitor.connector, monitor.mode, {})])], {})))
        except GLib.Error as e:
            # A scale that would leave the monitor too small a desktop, say.
            if "InvalidArgs" not in e.message:
                raise
            raise NotReported(f"the compositor takes no scale {offered:g} for a {width}x"
                              f"{height} monitor: {e.message}") from None
    taken = Monitor(connection).scale
    if abs(taken - offered) > SAME:
        raise AssertionError(f"mutter runs its monitor at scale {taken:g}, not {offered:g}")
    return taken
