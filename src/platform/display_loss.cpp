#include "display_loss.h"

#include "platform.h"

#include <X11/Xlib.h>
#include <unistd.h>
#include <wayland-client-core.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> lost{false};
thread_local bool ending = false;
void (*endProcess)(int) = std::exit;

[[noreturn]] void EndOnLoss() {
    // Only the first report ends the process: another thread meeting the same dead
    // connection waits for that end, and one met on the way out ends it at once.
    if (lost.exchange(true)) {
        if (ending) std::_Exit(1);
        for (;;)
            pause();
    }
    ending = true;
    static const char line[] = "foldtone: lost the connection to the display\n";
    // Written directly: standard error is unbuffered anyway, and this needs no lock.
    if (write(STDERR_FILENO, line, sizeof line - 1) < 0) {
        // Nothing more to do: the status still tells.
    }
    endProcess(1);
    std::_Exit(1); // an end function that returned
}

int X11IoError(Display *) {
    EndOnLoss();
}

} // namespace

void WatchForX11Loss() {
    XSetIOErrorHandler(X11IoError);
}

void EndIfWaylandLost(wl_display *display) {
    if (display != nullptr && wl_display_get_error(display) != 0) EndOnLoss();
}

bool DisplayLost() {
    return lost.load();
}

void SetDisplayLossEnd(void (*end)(int status)) {
    endProcess = end != nullptr ? end : std::exit;
}
