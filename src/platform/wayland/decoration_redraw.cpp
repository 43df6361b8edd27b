#include "decoration_redraw.h"

#include "private_queue.h"

#include <SDL3/SDL.h>
#include <wayland-client.h>

namespace {

struct DecorationRedraw {
    SDL_Window *window = nullptr;
    PrivateQueue queue;           // the window's surface wrapped: its callbacks come there
    wl_callback *frame = nullptr; // asked for at the last watched present, until answered
    int rounds = 0;               // watched presents still to come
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

void StartDecorationRedraw(SDL_Window *window, wl_display *display, wl_surface *surface) {
#ifdef FOLDTONE_LIBDECOR_LATE_DAMAGE
    if (!OpenPrivateQueue(state.queue, display, surface)) return;
    state.window = window;
    state.rounds = DecorationRounds; // it enters its first output after its first present
#else
    (void)window;
    (void)display;
    (void)surface;
#endif
}

void WatchDecorations() {
    if (state.window != nullptr) state.rounds = DecorationRounds;
}

void BeforeWatchedPresent() {
    if (state.window == nullptr || state.rounds == 0 || state.frame != nullptr) return;
    --state.rounds;
    state.frame = wl_surface_frame(static_cast<wl_surface *>(state.queue.wrapper));
    if (state.frame != nullptr) wl_callback_add_listener(state.frame, &frameListener, nullptr);
}

void RedrawDecorationsIfDue() {
    if (state.window == nullptr) return;
    // Only what has been read already: the pump before read the connection.
    wl_display_dispatch_queue_pending(state.queue.display, state.queue.queue);
    if (!state.due) return;
    state.due = false;
    SDL_SetWindowResizable(state.window, true);
    SDL_SetWindowResizable(state.window, false);
}

void StopDecorationRedraw() {
    if (state.frame != nullptr) wl_callback_destroy(state.frame);
    ClosePrivateQueue(state.queue);
    state = DecorationRedraw{};
}
