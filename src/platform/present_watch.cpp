#include "present_watch.h"

#include <poll.h>
#include <wayland-client.h>

namespace {

wl_display *display = nullptr;
wl_event_queue *queue = nullptr;
wl_display *wrapper = nullptr;  // the display, with the objects it makes on `queue`
wl_callback *pending = nullptr; // the sync sent after the last present, until answered
uint64_t sentAt = 0;            // when it was sent

void Answered(void *, wl_callback *callback, uint32_t) {
    wl_callback_destroy(callback);
    pending = nullptr;
}

const wl_callback_listener answerListener = {Answered};

// Reads the Wayland events that have arrived, without waiting, and dispatches those of
// `queue` (the others stay queued for SDL's next pump). Nothing else reads the connection
// meanwhile: SDL and the GL driver read it on this thread only.
void ReadArrived() {
    while (wl_display_prepare_read_queue(display, queue) != 0)
        if (wl_display_dispatch_queue_pending(display, queue) < 0) return;
    pollfd socket = {wl_display_get_fd(display), POLLIN, 0};
    if (poll(&socket, 1, 0) > 0) {
        if (wl_display_read_events(display) < 0) return;
    } else {
        wl_display_cancel_read(display);
    }
    wl_display_dispatch_queue_pending(display, queue);
}

// Drops a sync still unanswered: its answer, when it comes, is thrown away.
void Forget() {
    if (pending != nullptr) wl_callback_destroy(pending);
    pending = nullptr;
}

} // namespace

void StartPresentWatch(wl_display *watched) {
    queue = wl_display_create_queue(watched);
    wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(watched));
    if (queue == nullptr || wrapper == nullptr) {
        StopPresentWatch();
        return;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
    display = watched;
}

bool PresentMayGoAhead(uint64_t nowMs) {
    if (display == nullptr || pending == nullptr) return true;
    ReadArrived();
    return pending == nullptr || nowMs - sentAt >= PresentPatienceMs;
}

void NotePresent(uint64_t nowMs) {
    if (display == nullptr) return;
    Forget(); // unanswered only when the patience ran out: start over
    pending = wl_display_sync(wrapper);
    if (pending != nullptr) wl_callback_add_listener(pending, &answerListener, nullptr);
    wl_display_flush(display);
    sentAt = nowMs;
}

void StopPresentWatch() {
    Forget();
    if (wrapper != nullptr) wl_proxy_wrapper_destroy(wrapper);
    if (queue != nullptr) wl_event_queue_destroy(queue);
    wrapper = nullptr;
    queue = nullptr;
    display = nullptr;
}
