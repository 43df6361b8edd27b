#include "libdecor_guard.h"

#include "display_loss.h"

#include <wayland-client-core.h>

void ClearForLibdecorDispatch(wl_display *display) {
    if (display == nullptr) return;
    // Fails only on a failed connection, which EndIfWaylandLost then ends on.
    if (wl_display_dispatch_pending(display) < 0) EndIfWaylandLost(display);
}
