// libdecor 0.1.1 (Debian 12) draws the title bar again, whole, once it shows on a scaled
// output; libdecor 0.2 (Debian 13 on) needs none of this, and it goes when Debian 12 does.
// Its cairo plugin marks a title-bar buffer damaged only after committing it, so each commit
// carries the damage of the draw before. When the bar's surface enters a scaled output it is
// drawn again at that scale, and the compositor (weston, for one) repaints only the part the
// scale-1 draw covered: the left half at scale 2, for as long as nothing draws the bar
// again. The bar's surface learns the output's scale only after a present that shows it, in
// the repaint that answers that present's frame callback. So, once the window has opened or
// moved to another output, each of the next few presents asks for a frame callback, and
// after each answer the bar is drawn twice more (by allowing a resize and taking it back,
// which changes its buttons and back), which commits it whole. Does nothing built against a
// newer libdecor, or off Wayland.
#pragma once

struct SDL_Window;
struct wl_display;
struct wl_surface;

// Presents whose answer each have the title bar drawn again.
constexpr int DecorationRounds = 3;

// Watches `window`, whose surface is `surface` on `display`, from its first present on.
void StartDecorationRedraw(SDL_Window *window, wl_display *display, wl_surface *surface);

// The window moved to another output: the next DecorationRounds presents are watched.
void WatchDecorations();

// Right before a present: asks for a frame callback on it while presents are watched.
void BeforeWatchedPresent();

// After a pump: draws the title bar again if a watched present has been answered since.
void RedrawDecorationsIfDue();

// Releases what it holds, before the display connection is closed.
void StopDecorationRedraw();
