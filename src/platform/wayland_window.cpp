/*
 * Works on Wayland windows by switching an SDL window state and back, after asking SDL which video
 * system the window is on.
 */
#include "wayland_window.h"

#include <SDL_syswm.h>

void MapLostWaylandWindow(SDL_Window *window) {
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0) return;
    SDL_SysWMinfo info;
    // SDL reads this version to know the struct's layout, so it must be set before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return;
    if (info.info.wl.xdg_toplevel != nullptr) return;
    SDL_HideWindow(window);
    SDL_ShowWindow(window);
}

void RedrawWaylandDecorations(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return;
    SDL_SetWindowResizable(window, SDL_TRUE);
    // The window ends up of fixed size, whatever it was before.
    SDL_SetWindowResizable(window, SDL_FALSE);
}
