#include "event_dispatch.h"

#include "connection_watch.h"
#include "decoration_redraw.h"
#include "display_loss.h"
#include "drawing_area.h"
#include "input.h"
#include "platform.h"
#include "wayland_queue.h"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <wayland-client-core.h>

#include <cstdint>

namespace {

struct EventPump {
    SDL_Window *window = nullptr;
    Display *x11Display = nullptr;           // X11: events already read into Xlib's queue count too
    wl_display *waylandDisplay = nullptr;    // Wayland, when its socket is watched
    wl_display *waylandConnection = nullptr; // checked for loss, watched or not
    bool pumpNext = true;
    uint64_t lastPumpTick = 0;  // unwatched: the millisecond of the last pump
    uint64_t lastQueueTick = 0; // Wayland: the millisecond its default queue was last asked
};

EventPump pump;

// Asking the default queue (see wayland_queue.h) takes the display's lock twice, and the
// queries come twice per sample: it is asked at most once a millisecond, as an unwatched
// connection is pumped.
bool WaylandEventsWaiting() {
    if (pump.waylandDisplay == nullptr) return false;
    const uint64_t now = SDL_GetTicks();
    if (now == pump.lastQueueTick) return false;
    pump.lastQueueTick = now;
    return WaylandEventsQueued(pump.waylandDisplay);
}

bool EventsMayBePending() {
    // Presenting can leave events read from the connection but not yet handed to SDL, so
    // the first query after a present always pumps.
    if (pump.pumpNext) return true;
    if (ConnectionWatched())
        return ConnectionReadable() ||
               (pump.x11Display != nullptr && XQLength(pump.x11Display) > 0) ||
               WaylandEventsWaiting();
    return SDL_GetTicks() != pump.lastPumpTick;
}

// Hands each pending event to the input state; true if one says the window went to
// another display.
bool HandleEvents() {
    SDL_Event event;
    bool moved = false;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) > 0) {
        HandleInputEvent(event);
        moved = moved || event.type == SDL_EVENT_WINDOW_DISPLAY_CHANGED;
    }
    return moved;
}

void DispatchEvents() {
    if (!EventsMayBePending()) return;
    pump.pumpNext = false;
    if (!ConnectionWatched()) pump.lastPumpTick = SDL_GetTicks();
    const bool rearm = TakeConnectionReadable();
    SDL_PumpEvents();
    EndIfWaylandLost(pump.waylandConnection);
    if (HandleEvents()) WatchDecorations();
    RedrawDecorationsIfDue();
    if (rearm) RearmConnectionWatch();
    // A new output scale comes as a resize to the same size in units.
    FollowDrawingArea(pump.window);
    // Handling events can make requests (binding a new keyboard, answering a ping,
    // acknowledging a new size); SDL sends them only at its next pump. Send them now, or the
    // answers they wait for could come no sooner than the next present.
    if (pump.x11Display != nullptr) XFlush(pump.x11Display);
    if (pump.waylandDisplay != nullptr) wl_display_flush(pump.waylandDisplay);
}

} // namespace

void StartEventDispatch(SDL_Window *window) {
    pump = EventPump{};
    pump.window = window;
    const SDL_PropertiesID props = SDL_GetWindowProperties(window);
    auto *x11 = static_cast<Display *>(
        SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    auto *wayland = static_cast<wl_display *>(
        SDL_GetPointerProperty(props, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr));
    if (x11 != nullptr) {
        if (StartConnectionWatch(ConnectionNumber(x11))) pump.x11Display = x11;
    } else if (wayland != nullptr) {
        pump.waylandConnection = wayland;
        StartDecorationRedraw(window, wayland,
                              static_cast<wl_surface *>(SDL_GetPointerProperty(
                                  props, SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER, nullptr)));
        // The socket is watched, and the default queue asked: SDL reads the connection with
        // the display's own prepare/read protocol when it pumps, and SDL 3.4 on its cursor
        // thread too (see wayland_queue.h).
        if (StartConnectionWatch(wl_display_get_fd(wayland))) pump.waylandDisplay = wayland;
    }
}

void StopEventDispatch() {
    StopConnectionWatch();
    StopDecorationRedraw();
}

void AfterPresent() {
    EndIfWaylandLost(pump.waylandConnection);
    pump.pumpNext = true;
}

int KeyHitCount(int virtualKey) {
    DispatchEvents();
    return TakeKeyHits(virtualKey);
}

int MousePositionX() {
    DispatchEvents();
    return DrawingAreaX(PointerX());
}

int MousePositionY() {
    DispatchEvents();
    return DrawingAreaY(PointerY());
}
