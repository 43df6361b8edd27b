"""Sends a window the close request a window manager would send (a WM_DELETE_WINDOW client
message), through libX11. Run as its own process, since libX11 ends the whole process on a
lost connection:
  python3 -m harness.x11_close DISPLAY WINDOW"""

import ctypes
import ctypes.util
import sys


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def close_request(display_name, wid):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    errors = []
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    handler = handler_type(lambda _d, _e: errors.append(1) or 0)
    x11.XSetErrorHandler(handler)

    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        sys.exit(f"cannot open display {display_name}")
    event = _XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = wid
    event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    sent = x11.XSendEvent(dpy, wid, 0, 0, ctypes.byref(event))  # no event mask: to the owner
    x11.XSync(dpy, 0)
    x11.XCloseDisplay(dpy)
    if not sent or errors:
        sys.exit(f"close request to window {wid:#x} failed")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: python3 -m harness.x11_close DISPLAY WINDOW")
    close_request(sys.argv[1], int(sys.argv[2], 0))
