// The window's drawing area: its size in physical pixels (platform.h's ClientWidth and
// ClientHeight), the OpenGL projection fitted to it, and pointer positions in its pixels.
// The size is followed from the window itself after each event pump, whether a window
// manager imposed another or the output's scale changed (see pixel_scale.h).
#pragma once

struct SDL_Window;

// Starts over for a window whose drawing area should be width x height pixels: the size in
// the display's units to open it at, for the scale of the display it opens on.
void AskDrawingArea(int width, int height, int &unitsWidth, int &unitsHeight);

// Fits the drawing to the drawing area as it is now: one unit per pixel of the size asked
// for, (0, 0) at the top left, y down.
void FitDrawingArea(SDL_Window *window);

// After an event pump: follows a new size or output scale of the window, and fits the
// drawing again when the drawing area changed.
void FollowDrawingArea(SDL_Window *window);

// A pointer position in the window's units as the drawing-area pixel under it.
int DrawingAreaX(float unitsX);
int DrawingAreaY(float unitsY);
