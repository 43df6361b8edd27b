// Keeps a new Wayland window on screen where SDL 2.26 loses it: a compositor that answers
// the request for server-side decorations with client-side ones (a kiosk compositor such as
// cage does) makes SDL unmap the window to put it in a libdecor frame, and SDL maps it again
// only if the window is not flagged hidden, which during its first show it still is.
#pragma once

#include <SDL.h>

// After SDL_CreateWindow of a shown window: when it is on Wayland and has no toplevel (it
// was unmapped as above), hides and shows it again, which maps it in its libdecor frame.
// Does nothing elsewhere.
void MapLostWaylandWindow(SDL_Window *window);
