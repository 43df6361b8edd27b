#include "output_scale_probe.h"

#include "wayland_socket.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// What the probe gathers: the outputs bound and the largest scale they told.
struct OutputScaleProbe {
    std::vector<wl_output *> outputs;
    int largest = 1;
};

void Geometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
              const char *, int32_t) {}
void Mode(void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) {}
void Done(void *, wl_output *) {}
void Scale(void *data, wl_output *, int32_t factor) {
    auto *probe = static_cast<OutputScaleProbe *>(data);
    probe->largest = std::max(probe->largest, static_cast<int>(factor));
}

// Bound at version 2: name and description (version 4) never come.
const wl_output_listener outputListener = {Geometry, Mode, Done, Scale, nullptr, nullptr};

void Global(void *data, wl_registry *registry, uint32_t name, const char *interface,
            uint32_t version) {
    // The scale event came with version 2.
    if (std::strcmp(interface, wl_output_interface.name) != 0 || version < 2) return;
    auto *probe = static_cast<OutputScaleProbe *>(data);
    auto *output =
        static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    if (output == nullptr) return;
    wl_output_add_listener(output, &outputListener, probe);
    probe->outputs.push_back(output);
}

void GlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {Global, GlobalRemove};

} // namespace

int LargestOutputScale(wl_display *display) {
    wl_event_queue *queue = wl_display_create_queue(display);
    if (queue == nullptr) return 0;
    auto *wrapped = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    if (wrapped == nullptr) {
        wl_event_queue_destroy(queue);
        return 0;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapped), queue);
    OutputScaleProbe probe;
    wl_registry *registry = wl_display_get_registry(wrapped);
    wl_registry_add_listener(registry, &registryListener, &probe);
    // The globals arrive in answer to get_registry, an output's scale in answer to its bind.
    const bool answered = wl_display_roundtrip_queue(display, queue) >= 0 &&
                          wl_display_roundtrip_queue(display, queue) >= 0;
    for (wl_output *output : probe.outputs)
        wl_output_destroy(output);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(queue);
    return answered ? probe.largest : 0;
}

int EnvironmentOutputScale() {
    // A handed-over connection can be taken only once; where no socket can be there the
    // client library is not asked, as it complains on standard error then.
    if (std::getenv("WAYLAND_SOCKET") != nullptr || WaylandSocketMissing() != nullptr) return 0;
    wl_display *display = wl_display_connect(nullptr);
    if (display == nullptr) return 0;
    const int scale = LargestOutputScale(display);
    wl_display_disconnect(display);
    return scale;
}
