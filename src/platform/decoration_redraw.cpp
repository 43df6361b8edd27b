/*
 * Times redraws through frame callbacks kept on a private event queue. WatchDecorations sets a
 * budget of rounds, BeforeWatchedPresent spends one per callback requested, and the answer raises
 * a flag that DecorationsDue takes after dispatching that queue.
 */
#include "decoration_redraw.h"

#include <wayland-client.h>

namespace {

struct DecorationRedraw {
    wl_display *display = nullptr;
    wl_event_queue *queue = nullptr;
    wl_surface *surface = nullptr; // the window's surface, making its callbacks on `queue`
    wl_callback *frame = nullptr;  // asked for at the last watched present, until answered
    int rounds = 0;                // watched presents still to come
    bool due = false;
};

DecorationRedraw state;

void Answered(void *, wl_callback *callback, uint32_t) {
    wl_callback_destroy(callback);
    state.frame = nullptr;
    state.due = true;
}

const wl_callback_listener frameListener = {Answered};

} // namespace

void StartDecorationRedraw(wl_display *display, wl_surface *surface) {
    state.queue = wl_display_create_queue(display);
    // The wrapper lets callbacks be created on the private queue while the surface's own events
    // stay on theirs.
    state.surface = static_cast<wl_surface *>(wl_proxy_create_wrapper(surface));
    state.display = display;
    if (state.queue == nullptr || state.surface == nullptr) {
        StopDecorationRedraw();
        return;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(state.surface), state.queue);
}

void WatchDecorations() {
    state.rounds = DecorationRounds;
}

void BeforeWatchedPresent() {
    // One callback is outstanding at a time; presents made while it waits use no round, so three
    // rounds can span more than three presents.
    if (state.surface == nullptr || state.rounds == 0 || state.frame != nullptr) return;
    --state.rounds;
    state.frame = wl_surface_frame(state.surface);
    if (state.frame != nullptr) wl_callback_add_listener(state.frame, &frameListener, nullptr);
}

bool DecorationsDue() {
    if (state.queue == nullptr) return false;
    // Only what has been read already: the pump before read the connection.
    wl_display_dispatch_queue_pending(state.display, state.queue);
    const bool due = state.due;
    state.due = false;
    return due;
}

void StopDecorationRedraw() {
    // Proxies go before the queue they are attached to; the reset then makes a second stop do
    // nothing.
    if (state.frame != nullptr) wl_callback_destroy(state.frame);
    if (state.surface != nullptr) wl_proxy_wrapper_destroy(state.surface);
    if (state.queue != nullptr) wl_event_queue_destroy(state.queue);
    state = DecorationRedraw{};
}
