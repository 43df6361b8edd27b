"""The Display shape: a private display server the program's window opens on, driven the
way a person would drive it (pointer, keys, the window's close request) and read back (the
window's size and caption, a screenshot of its drawing area).

A run of the tests uses one kind of display, named by FOLDTONE_E2E_DISPLAY (default: the
first in kinds.txt, "xvfb"), at an output scale given after an "@" ("sway@2": an output of
scale 2; 1 unless said); tests/CMakeLists.txt registers the tests about the window and its
drawing once per kind and scale kinds.txt lists. A new kind of display is one module here
with a subclass of Display and one line in kinds.txt. Every position and size below is in
the screen's physical pixels, whatever the scale.

A subclass provides:
  NAME                    its name in FOLDTONE_E2E_DISPLAY and in the test names
  SCALES                  the output scales it can run at (default: 1 alone)
  __init__(width, height, scale)  the size of its one screen (output) in pixels and the
                          output's scale (kept in self.scale), not yet started
  _start(), stop()        start it and wait for it by a handshake; stop everything it
                          started (see procs.Started: safe half way and twice)
  env()                   its own variables only (DISPLAY, WAYLAND_DISPLAY ...): what a
                          client needs to reach it, nothing of the caller's
  window(program, timeout)  waits until `program` (a program.Program) shows a mapped
                          window and returns it (an int, the display's own id for it);
                          every method below that takes a window takes this
  windows_named(name)     the shown windows whose caption is `name`
  window_origin(window)   screen position of the drawing area's upper-left pixel
  window_size(window)     (width, height) of the drawing area
  captions(window)        every caption the display holds for the window (X has two)
  fixed_size(window)      the size the display keeps the window at because the window asks
                          for a fixed one (X: equal minimum and maximum size hints; a tiling
                          compositor: floated at its own size), or None
  send_close_request(window)  what the display's close button sends the window's owner
  screen_size()           (width, height) of the screen
  move_pointer(x, y)      in screen pixels; returns once the server has carried it out
  pointer()               (x, y) in screen pixels
  button(pressed)         presses (True) or releases the left button where the pointer is
  press_key(window, key)  presses and releases `key` (an X keysym name, e.g. "Escape") with
                          the window focused, returning once it has been delivered
  screenshot(window)      the drawing area's pixels as a binary PPM
  cursor_cover(window)    pixels of the drawing area (column, row) a screenshot may show
                          the pointer's image over
  TIE_PIXELS              pixels of a drawn trace its rasteriser may leave dark where a line
                          end ties between two rows
  CENTRES                 whether it puts a new window in the middle of the screen (with
                          the title bar the window draws above its drawing area, if any)
  decoration_above(window)  rows of the window's own decorations right above its drawing
                          area, which the display centres with it: none unless said
  rest                    a place on the screen where no window opens: (0, 0) unless said
  POINTER_WHOLE_UNITS     whether it tells windows the pointer in whole units of its own
                          (pointer_reaches then says which pixel a move reaches)
  title_bar(window)       where the window draws its own title bar: the pixels just above
                          the drawing area (binary PPM)
  as_placed               set before window(): at a fractional scale, the window stays
                          where the compositor placed it, even between pixels (else a
                          compositor that places it between them, sway, moves it onto whole
                          pixels)
It gets move_pointer_over(window, x, y), in window coordinates, before_window() (what to
do before a program whose window will be awaited starts: nothing) and process() (the display
server's own process, its subprocess.Popen kept in self.proc by each kind, for tests that
stop, end or kill the server under the program) from this class. What a
display cannot tell (a compositor that tells no client about another's windows) it answers
with NotReported, which skips the check asking and says why.
"""

import math
import unittest

from .choice import chosen, default, listed
from .procs import Started

# Display kinds by name: the module in this package and its class.
KINDS = listed("display")

# How far the pointer's image can reach from the pointer: a cursor of the default size (24)
# or the next larger one a theme may offer, from a hot spot anywhere in it.
CURSOR_REACH = 32

# The window's size in pixels at a fractional output scale: the smallest size in whole units
# that is a whole number of pixels and holds the drawing area (684 x 334 units at 1.5), which
# then sits at its top left beside a margin. At a whole scale it is the drawing area's.
FRACTIONAL_WINDOW = {1.25: (1025, 500), 1.5: (1026, 501), 1.75: (1029, 504)}


class NotReported(unittest.SkipTest):
    """What the display cannot tell; a test asking is skipped with the reason."""


class Display(Started):
    """A display server of one kind; see the module's docstring for what a kind provides."""

    NAME = None
    SCALES = (1,)
    TIE_PIXELS = 0
    CENTRES = True
    # Whether the compositor passes the pointer on to windows in whole units of its own
    # (rounded to the nearest), not in its protocol's 1/256 of a unit.
    POINTER_WHOLE_UNITS = False
    rest = (0, 0)
    # Whether a window stays where the compositor placed it at a fractional scale; the tests
    # move it onto whole pixels where the compositor can place it between them.
    as_placed = False

    def move_pointer_over(self, window, x, y):
        """Moves the pointer to (x, y) in a window's drawing area."""
        left, top = self.window_origin(window)
        self.move_pointer(left + x, top + y)

    def pointer_reaches(self, x, y):
        """The drawing-area pixel a window is told the pointer is over when it is moved to
        (x, y): that one, unless the compositor passes it on in whole units at a scale
        above 1, which then reach only every scale-th pixel."""
        if not self.POINTER_WHOLE_UNITS or self.scale == 1:
            return x, y
        return tuple(int(math.floor(v / self.scale + 0.5) * self.scale) for v in (x, y))

    def cursor_cover(self, window):
        return set()

    def decoration_above(self, window):
        return 0

    def process(self):
        """The display server's process, while it runs."""
        return self.proc

    def before_window(self):
        """Called before a program whose window is awaited starts."""

    def title_bar(self, window):
        raise NotReported(f"windows on {self.NAME} have no title bar of their own")


def _name_and_scale(name=None):
    """(kind, scale) from `name`, else from FOLDTONE_E2E_DISPLAY: "kind" or "kind@scale"."""
    name = name or default(KINDS, "FOLDTONE_E2E_DISPLAY")
    kind_name, _, scale = name.partition("@")
    return kind_name, float(scale) if scale else 1


def kind(name=None):
    """The Display subclass called `name` (default: the one FOLDTONE_E2E_DISPLAY names)."""
    return chosen(KINDS, "FOLDTONE_E2E_DISPLAY", _name_and_scale(name)[0])


def display(width=1920, height=1080, name=None):
    """A private display of the chosen kind (or `name`) at its scale, not yet started."""
    cls, scale = kind(name), _name_and_scale(name)[1]
    if scale not in cls.SCALES:
        raise AssertionError(f"{cls.NAME} runs at output scales {cls.SCALES}, not {scale}")
    return cls(width, height, scale)
