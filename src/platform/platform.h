// Window, drawing and input services: one fixed-size desktop window with a double-buffered
// OpenGL context, 2D lines, paced presentation and polled key and mouse state, all used from
// the thread that opened the window.
//
// The calls' shapes are fixed: the program is written against them as they are. So they keep
// arguments that do nothing here: OpenGraphics's `depth` (only a desktop window, depth 0, is
// offered) and `flags`, and Flip's `sync` (presents are always paced in software). Key codes
// are Windows virtual-key codes (Escape 27, a letter its upper-case ASCII code).
#pragma once

// Caption the window takes when it opens.
extern const char *WindowTitle;

// Opens the window (depth 0: a desktop window) with its drawing area width x height
// physical pixels, centred, of fixed size (the window manager is asked for exactly that
// size, at least and at most). Drawing is in units of that size whatever size the window
// ends up. Flip is paced to `hertz` presents per second. Registers, once per process, an exit
// action that destroys the window and its context. On failure writes the cause to standard error
// and exits with status 1.
void OpenGraphics(int width, int height, int depth, int hertz, int flags);

// When the connection to the display is lost (its server killed or ended, the socket
// broken), whatever the window's thread is doing, the window layer writes one line on
// standard error and ends the process with end(1) (std::exit unless set), touching nothing
// of the window on the way: the exit action that would destroy it then does nothing.
void SetDisplayLossEnd(void (*end)(int status));

// Line width in pixels for the lines drawn from now on; lines are not smoothed.
void SetLineWidth(float width);

// A line from (x1, y1) to (x2, y2) in the current colour, pixel centres at +0.5; with
// lastPixel != 0 also the pixel at the second end.
void DrawLine(float x1, float y1, float x2, float y2, int lastPixel);

// Clears the back buffer to the clear colour.
void Cls();

// Presents the back buffer, first sleeping as needed to keep to the opening rate. Can end the
// process when the display connection is found lost (see SetDisplayLossEnd).
void Flip(int sync);

// Up-to-down transitions of a key (Windows virtual-key code, Escape = 27) since the last
// query of that key, then resets its count. Pumps the window's events first (only when
// something may be pending: after a present, or when the display connection has data), so it
// can end the process: a lost display connection ends it from inside the pump.
int KeyHitCount(int virtualKey);

// Latest pointer position in drawing-area pixels (the screen's own, on a scaled output
// too), (0, 0) before the first move. Each pumps the window's events first, as KeyHitCount
// does, and so can end the process when the display connection is lost.
int MousePositionX();
int MousePositionY();

// Drawing-area size in pixels, the pointer's units: the size opened (at any output scale)
// unless a window manager imposed another, which the pointer queries' dispatch picks up.
int ClientWidth();
int ClientHeight();
