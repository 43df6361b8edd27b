#include "present_watch.h"

#include "private_queue.h"

#include <poll.h>
#include <wayland-client.h>

namespace {

struct PresentWatch {
    PrivateQueue queue;             // its display wrapped: the syncs are answered there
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
    wl_display *display = watch.queue.display;
    while (wl_display_prepare_read_queue(display, watch.queue.queue) != 0)
        if (wl_display_dispatch_queue_pending(display, watch.queue.queue) < 0) return;
    pollfd socket = {wl_display_get_fd(display), POLLIN, 0};
    if (poll(&socket, 1, 0) > 0) {
        if (wl_display_read_events(display) < 0) return;
    } else {
        wl_display_cancel_read(display);
    }
    wl_display_dispatch_queue_pending(display, watch.queue.queue);
}

// Drops a sync still unanswered: its answer, when it comes, is thrown away.
void Forget() {
    if (watch.pending != nullptr) wl_callback_destroy(watch.pending);
    watch.pending = nullptr;
}

} // namespace

void StartPresentWatch(wl_display *watched) {
    OpenPrivateQueue(watch.queue, watched, watched);
}

bool PresentMayGoAhead(uint64_t nowMs) {
    if (watch.queue.display == nullptr || watch.pending == nullptr) return true;
    ReadArrived();
    return watch.pending == nullptr || nowMs - watch.sentAt >= PresentPatienceMs;
}

void NotePresent(uint64_t nowMs) {
    if (watch.queue.display == nullptr) return;
    Forget(); // unanswered only when the patience ran out: start over
    watch.pending = wl_display_sync(static_cast<wl_display *>(watch.queue.wrapper));
    if (watch.pending != nullptr) wl_callback_add_listener(watch.pending, &answerListener, nullptr);
    wl_display_flush(watch.queue.display);
    watch.sentAt = nowMs;
}

void StopPresentWatch() {
    Forget();
    ClosePrivateQueue(watch.queue);
}
