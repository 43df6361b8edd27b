// libdecor 0.1.1 to 0.2.5 (Debian 12 to forky), with SDL 3.4 (forky's sdl2-compat runs over
// it): a lost Wayland connection can hang SDL's event pump for good. Each libdecor plugin's
// dispatch, which SDL's pump calls first, begins with
//     while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
// Once the connection has failed, preparing still fails while the default queue holds events,
// and dispatching fails at once without taking any, so the loop never ends. SDL 3.4 reads the
// connection on a thread of its own too (its cursor thread), which meets the server's end and
// leaves the events it read queued, between two of the window thread's pumps; SDL 2 reads it
// only inside the pump and the present, after each of which the loss is checked. Retired by a
// libdecor whose dispatch stops when dispatching fails.
#pragma once

struct wl_display;

// Right before a pump: dispatches the events queued on `display`'s default queue (as the pump
// would), so that the plugin's loop finds it empty, and ends the program through the display
// loss if the connection has failed. Nothing for a null display.
void ClearForLibdecorDispatch(wl_display *display);
