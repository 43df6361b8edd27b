#include "event_dispatch.h"

#include "connection_watch.h"
#include "decoration_redraw.h"
#include "display_loss.h"
#include "drawing_area.h"
#include "input.h"
#include "platform.h"
#include "wayland_window.h"

#include <SDL.h>
#include <wayland-client-core.h>

#include <cstdint>

namespace {

struct EventPump {
    SDL_Window *window = nullptr;
    Display *x11Display = nullptr;           // X11: events already read into Xlib's queue count too
    wl_display *waylandDisplay = nullptr;    // Wayland, when its socket is watched
    wl_display *waylandConnection = nullptr; // checked for loss, watched or not
    bool pumpNext = true;
    uint64_t lastPumpTick = 0; // unwatched: the millisecond of the last pump
};

EventPump pump;

bool EventsMayBePending() {
    // Presenting can leave events read from the connection but not yet handed to SDL, so
    // the first query after a present always pumps.
    if (pump.pumpNext) return true;
    if (ConnectionWatched())
        return ConnectionReadable() ||
               (pump.x11Display != nullptr && XQLength(pump.x11Display) > 0);
    return SDL_GetTicks64() != pump.lastPumpTick;
}

// Hands each pending event to the input state; true if one says the window moved.
bool HandleEvents() {
    SDL_Event event;
    bool moved = false;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        HandleInputEvent(event);
        moved =
            moved || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_MOVED);
    }
    return moved;
}

void DispatchEvents() {
    if (!EventsMayBePending()) return;
    pump.pumpNext = false;
    if (!ConnectionWatched()) pump.lastPumpTick = SDL_GetTicks64();
    const bool rearm = TakeConnectionReadable();
    SDL_PumpEvents();
    EndIfWaylandLost(pump.waylandConnection);
    // SDL 2.26 reports a Wayland window entering an output as a move; its title bar learns
    // the output's scale later (see decoration_redraw.h).
    if (HandleEvents()) WatchDecorations();
    if (DecorationsDue()) RedrawWaylandDecorations(pump.window);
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

void StartEventDispatch(SDL_Window *window, const SDL_SysWMinfo &info) {
    pump = EventPump{};
    pump.window = window;
    if (info.subsystem == SDL_SYSWM_X11) {
        if (StartConnectionWatch(ConnectionNumber(info.info.x11.display)))
            pump.x11Display = info.info.x11.display;
    } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
        pump.waylandConnection = info.info.wl.display;
        StartDecorationRedraw(info.info.wl.display, info.info.wl.surface);
        // Only the socket is watched: SDL reads it with the display's own prepare/read
        // protocol when it pumps, here on the window's thread.
        if (StartConnectionWatch(wl_display_get_fd(info.info.wl.display)))
            pump.waylandDisplay = info.info.wl.display;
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
