#include "present_watch.h"

#include <poll.h>
#include <wayland-client.h>

namespace {

struct PresentWatch {
    wl_display *display = nullptr;
    wl_event_queue *queue = nullptr;
    wl_display *wrapper = nullptr;  // the display, with the objects it makes on `queue`
    wl_callback *pending = nullptr; // the sync sent after the last present, until answered
    uint64_t sentAt = 0;            // when it was sent
};

PresentWatch watch;

void Answered(void *, wl_callback *callback, uint32_t) {
    wl_callback_destroy(callback);
    watch.pending = nullptr;
}

const wl_callback_listener answerListener = {Answered};

// Reads the Wayland events that have arrived, without waiting, and dispatches those of
// the watch's queue (the others stay queued for SDL's next pump). Nothing else reads the
// connection meanwhile: SDL and the GL driver read it on this thread only.
void ReadArrived() {
    while (wl_display_prepare_read_queue(watch.display, watch.queue) != 0)
        if (wl_display_dispatch_queue_pending(watch.display, watch.queue) < 0) return;
    pollfd socket = {wl_display_get_fd(watch.display), POLLIN, 0};
    if (poll(&socket, 1, 0) > 0) {
        if (wl_display_read_events(watch.display) < 0) return;
    } else {
        wl_display_cancel_read(watch.display);
    }
    wl_display_dispatch_queue_pending(watch.display, watch.queue);
}

// Drops a sync still unanswered: its answer, when it comes, is thrown away.
void Forget() {
    if (watch.pending != nullptr) wl_callback_destroy(watch.pending);
    watch.pending = nullptr;
}

} // namespace

void StartPresentWatch(wl_display *watched) {
    watch.queue = wl_display_create_queue(watched);
    watch.wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(watched));
    if (watch.queue == nullptr || watch.wrapper == nullptr) {
        StopPresentWatch();
        return;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(watch.wrapper), watch.queue);
    watch.display = watched;
}

bool PresentMayGoAhead(uint64_t nowMs) {
    if (watch.display == nullptr || watch.pending == nullptr) return true;
    ReadArrived();
    return watch.pending == nullptr || nowMs - watch.sentAt >= PresentPatienceMs;
}

void NotePresent(uint64_t nowMs) {
    if (watch.display == nullptr) return;
    Forget(); // unanswered only when the patience ran out: start over
    watch.pending = wl_display_sync(watch.wrapper);
    if (watch.pending != nullptr) wl_callback_add_listener(watch.pending, &answerListener, nullptr);
    wl_display_flush(watch.display);
    watch.sentAt = nowMs;
}

void StopPresentWatch() {
    Forget();
    if (watch.wrapper != nullptr) wl_proxy_wrapper_destroy(watch.wrapper);
    if (watch.queue != nullptr) wl_event_queue_destroy(watch.queue);
    watch = PresentWatch{};
}
