// What a Wayland display offers, asked before SDL's Wayland video starts on it: SDL 2.26
// sets up its mouse through the display's input seat without checking that there is one,
// and crashes on a display (such as a headless compositor's) that offers none.
#pragma once

struct wl_display;

enum class WaylandSeat {
    Offered,    // the display announces a wl_seat
    Missing,    // it answered with its globals, and no wl_seat among them
    Unreachable // no connection, or it broke before the answer
};

// Lists the globals of `display` with one round trip on a registry of its own, which is
// destroyed again; the connection stays open.
WaylandSeat ProbeSeat(wl_display *display);

// Connects to the display the environment names (WAYLAND_DISPLAY, else wayland-0 in
// XDG_RUNTIME_DIR), probes it and disconnects. A connection handed over in WAYLAND_SOCKET
// can be taken only once, so it is left to SDL untouched and reported as Offered.
WaylandSeat ProbeEnvironmentSeat();
