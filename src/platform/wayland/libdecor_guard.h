// libdecor 0.1.1 to 0.2.5 (Debian 12 to forky), met over SDL 3.4 (forky): a
// lost Wayland connection can hang SDL's event pump for good. Each libdecor plugin's
// dispatch, which SDL's pump calls first, begins with
//     while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
// Once the connection has failed, preparing still fails while the default queue holds
// events, and dispatching fails at once without taking any, so the loop never ends. SDL 3.4
// reads the connection on a thread of its own too (its cursor thread), which can meet the
// server's end before or during a pump and leave the events it read queued; SDL 2 reads it
// only inside the pump and the present, after each of which the loss is checked.
// Retired by a libdecor whose dispatch stops when dispatching fails.
//
// The program defines wl_display_dispatch_pending itself, exported so that the plugin's calls
// reach it: it calls libwayland's own and, when that fails, ends the program through the
// display loss (display_loss.h) instead of returning into the loop. It is compiled into the
// program (not the platform's library), as nothing in the program calls it.
#pragma once
