#include "video_driver.h"

#include "output_scale_probe.h"
#include "wayland_decorations.h"
#include "wayland_probe.h"
#include "wayland_socket.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

bool InitVideoDriver(const char *driver) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

const char *EnvOr(const char *name, const char *unset) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : unset;
}

// SDL's Wayland video, where the display offers an input seat: without one SDL would crash
// while starting (see wayland_probe.h). Sets `seatMissing` then.
bool InitWaylandVideo(bool &seatMissing) {
    seatMissing = ProbeEnvironmentSeat() == WaylandSeat::Missing;
    PreferWorkingWaylandDecorations();
    return !seatMissing && InitVideoDriver("wayland");
}

} // namespace

// Where both an X display and a Wayland one are there (Xwayland on GNOME or KDE), X11 goes
// first unless the Wayland outputs are scaled: the desktop stretches an X11 window there.
bool InitDesktopVideo() {
    const char *forced = std::getenv("SDL_VIDEODRIVER");
    if (forced != nullptr && std::strcmp(forced, "wayland") != 0)
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const char *noSocket = WaylandSocketMissing();
    bool seatMissing = false;
    const bool waylandFirst = forced == nullptr && std::getenv("DISPLAY") != nullptr &&
                              noSocket == nullptr && EnvironmentOutputScale() > 1;
    if (waylandFirst && InitWaylandVideo(seatMissing)) return true;
    if (forced == nullptr && InitVideoDriver("x11")) return true;
    if (!waylandFirst && (forced != nullptr || noSocket == nullptr) &&
        InitWaylandVideo(seatMissing))
        return true;
    if (seatMissing)
        SDL_SetError("the Wayland display %s offers no input seat, and no X display is "
                     "reachable (DISPLAY is %s)",
                     EnvOr("WAYLAND_DISPLAY", "wayland-0"),
                     forced != nullptr ? "not tried: SDL_VIDEODRIVER is wayland"
                                       : EnvOr("DISPLAY", "unset"));
    else
        SDL_SetError("no desktop display is reachable (DISPLAY is %s, WAYLAND_DISPLAY is %s%s%s)",
                     EnvOr("DISPLAY", "unset"), EnvOr("WAYLAND_DISPLAY", "unset"),
                     noSocket != nullptr && noSocket[0] != '\0' ? ": " : "",
                     noSocket != nullptr ? noSocket : "");
    return false;
}
