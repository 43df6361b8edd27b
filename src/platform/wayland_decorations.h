// How SDL's Wayland video decorates the window, chosen before that video starts.
#pragma once

// SDL 2.30 and 2.32 (up to 2.32.10 at least) hang for good in SDL_CreateWindow on a
// compositor that answers SDL's own xdg-decoration request with "client side", as kwin 6
// without a decoration theme and cage 0.2 do: SDL then moves the window to libdecor from
// inside its wait for the first configure, and that wait never ends (the switch in
// handle_configure_zxdg_decoration came with SDL's commit 88299502b4, "Ensure that the
// toplevel window is recreated when switching decoration modes"). There libdecor is
// preferred from the start: it asks the compositor the same question, and draws the title
// bar itself where the compositor draws none (kwin, mutter, weston; cage's maximised
// window has none). Older SDL (2.26 on Debian 12) is left as it is.
// SDL_VIDEO_WAYLAND_PREFER_LIBDECOR in the environment still decides where it is set.
void PreferWorkingWaylandDecorations();
