// The largest output scale a Wayland display announces, asked before a video driver is
// chosen: on a desktop whose outputs are scaled (GNOME's or KDE's at 2, or at a fractional
// scale, which they announce rounded up) an X11 window through Xwayland is stretched by the
// compositor, while a native Wayland window draws one to one (see pixel_scale.h).
#pragma once

struct wl_display;

// Binds each wl_output of `display` on a queue of its own for two round trips (the
// globals, then their events) and returns the largest scale among them: 1 where none says
// more, 0 when the display does not answer. The connection stays open.
int LargestOutputScale(wl_display *display);

// Connects to the display the environment names, probes it and disconnects; 0 when there
// is none, when it was handed over in WAYLAND_SOCKET (which can be taken only once), or when
// it cannot be found without a runtime directory.
int EnvironmentOutputScale();
