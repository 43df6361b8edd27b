// SDL 3.2 (3.2.10 at least, as SDL 2.30 and 2.32 before it) hangs for good in creating a
// window on a compositor that answers SDL's own xdg-decoration request with "client side",
// as cage 0.2 and kwin 6 without a decoration theme do: SDL then moves the window to libdecor
// from inside its wait for the first configure, and that wait never ends (the switch in
// handle_configure_zxdg_decoration). There libdecor is preferred from the start: it asks the
// compositor the same question, and draws the title bar itself where the compositor draws
// none. It goes when SDL no longer switches inside that wait.
// SDL_VIDEO_WAYLAND_PREFER_LIBDECOR in the environment still decides where it is set.
#pragma once

// Before SDL's Wayland video starts.
void PreferLibdecorDecorations();
