// What a Wayland display offers, asked over one connection before any video driver is
// chosen: whether it answers at all, whether it has an input seat (SDL's Wayland video
// needs one to take keys and the pointer; without one the window is refused with a message
// rather than opened deaf), and the largest output scale it announces (on a desktop whose
// outputs are scaled, an X11 window through Xwayland is stretched by the compositor, while
// a native Wayland window draws one to one).
#pragma once

struct wl_display;

enum class WaylandSeat {
    Offered,    // the display announces a wl_seat
    Missing,    // it answered with its globals, and no wl_seat among them
    Unreachable // no connection, or it broke before the answer
};

struct WaylandOffer {
    WaylandSeat seat = WaylandSeat::Unreachable;
    int largestScale = 0;          // of its wl_outputs, 1 where none says more; 0 when unreachable
    bool fractionalScales = false; // it announces wp_fractional_scale_manager_v1
};

// Lists the globals of `display` on a private queue, binds each wl_output for its scale (two
// round trips: the globals, then their events), and releases all it made again; the
// connection stays open.
WaylandOffer ProbeDisplay(wl_display *display);

// Connects to the display the environment names (WAYLAND_DISPLAY, else wayland-0 in
// XDG_RUNTIME_DIR), probes it and disconnects. A connection handed over in WAYLAND_SOCKET
// can be taken only once, so it is left to SDL untouched: a seat offered, scale unknown (0).
// To be asked only where a socket can be there (see wayland_socket.h).
WaylandOffer ProbeEnvironmentDisplay();
