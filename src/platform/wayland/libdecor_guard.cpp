#include "libdecor_guard.h"

#include "display_loss.h"

#include <dlfcn.h>
#include <wayland-client-core.h>

extern "C" int wl_display_dispatch_pending(wl_display *display) {
    using Dispatch = int (*)(wl_display *);
    static const auto library =
        reinterpret_cast<Dispatch>(dlsym(RTLD_NEXT, "wl_display_dispatch_pending"));
    const int dispatched = library(display);
    // Fails only on a failed connection, which EndIfWaylandLost then ends on.
    if (dispatched < 0) EndIfWaylandLost(display);
    return dispatched;
}
