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

// libdecor 0.1.1's cairo plugin (Debian 12) marks a title-bar buffer damaged only after
// committing it, so each commit carries the damage of the draw before. When the bar's
// surface enters a scaled output it is drawn again at that scale, and the compositor
// (weston, for one) repaints only the part the scale-1 draw covered: the left half at
// scale 2, for as long as nothing draws the bar again. Drawing it twice more (here by
// allowing a resize and taking it back, which changes the bar's buttons and back) commits
// the whole bar. Call it after events in which the window entered an output (SDL 2.26
// reports that as a move). Does nothing off Wayland.
void RedrawWaylandDecorations(SDL_Window *window);
