// The end of the program when its connection to the display is lost (the server killed or
// ended, the socket broken): one line on standard error, then the process ends with status
// 1 through the end function (see SetDisplayLossEnd), so exit actions run, and nothing on the way
// out touches the dead connection. Xlib reports the loss itself, from whichever of its calls meets
// it; a Wayland connection is checked after each pump and present.
#pragma once

struct wl_display;

// Takes over Xlib's report of a lost connection (its default ends the process with the
// window's exit action still able to wait on the dead connection), and keeps SDL's own report
// of a lost Wayland connection off standard error. After SDL's video has started.
void WatchForDisplayLoss();

// Ends the program if `display` (may be null) has lost its connection.
void EndIfWaylandLost(wl_display *display);

// True once the loss is being handled: the window's teardown must be skipped.
bool DisplayLost();
