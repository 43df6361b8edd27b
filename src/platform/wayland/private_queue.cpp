/*
 * Pairs an event queue with a proxy wrapper assigned to it, so that the two are made and released
 * together.
 */
#include "private_queue.h"

#include <wayland-client-core.h>

bool OpenPrivateQueue(PrivateQueue &queue, wl_display *display, void *object) {
    queue = PrivateQueue{};
    queue.queue = wl_display_create_queue(display);
    if (queue.queue == nullptr) return false;
    queue.wrapper = wl_proxy_create_wrapper(object);
    if (queue.wrapper == nullptr) {
        ClosePrivateQueue(queue);
        return false;
    }
    wl_proxy_set_queue(static_cast<wl_proxy *>(queue.wrapper), queue.queue);
    // Set last, so a non-null display means that the queue and the wrapper both exist.
    queue.display = display;
    return true;
}

void ClosePrivateQueue(PrivateQueue &queue) {
    if (queue.wrapper != nullptr) wl_proxy_wrapper_destroy(queue.wrapper);
    if (queue.queue != nullptr) wl_event_queue_destroy(queue.queue);
    queue = PrivateQueue{};
}
