"""What the desktops that tell no client about another's windows share (weston, mutter,
kwin, cage): the program's drawing area is found in a picture of the whole output, by the
flat trace it draws while the pointer is away from it (a white row exactly as wide as the
drawing area, at half its height, and a white column at its left edge from the top down to
that row), and the pointer is moved into the window from its place at rest. What the
compositor cannot tell is reported as a skipped check (display.NotReported)."""

import socket
import struct

from .display import CURSOR_REACH, Display, NotReported
from .procs import SERVER_TIMEOUT, START_TIMEOUT, poll_until, stop
from .program import HEIGHT, WIDTH

WHITE = b"\xff\xff\xff"
MIDDLE = HEIGHT // 2  # the row of the flat trace, from the top of the drawing area


def _messages(sock):
    """The events a Wayland connection receives: (object id, opcode, payload)."""
    buffer = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            return
        buffer += chunk
        while len(buffer) >= 8:
            obj, word = struct.unpack_from("=II", buffer)
            size = word >> 16
            if len(buffer) < size:
                break
            yield obj, word & 0xFFFF, buffer[8:size]
            buffer = buffer[size:]


def _request(obj, opcode, args=b""):
    return struct.pack("=II", obj, (8 + len(args)) << 16 | opcode) + args


def _registry(path, seat=False):
    """(interfaces announced, the first wl_seat's capabilities or None) of the Wayland
    display at socket `path`, from a registry round trip on a connection of its own (and,
    with `seat`, a second one after binding the seat); None if it does not answer."""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            sock.settimeout(SERVER_TIMEOUT)
            sock.connect(path)
            # wl_display.get_registry(new id 2), then wl_display.sync(new id 3).
            sock.sendall(_request(1, 1, struct.pack("=I", 2))
                         + _request(1, 0, struct.pack("=I", 3)))
            found, seat_name, capabilities = set(), None, None
            for obj, opcode, payload in _messages(sock):
                if obj == 2 and opcode == 0:  # wl_registry.global
                    name, length = struct.unpack_from("=II", payload)
                    interface = payload[8:8 + length - 1].decode(errors="replace")
                    found.add(interface)
                    if interface == "wl_seat" and seat_name is None:
                        seat_name = name
                elif obj == 4 and opcode == 0:  # wl_seat.capabilities
                    capabilities, = struct.unpack_from("=I", payload)
                elif obj == 3 and opcode == 0:  # wl_callback.done
                    if not (seat and seat_name is not None):
                        return found, None
                    # wl_registry.bind(the seat, "wl_seat" version 1, new id 4), then
                    # wl_display.sync(new id 5).
                    interface = b"wl_seat\0"
                    sock.sendall(_request(2, 0, struct.pack("=II", seat_name, len(interface))
                                          + interface + struct.pack("=II", 1, 4))
                                 + _request(1, 0, struct.pack("=I", 5)))
                elif obj == 5 and opcode == 0:
                    return found, capabilities
    except OSError:
        pass
    return None


def globals_of(path):
    """The interfaces the Wayland display at socket `path` announces, or None if it does not
    answer."""
    answer = _registry(path)
    return answer and answer[0]


def seat_capabilities(path):
    """The capabilities (wl_seat's bits: 1 pointer, 2 keyboard) of the first seat the
    Wayland display at socket `path` announces, or None if it does not answer or has none."""
    answer = _registry(path, seat=True)
    return answer and answer[1]


def split_ppm(ppm):
    """((width, height), pixels) of an 8-bit binary PPM."""
    fields, at = [], 0
    while len(fields) < 4:
        while ppm[at:at + 1].isspace():
            at += 1
        start = at
        while at < len(ppm) and not ppm[at:at + 1].isspace():
            at += 1
        fields.append(ppm[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError(f"not an 8-bit binary PPM: {ppm[:20]!r}")
    width, height = int(fields[1]), int(fields[2])
    raw = ppm[at + 1:]
    if len(raw) != width * height * 3:
        raise AssertionError(f"a {width}x{height} PPM holds {len(raw)} bytes of pixels")
    return (width, height), raw


def crop_ppm(ppm, x, y, width, height):
    (full_width, full_height), raw = split_ppm(ppm)
    if x < 0 or y < 0 or x + width > full_width or y + height > full_height:
        raise AssertionError(f"{width}x{height}+{x}+{y} is off the {full_width}x{full_height} "
                             "screen")
    stride = full_width * 3
    rows = [raw[r * stride + 3 * x:r * stride + 3 * (x + width)] for r in range(y, y + height)]
    return b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows)


def find_flat_trace(ppm, pointer=None, scale=1):
    """(left, top, width, height) of a drawing area showing the flat trace in a binary PPM
    of a whole screen, or None: a run of white pixels exactly WIDTH long on one row, with the
    column at its left end white on each of the MIDDLE - 1 rows above it and not on the row
    above those (the drawing area's own top row may be lit there). The column reaching up
    MIDDLE rows puts the top edge there, and the trace at half the height makes the area
    twice that high. Pixels the pointer's image (of an output of `scale`) may cover, around
    `pointer`, count as whatever the test needs."""
    (width, height), raw = split_ppm(ppm)
    reach = int(CURSOR_REACH * scale)
    stride = width * 3

    def covered(c, r):
        return (pointer is not None and abs(c - pointer[0]) <= reach
                and abs(r - pointer[1]) <= reach)

    def white(c, r):
        return 0 <= r < height and raw[r * stride + 3 * c:r * stride + 3 * c + 3] == WHITE

    at = raw.find(WHITE * WIDTH)
    while at >= 0:
        row, offset = divmod(at, stride)
        column, end = offset // 3, offset // 3 + WIDTH
        if (offset % 3 == 0 and end <= width and row >= MIDDLE
                and (column == 0 or not white(column - 1, row))
                and (end == width or not white(end, row))
                and all(white(column, r) or covered(column, r)
                        for r in range(row - MIDDLE + 1, row))
                and (covered(column, row - MIDDLE - 1) or not white(column, row - MIDDLE - 1))):
            return column, row - MIDDLE, WIDTH, 2 * MIDDLE
        at = raw.find(WHITE * WIDTH, at + 1)
    return None


class PictureDesktop(Display):
    """A Display whose windows are found in pictures. Subclasses give NAME, _start() (which
    sets `socket`, the compositor's Wayland socket), _picture() (the whole output as a binary PPM), move_pointer(x, y),
    pointer(), _button(pressed), _key(key), and `rest`: where the pointer waits, on no
    window. A window is the number of the drawing area found, in the order found."""

    TIE_PIXELS = 4  # the same rasteriser, through the same EGL platform, as on sway
    # Whether the compositor puts a new window in the middle of the output, and whether it
    # leaves the window's decorations to the window (libdecor's title bar then).
    CENTRES = False
    CLIENT_DECORATIONS = False
    # Whether a move over the window goes by way of `rest` (see move_pointer_over).
    ENTER_FROM_REST = True

    def __init__(self, width=1920, height=1080, scale=1):
        self.width, self.height, self.scale = width, height, scale
        self.areas = []
        self.pressed = False
        # What a subclass starts: the compositor, a session bus for it, the display it runs
        # on as a window (a Display), and a folder for its runtime directory and log.
        self.proc = self.bus = self.host = self.dir = None

    def stop(self):
        stop(self.proc)
        self.proc = None
        stop(self.bus)
        self.bus = None
        if self.host is not None:
            self.host.stop()
            self.host = None
        self.remove_dir()

    def env(self):
        return {"WAYLAND_DISPLAY": self.socket}

    def before_window(self):
        """The pointer at rest: a window that opens under the pointer takes its position
        and draws no flat trace."""
        if self.pointer() != self.rest:
            self.move_pointer(*self.rest)

    def window(self, program, timeout=START_TIMEOUT):
        """The drawing area showing the flat trace, found with the pointer at rest (and put
        back where it was after)."""
        where = self.pointer()
        if where != self.rest:
            self.move_pointer(*self.rest)
        try:
            found = poll_until(lambda: program.running() and find_flat_trace(
                self._picture(), self.pointer(), self.scale), timeout, 0.1)
        finally:
            if where != self.rest:
                self.move_pointer(*where)
        if not found:
            raise AssertionError(f"no drawing area with a flat trace on {self.NAME} within "
                                 f"{timeout} s" + program.describe())
        self.areas.append(found)
        return len(self.areas) - 1

    def window_origin(self, window):
        return self.areas[window][:2]

    def window_size(self, window):
        return self.areas[window][2:]

    def windows_named(self, name):
        raise NotReported(f"{self.NAME} tells no client the captions of others' windows")

    def captions(self, window):
        raise NotReported(f"{self.NAME} tells no client the captions of others' windows")

    def fixed_size(self, window):
        raise NotReported(f"{self.NAME} tells no client the size hints of others' windows")

    def send_close_request(self, window):
        raise NotReported(f"{self.NAME} has no way for another client to close a window")

    def screen_size(self):
        return self.width, self.height

    def press_key(self, window, key):
        """`key` goes to the focused window: the compositor focuses a new window, and no
        other is open."""
        self._key(key)

    def button(self, pressed):
        self._button(pressed)
        self.pressed = pressed

    def move_pointer_over(self, window, x, y):
        """Moves the pointer to (x, y) in the drawing area by way of its place at rest
        (unless a button is held, when the window follows the pointer anyway), so that the
        window learns the position from the pointer's entering it: mutter's X11 backend
        passes on the first motion after an enter late, after later ones, or not at all,
        while entering is told at once and in order."""
        left, top = self.window_origin(window)
        if not (0 <= left + x < self.width and 0 <= top + y < self.height):
            raise NotReported(f"{self.NAME} put the window at ({left}, {top}), where ({x}, {y}) "
                              f"is off its {self.width}x{self.height} output")
        if self.ENTER_FROM_REST and not self.pressed and self.pointer() != self.rest:
            self.move_pointer(*self.rest)
        self.move_pointer(left + x, top + y)

    def screenshot(self, window):
        (x, y), (width, height) = self.window_origin(window), self.window_size(window)
        return crop_ppm(self._picture(), x, y, width, height)

    def cursor_cover(self, window):
        """CURSOR_REACH pixels around the pointer, at most, in window coordinates: the
        compositor draws the pointer's image into its output, at its scale."""
        left, top = self.window_origin(window)
        px, py = self.pointer()
        reach = int(CURSOR_REACH * self.scale)
        return {(c, r) for c in range(px - left - reach, px - left + reach + 1)
                for r in range(py - top - reach, py - top + reach + 1)}

    def title_bar(self, window, rows=None):
        """The `rows` rows of pixels (20 at scale 1, as many more as the scale) right above
        the drawing area, as wide as it (a binary PPM), where the window draws its own
        decorations."""
        rows = rows or int(20 * self.scale)
        if not self.CLIENT_DECORATIONS:
            raise NotReported(f"{self.NAME} decorates windows itself, if at all")
        (left, top), (width, _) = self.window_origin(window), self.window_size(window)
        if top < rows:
            raise AssertionError(f"the drawing area starts {top} rows from the top")
        return crop_ppm(self._picture(), left, top - rows, width, rows)
