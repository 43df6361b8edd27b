/*
 * Asks the X server for its monitors and the pointer, picks one monitor and works out the corner
 * that centres a window on it. CentreOnX11Monitor leads: it checks SDL's driver, has
 * AskX11Monitors fill the list, then applies ChooseMonitor and CentreOn. An empty list must stop
 * it before that, since ChooseMonitor falls back on the first entry.
 */
#include "x11_monitor.h"

#include <SDL3/SDL_video.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <vector>

namespace {

// The far edges are excluded: with monitors 960 wide at x 0 and 960, a pointer at x 960 is on the
// second alone.
bool Holds(const MonitorArea &monitor, int x, int y) {
    return x >= monitor.x && x < monitor.x + monitor.width && y >= monitor.y &&
           y < monitor.y + monitor.height;
}

// The server's monitors, the primary one's index and the pointer, on a connection of its
// own (SDL's is made with the window).
bool AskX11Monitors(std::vector<MonitorArea> &monitors, int &primary, int &pointerX,
                    int &pointerY) {
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const Window root = DefaultRootWindow(display);
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    int count = 0;
    XRRMonitorInfo *found = nullptr;
    // XRRGetMonitors needs RandR 1.5; with an older server the list stays empty and the result is
    // false.
    if (XRRQueryExtension(display, &eventBase, &errorBase) &&
        XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5)))
        found = XRRGetMonitors(display, root, True, &count);
    primary = -1;
    for (int i = 0; i < count; ++i) {
        monitors.push_back({found[i].x, found[i].y, found[i].width, found[i].height});
        if (found[i].primary && primary < 0) primary = i;
    }
    if (found != nullptr) XRRFreeMonitors(found);
    Window rootReturn;
    Window child;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    // No monitor starting at 0 or beyond holds -1, so the choice then falls to the primary one.
    if (!XQueryPointer(display, root, &rootReturn, &child, &pointerX, &pointerY, &windowX, &windowY,
                       &mask))
        pointerX = pointerY = -1; // on another screen
    XCloseDisplay(display);
    return !monitors.empty();
}

} // namespace

const MonitorArea &ChooseMonitor(const MonitorArea *monitors, int count, int primary, int pointerX,
                                 int pointerY) {
    for (int i = 0; i < count; ++i)
        if (Holds(monitors[i], pointerX, pointerY)) return monitors[i];
    return primary >= 0 && primary < count ? monitors[primary] : monitors[0];
}

void CentreOn(const MonitorArea &monitor, int width, int height, int &x, int &y) {
    // A window wider than the monitor starts left of it: 1024 on 960 at x 960 gives 960 - 32 =
    // 928.
    x = monitor.x + (monitor.width - width) / 2;
    y = monitor.y + (monitor.height - height) / 2;
}

bool CentreOnX11Monitor(int width, int height, int &x, int &y) {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return false;
    std::vector<MonitorArea> monitors;
    int primary = -1;
    int pointerX = -1;
    int pointerY = -1;
    if (!AskX11Monitors(monitors, primary, pointerX, pointerY)) return false;
    CentreOn(ChooseMonitor(monitors.data(), static_cast<int>(monitors.size()), primary, pointerX,
                           pointerY),
             width, height, x, y);
    return true;
}
