#include "display_loss.h"

#include "platform.h"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>
#include <wayland-client-core.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

struct DisplayLoss {
    // The thread handling the loss, none before it: only the first report ends the process.
    std::atomic<std::thread::id> ender{};
    void (*end)(int) = std::exit;
};

DisplayLoss loss;

[[noreturn]] void EndOnLoss() {
    // Another thread meeting the same dead connection waits for that end, and a loss met
    // again on the way out (by the ending thread's exit actions) ends the process at once.
    std::thread::id none{};
    const std::thread::id self = std::this_thread::get_id();
    if (!loss.ender.compare_exchange_strong(none, self)) {
        if (none == self) std::_Exit(1);
        for (;;)
            pause();
    }
    static const char line[] = "foldtone: lost the connection to the display\n";
    // Written directly: standard error is unbuffered anyway, and this needs no lock.
    if (write(STDERR_FILENO, line, sizeof line - 1) < 0) {
        // Nothing more to do: the status still tells.
    }
    loss.end(1);
    std::_Exit(1); // an end function that returned
}

int X11IoError(Display *) {
    EndOnLoss();
}

// SDL's Wayland video logs the loss itself, as an error, from the pump that meets it; the
// program's own line says it here. SDL's other messages go on as they would.
constexpr char SdlLossMessage[] = "Wayland display connection closed by server";

struct SdlLog {
    SDL_LogOutputFunction next = nullptr;
    void *nextData = nullptr;
};

SdlLog sdlLog;

void FilterSdlLog(void *, int category, SDL_LogPriority priority, const char *message) {
    if (category == SDL_LOG_CATEGORY_VIDEO &&
        std::strncmp(message, SdlLossMessage, sizeof SdlLossMessage - 1) == 0)
        return;
    if (sdlLog.next != nullptr) sdlLog.next(sdlLog.nextData, category, priority, message);
}

} // namespace

void WatchForDisplayLoss() {
    XSetIOErrorHandler(X11IoError);
    if (sdlLog.next == nullptr) {
        SDL_GetLogOutputFunction(&sdlLog.next, &sdlLog.nextData);
        SDL_SetLogOutputFunction(FilterSdlLog, nullptr);
    }
}

void EndIfWaylandLost(wl_display *display) {
    if (display != nullptr && wl_display_get_error(display) != 0) EndOnLoss();
}

bool DisplayLost() {
    return loss.ender.load() != std::thread::id{};
}

void SetDisplayLossEnd(void (*end)(int status)) {
    loss.end = end != nullptr ? end : std::exit;
}
