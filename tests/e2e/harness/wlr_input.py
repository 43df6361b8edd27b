"""A pointer and a keyboard of the tests' own on a wlroots compositor (sway, and any other
that offers the wlr virtual-pointer and the virtual-keyboard protocols). Nothing in Debian
drives a Wayland pointer on a compositor without input devices, so VirtualInput speaks the
Wayland wire protocol itself: a few requests of wl_display, wl_registry and those two
protocols, over the compositor's socket."""

import os
import socket
import struct
import time

from .procs import SERVER_TIMEOUT

BTN_LEFT = 0x110  # the left button's Linux input event code

# The keymap of the keyboard that presses nothing: one key, from the system's XKB data.
KEYMAP = """xkb_keymap {
  xkb_keycodes "foldtone" { minimum = 8; maximum = 255; <ESC> = 9; };
  xkb_types "foldtone" { include "complete" };
  xkb_compatibility "foldtone" { include "complete" };
  xkb_symbols "foldtone" { key <ESC> { [ Escape ] }; };
};
"""

class WaylandError(AssertionError):
    pass


class VirtualInput:
    """A pointer and a keyboard of our own on a compositor offering the wlr virtual-pointer
    and the virtual-keyboard protocols. Every request is followed by a wl_display.sync
    round trip, so it has been carried out (and passed on to the window concerned) when the
    call returns.

    The keyboard presses nothing: it gives the seat a keyboard with a keymap from before
    the program starts. A client asks for keyboard events only once the seat has a keyboard,
    and it is sent a keymap only by the seat's active keyboard; wtype's keyboard, made for
    one run, takes that role and leaves the seat without one when it goes. reactivate()
    makes this keyboard the active one again."""

    def __init__(self, path, width, height):
        # Absolute positions are given as fractions of the output layout, here the single
        # output of width x height, so whole pixels map to whole pixels.
        self.width, self.height = width, height
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(SERVER_TIMEOUT)
        self.sock.connect(path)
        self._buffer = b""
        self._next_id = 2  # 1 is wl_display
        self._globals = {}
        self.registry = self._new_id()
        self._send(1, 1, struct.pack("=I", self.registry))  # wl_display.get_registry
        self.sync()
        seat = self._bind("wl_seat", 1)
        # The compositor takes new ids in order only, so each is made as it is sent.
        pointers = self._bind("zwlr_virtual_pointer_manager_v1", 1)
        self.pointer = self._new_id()
        self._send(pointers, 0, struct.pack("=II", seat, self.pointer))  # create_virtual_pointer
        keyboards = self._bind("zwp_virtual_keyboard_manager_v1", 1)
        self.keyboard = self._new_id()
        self._send(keyboards, 0, struct.pack("=II", seat, self.keyboard))  # create_virtual_keyboard
        keymap = KEYMAP.encode() + b"\0"
        fd = os.memfd_create("foldtone-keymap")
        try:
            os.write(fd, keymap)
            self._send(self.keyboard, 0, struct.pack("=II", 1, len(keymap)), fd)  # xkb_v1
        finally:
            os.close(fd)
        self.reactivate()

    def close(self):
        self.sock.close()

    def _new_id(self):
        self._next_id += 1
        return self._next_id - 1

    def _bind(self, interface, version):
        """wl_registry.bind of a global the compositor announced; returns the new id."""
        if interface not in self._globals:
            raise WaylandError(f"the compositor offers no {interface}")
        name = self._globals[interface][0]
        new = self._new_id()
        self._send(self.registry, 0, struct.pack("=I", name) + _string(interface.encode())
                   + struct.pack("=II", version, new))
        return new

    def _send(self, obj, opcode, payload=b"", fd=None):
        message = struct.pack("=II", obj, (8 + len(payload)) << 16 | opcode) + payload
        if fd is None:
            self.sock.sendall(message)
        elif socket.send_fds(self.sock, [message], [fd]) != len(message):
            raise WaylandError("a message with a file descriptor went out in part")

    def _messages(self):
        """Yields each (object, opcode, payload) the compositor sends, reading as needed."""
        while True:
            while len(self._buffer) >= 8:
                obj, word = struct.unpack_from("=II", self._buffer)
                size = word >> 16
                if len(self._buffer) < size:
                    break
                payload = self._buffer[8:size]
                self._buffer = self._buffer[size:]
                yield obj, word & 0xFFFF, payload
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout as e:
                raise WaylandError("the compositor did not answer") from e
            if not chunk:
                raise WaylandError("the compositor closed the connection")
            self._buffer += chunk

    def sync(self):
        """wl_display.sync: returns once the compositor has handled every request sent so
        far; collects the registry's globals on the way, fails on a protocol error."""
        callback = self._new_id()
        self._send(1, 0, struct.pack("=I", callback))
        for obj, opcode, payload in self._messages():
            if obj == 1 and opcode == 0:  # wl_display.error(object, code, message)
                target, code = struct.unpack_from("=II", payload)
                raise WaylandError(f"protocol error {code} on object {target}: "
                                   f"{_unstring(payload, 8)!r}")
            if obj == self.registry and opcode == 0:  # wl_registry.global
                name, = struct.unpack_from("=I", payload)
                interface = _unstring(payload, 4)
                version, = struct.unpack_from("=I", payload, len(payload) - 4)
                self._globals[interface] = (name, version)
            if obj == callback and opcode == 0:  # wl_callback.done
                return

    @staticmethod
    def _time():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def move_to(self, x, y):
        """Puts the pointer at (x, y) in layout pixels."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise AssertionError(f"({x}, {y}) is off the {self.width}x{self.height} output")
        self._send(self.pointer, 1, struct.pack("=IIIII", self._time(), x, y, self.width,
                                                self.height))  # motion_absolute
        self._send(self.pointer, 4, struct.pack("=I", self._time()))  # frame
        self.sync()
        self.position = (x, y)

    def button(self, pressed, button=BTN_LEFT):
        self._send(self.pointer, 2, struct.pack("=III", self._time(), button, int(pressed)))
        self._send(self.pointer, 4, struct.pack("=I", self._time()))  # frame
        self.sync()

    def reactivate(self):
        """Makes the keyboard the seat's active one, which sends its keymap to every client:
        a change of modifiers does that, so Shift is held and let go."""
        for depressed in (1, 0):
            self._send(self.keyboard, 2, struct.pack("=IIII", depressed, 0, 0, 0))  # modifiers
        self.sync()


def _string(data):
    data += b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def _unstring(payload, at):
    length, = struct.unpack_from("=I", payload, at)
    return payload[at + 4:at + 4 + length - 1].decode(errors="replace")


