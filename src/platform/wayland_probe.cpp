#include "wayland_probe.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace {

void Global(void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool *>(data) = true;
}

void GlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener listener = {Global, GlobalRemove};

} // namespace

WaylandSeat ProbeSeat(wl_display *display) {
    // A queue of its own, so nothing of another user of the connection is dispatched here.
    wl_event_queue *queue = wl_display_create_queue(display);
    if (queue == nullptr) return WaylandSeat::Unreachable;
    auto *wrapped = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    if (wrapped == nullptr) {
        wl_event_queue_destroy(queue);
        return WaylandSeat::Unreachable;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapped), queue);
    bool seat = false;
    wl_registry *registry = wl_display_get_registry(wrapped);
    wl_registry_add_listener(registry, &listener, &seat);
    // The globals are announced in answer to get_registry, so they have all arrived once
    // the round trip after it completes.
    const bool answered = wl_display_roundtrip_queue(display, queue) >= 0;
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(queue);
    if (!answered) return WaylandSeat::Unreachable;
    return seat ? WaylandSeat::Offered : WaylandSeat::Missing;
}

WaylandSeat ProbeEnvironmentSeat() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr) return WaylandSeat::Offered;
    wl_display *display = wl_display_connect(nullptr);
    if (display == nullptr) return WaylandSeat::Unreachable;
    const WaylandSeat seat = ProbeSeat(display);
    wl_display_disconnect(display);
    return seat;
}
