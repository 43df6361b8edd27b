// When to draw a Wayland window's libdecor decorations again (see wayland_window.h): the
// title bar's surface learns the output's scale from the compositor only after a present
// that shows it, told in the same repaint that answers that present's frame callback. So,
// once the window has entered an output, each of the next few presents asks for a frame
// callback, and each answer makes the decorations due for drawing after the next pump,
// which hands libdecor what the compositor told before the answer.
#pragma once

struct wl_display;
struct wl_surface;

// Presents whose answer each make the decorations due, after the window enters an output.
constexpr int DecorationRounds = 3;

// Watches the window surface `surface` on `display`.
void StartDecorationRedraw(wl_display *display, wl_surface *surface);

// The window entered an output: the next DecorationRounds presents are watched.
void WatchDecorations();

// Right before a present: asks for a frame callback on it while presents are watched.
void BeforeWatchedPresent();

// After a pump: whether a watched present has been answered since the last call.
bool DecorationsDue();

// Releases what it holds, before the display connection is closed.
void StopDecorationRedraw();
