/*
 * Reads a display's globals through registry callbacks that gather their findings in one Probe on
 * the caller's stack. The first round trip runs Global, which notes the seat and the
 * fractional-scale manager and binds the outputs; the second runs Scale for those outputs. The
 * findings count only if both succeed, and the proxies are destroyed before the queue they report
 * to.
 */
#include "wayland_probe.h"

#include "private_queue.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Probe {
    bool seat = false;
    bool fractional = false;
    std::vector<wl_output *> outputs;
    // Starts at 1, so an output that sends no scale, or one too old to be bound, counts as
    // unscaled.
    int largest = 1;
};

// libwayland aborts on an event whose listener entry is null, so the version 2 events that are not
// needed here get empty handlers.
void Geometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
              const char *, int32_t) {}
void Mode(void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) {}
void Done(void *, wl_output *) {}
void Scale(void *data, wl_output *, int32_t factor) {
    auto *probe = static_cast<Probe *>(data);
    // Outputs at scales 1, 2 and 1 leave 2 here, whatever order they report in.
    probe->largest = std::max(probe->largest, static_cast<int>(factor));
}

// Bound at version 2: name and description (version 4) never come.
const wl_output_listener outputListener = {Geometry, Mode, Done, Scale, nullptr, nullptr};

void Global(void *data, wl_registry *registry, uint32_t name, const char *interface,
            uint32_t version) {
    auto *probe = static_cast<Probe *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0) probe->seat = true;
    if (std::strcmp(interface, "wp_fractional_scale_manager_v1") == 0) probe->fractional = true;
    // The scale event came with version 2.
    if (std::strcmp(interface, wl_output_interface.name) != 0 || version < 2) return;
    auto *output =
        static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    if (output == nullptr) return;
    wl_output_add_listener(output, &outputListener, probe);
    probe->outputs.push_back(output);
}

void GlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {Global, GlobalRemove};

} // namespace

WaylandOffer ProbeDisplay(wl_display *display) {
    PrivateQueue queue;
    if (!OpenPrivateQueue(queue, display, display)) return {};
    Probe probe;
    wl_registry *registry = wl_display_get_registry(static_cast<wl_display *>(queue.wrapper));
    wl_registry_add_listener(registry, &registryListener, &probe);
    // The globals arrive in answer to get_registry, an output's scale in answer to its bind.
    const bool answered = wl_display_roundtrip_queue(display, queue.queue) >= 0 &&
                          wl_display_roundtrip_queue(display, queue.queue) >= 0;
    // Runs after a failed round trip too, as outputs may have been bound before the connection
    // broke.
    for (wl_output *output : probe.outputs)
        wl_output_destroy(output);
    wl_registry_destroy(registry);
    ClosePrivateQueue(queue);
    if (!answered) return {};
    return {probe.seat ? WaylandSeat::Offered : WaylandSeat::Missing, probe.largest,
            probe.fractional};
}

WaylandOffer ProbeEnvironmentDisplay() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr) return {WaylandSeat::Offered, 0};
    wl_display *display = wl_display_connect(nullptr);
    if (display == nullptr) return {};
    const WaylandOffer offer = ProbeDisplay(display);
    wl_display_disconnect(display);
    return offer;
}
