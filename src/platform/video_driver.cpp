#include "video_driver.h"

#include "decoration_choice.h"
#include "wayland_probe.h"
#include "wayland_socket.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

bool scalesIn120ths = false;

bool InitVideoDriver(const char *driver) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, driver);
    return SDL_InitSubSystem(SDL_INIT_VIDEO);
}

bool InitWaylandVideo(const WaylandOffer &offer) {
    PreferLibdecorDecorations();
    if (!InitVideoDriver("wayland")) return false;
    scalesIn120ths = offer.fractionalScales;
    return true;
}

const char *EnvOr(const char *name, const char *unset) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : unset;
}

} // namespace

// Where both an X display and a Wayland one are there (Xwayland on GNOME or KDE), X11 goes
// first unless the Wayland outputs are scaled: the desktop stretches an X11 window there.
// SDL's Wayland video is started only where the display offers an input seat.
bool InitDesktopVideo() {
    const char *forced = std::getenv("SDL_VIDEODRIVER");
    if (forced != nullptr && std::strcmp(forced, "wayland") != 0)
        return SDL_InitSubSystem(SDL_INIT_VIDEO);
    const char *noSocket = WaylandSocketMissing();
    const bool waylandNamed = forced != nullptr || noSocket == nullptr;
    // The client library complains on standard error of each connection it cannot make for
    // want of a runtime directory: where there is none, only SDL's own attempt (when forced).
    const WaylandOffer offer = noSocket == nullptr ? ProbeEnvironmentDisplay() : WaylandOffer{};
    const bool seatMissing = offer.seat == WaylandSeat::Missing;
    const bool waylandFirst = forced == nullptr && std::getenv("DISPLAY") != nullptr &&
                              noSocket == nullptr && offer.largestScale > 1;
    if (waylandFirst && !seatMissing && InitWaylandVideo(offer)) return true;
    if (forced == nullptr && InitVideoDriver("x11")) return true;
    if (!waylandFirst && waylandNamed && !seatMissing && InitWaylandVideo(offer)) return true;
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

bool WaylandScalesIn120ths() {
    return scalesIn120ths;
}
