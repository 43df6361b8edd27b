/*
 * Sets SDL's libdecor preference by the version of the SDL loaded at run time, not the headers'.
 */
#include "wayland_decorations.h"

#include <SDL.h>

void PreferWorkingWaylandDecorations() {
    SDL_version linked;
    SDL_GetVersion(&linked);
    if (SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) >= SDL_VERSIONNUM(2, 30, 0))
        SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_PREFER_LIBDECOR, "1");
}
