// The drawing area in physical pixels on a scaled output. With SDL's high-DPI flag a
// Wayland window of w x h of the compositor's units draws into a buffer of w*s x h*s pixels
// on an output of scale s, shown one to one; without it the compositor stretches a w x h
// buffer. The window is sized in units so that its drawing area is the size asked for in
// pixels, again whenever the scale changes (it learns its output's scale only after it is
// shown, or moves to another output), and pointer positions, which SDL reports in units,
// are turned into pixels. On X11 a unit is a pixel. The arithmetic is here, apart from SDL.
#pragma once

struct SDL_Window;

// The window's sizes as last seen, and what was asked for.
struct PixelScale {
    int askedWidth = 0; // the drawing area asked for, in pixels
    int askedHeight = 0;
    int unitsWidth = 0; // the window's size in the display's units
    int unitsHeight = 0;
    int pixelsWidth = 0; // its drawing area in pixels
    int pixelsHeight = 0;
    double sizedForScale = 0.0; // pixels per unit when the window was last sized, 0 before
    int sizedWidth = 0;         // the size in units it was then asked to take
    int sizedHeight = 0;
    int stalePixelsWidth = 0; // its drawing area in pixels when it was asked, until it changes
    int stalePixelsHeight = 0;
};

// Starts over for a window whose drawing area should be width x height pixels.
void AskPixels(PixelScale &scale, int width, int height);

// Records the window's size in units and its drawing area's in pixels; true if either
// changed. A reading of the size in units last asked for beside the drawing area of before
// is ignored: SDL 2.32 reports a new size in units before its drawing area follows, where the
// compositor has no fractional scaling (cage 0.2), and the two would tell a wrong scale.
bool NoteSizes(PixelScale &scale, int unitsWidth, int unitsHeight, int pixelsWidth,
               int pixelsHeight);

// When the pixels per unit differ from those the window was last sized for (or it never
// was), the size in units that gives at least the asked pixels at the present scale, the
// smallest such size that is a whole number of pixels (within 8 units); marks the scale as sized
// for and returns true. False otherwise, so a size a window manager imposes at the same scale is
// kept.
bool UnitsToAsk(PixelScale &scale, int &width, int &height);

// The drawing area's size in pixels: the asked size, at the top left of the window, while
// the window has the size in units it was last asked to take (whole pixels may leave a
// margin beside it); else the whole window (a size the window manager imposed).
void DrawingAreaPixels(const PixelScale &scale, int &width, int &height);

// A pointer position in units as drawing-area pixels.
int PixelsFromUnitsX(const PixelScale &scale, int x);
int PixelsFromUnitsY(const PixelScale &scale, int y);

// The window layer's use of the above over SDL: reads the window's two sizes and, where the
// scale is new, sizes the window (at least and at most too) for the asked pixels. True if
// the drawing area's size in pixels changed.
bool FollowPixelScale(PixelScale &scale, SDL_Window *window);
