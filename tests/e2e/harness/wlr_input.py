"""A pointer and a keyboard of the tests' own on a wlroots compositor (sway, and any other
that offers the wlr virtual-pointer and the virtual-keyboard protocols). Nothing in Debian
drives a Wayland pointer on a compositor without input devices, so VirtualInput speaks the
Wayland wire protocol itself: a few requests of wl_display, wl_registry and those two
protocols, over the compositor's socket (see wire.py)."""

import os
import struct
import time

from .wire import WireClient

BTN_LEFT = 0x110  # the left button's Linux input event code
STEPS = 256  # a unit's steps in a Wayland position (wl_fixed_t)

# The keymap of the keyboard that presses nothing: one key, from the system's XKB data.
KEYMAP = """xkb_keymap {
  xkb_keycodes "foldtone" { minimum = 8; maximum = 255; <ESC> = 9; };
  xkb_types "foldtone" { include "complete" };
  xkb_compatibility "foldtone" { include "complete" };
  xkb_symbols "foldtone" { key <ESC> { [ Escape ] }; };
};
"""


class VirtualInput(WireClient):
    """A pointer and a keyboard of our own on a compositor offering the wlr virtual-pointer
    and the virtual-keyboard protocols. Every request is followed by a wl_display.sync
    round trip, so it has been carried out (and passed on to the window concerned) when the
    call returns.

    The keyboard presses nothing: it gives the seat a keyboard with a keymap from before
    the program starts. A client asks for keyboard events only once the seat has a keyboard,
    and it is sent a keymap only by the seat's active keyboard; wtype's keyboard, made for
    one run, takes that role and leaves the seat without one when it goes. reactivate()
    makes this keyboard the active one again."""

    def __init__(self, path, width, height, scale=1, layout=None):
        # Absolute positions are given as fractions of the output layout, here the single
        # output of width x height pixels at `scale`, `layout` (width, height) of the
        # compositor's units: a pixel's centre in units over the layout's size, in 256ths of
        # a unit (the precision a window is told), lands on that pixel at any scale, also
        # where the layout's size in units is rounded (1097 units for 1920 pixels at 1.75).
        # Its edge would not: 400 pixels at 1.75 are 228.571 units, told as 228.5703.
        super().__init__(path)
        self.width, self.height, self.scale = width, height, scale
        self.layout = layout or (width / scale, height / scale)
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

    @staticmethod
    def _time():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def move_to(self, x, y):
        """Puts the pointer at (x, y) in layout pixels."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise AssertionError(f"({x}, {y}) is off the {self.width}x{self.height} output")
        units = [round((v + 0.5) / self.scale * STEPS) for v in (x, y)]
        extent = [round(v * STEPS) for v in self.layout]
        self._send(self.pointer, 1, struct.pack("=IIIII", self._time(), *units,
                                                *extent))  # motion_absolute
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

