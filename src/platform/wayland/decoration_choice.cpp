/*
 * Sets one SDL hint at normal priority, so an environment value wins.
 */
#include "decoration_choice.h"

#include <SDL3/SDL.h>

void PreferLibdecorDecorations() {
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_PREFER_LIBDECOR, "1");
}
