// The window's drawing area: its size in physical pixels (platform.h's ClientWidth and
// ClientHeight), the OpenGL projection fitted to it, and pointer positions in its pixels.
// The size is followed from the window itself after each event pump, whether a window
// manager imposed another or the output's scale changed (see pixel_scale.h).
#pragma once

struct SDL_Window;

// Starts over for `window`, whose drawing area should be width x height pixels: sizes it
// in the display's units for them at the scale it shows now.
void AskDrawingArea(SDL_Window *window, int width, int height);

// Fits the drawing to the drawing area as it is now: one unit per pixel of the size asked
// for, (0, 0) at the top left, y down.
void FitDrawingArea(SDL_Window *window);

// After an event pump: follows a new size or output scale of the window, and fits the
// drawing again when the drawing area changed.
void FollowDrawingArea(SDL_Window *window);

// A pointer position in the window's units as drawing-area pixels.
int DrawingAreaX(int unitsX);
int DrawingAreaY(int unitsY);
