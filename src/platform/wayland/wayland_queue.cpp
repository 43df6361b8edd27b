#include "wayland_queue.h"

#include <wayland-client-core.h>

bool WaylandEventsQueued(wl_display *display) {
    // Preparing to read fails while the default queue holds events; a read prepared is
    // cancelled at once, which wakes any other thread waiting to read.
    if (wl_display_prepare_read(display) != 0) return true;
    wl_display_cancel_read(display);
    return false;
}
