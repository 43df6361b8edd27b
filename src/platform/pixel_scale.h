// The drawing area in physical pixels on a scaled output. With SDL's high-pixel-density flag
// a Wayland window of w x h of the compositor's units draws into a buffer of w*s x h*s pixels
// on an output of scale s (a fractional one too, where the compositor offers it), shown one to
// one; without it the compositor stretches a w x h buffer. The scale is read from SDL: the
// display's pixel density before the window opens, so that it opens at its final size, then
// the window's own scale, again whenever it changes (the window moves to another output). The
// window is sized in units so that its drawing area is the size asked for in pixels, and
// pointer positions, which SDL reports in units (in the compositor's own precision, 1/256 of
// a unit on Wayland), are turned into the physical pixel under them. On X11 a unit is a pixel.
// The arithmetic is here, apart from SDL.
#pragma once

struct SDL_Window;

// The window's sizes as last seen, and what was asked for.
struct PixelScale {
    int askedWidth = 0; // the drawing area asked for, in pixels
    int askedHeight = 0;
    double sizedForScale = 0.0; // pixels per unit the window was last sized for, 0 before
    int sizedWidth = 0;         // the size in units it was then asked to take
    int sizedHeight = 0;
    int unitsWidth = 0; // the window's size in the display's units, as last seen
    int unitsHeight = 0;
    int pixelsWidth = 0; // its drawing area in pixels
    int pixelsHeight = 0;
};

// Starts over for a window whose drawing area should be width x height pixels.
void AskPixels(PixelScale &scale, int width, int height);

// When `density` (pixels per unit) differs from the one the window was last sized for (or it
// never was): the size in units that gives at least the asked pixels at that density, the
// smallest such size that is a whole number of pixels (within 16 units; a compositor shows
// such a buffer one to one, while a fractional size, 683 units at scale 1.5, it resamples);
// marks the density as sized for and returns true. False otherwise, so a size a window
// manager imposes at the same density is kept.
bool UnitsToAsk(PixelScale &scale, double density, int &width, int &height);

// Records the window's size in units and its drawing area's in pixels; true if either
// changed. Sizes of nothing are ignored.
bool NoteSizes(PixelScale &scale, int unitsWidth, int unitsHeight, int pixelsWidth,
               int pixelsHeight);

// The drawing area's size in pixels: the asked size, at the top left of the window, while
// the window has the size in units it was last asked to take (whole pixels may leave a
// margin beside it); else the whole window (a size the window manager imposed).
void DrawingAreaPixels(const PixelScale &scale, int &width, int &height);

// The window's pixels per unit: `displayScale` (SDL's display scale for the window: on Wayland
// the compositor's own scale, exact) where it gives these pixel sizes from these units as SDL
// rounds them, else the ratio of the sizes (on X11, where the display scale is a text size and
// a unit a pixel). The ratio alone is of rounded sizes: at 1.75, 586 units come out 1026
// pixels, which is 1.7509 to the unit. 0 for a window of no size.
double WindowDensity(int unitsWidth, int unitsHeight, int pixelsWidth, int pixelsHeight,
                     double displayScale);

// The density the compositor tells a window, from one SDL has read: a Wayland display's is
// its pixels over its size in units, both whole (1920 / 1097 at 1.75), and so is a window's
// until the compositor tells it its own scale. Where the compositor tells scales in 120ths
// (wp_fractional_scale_v1) it is taken to the nearest 120th, so that the window opens at its
// final size and keeps it when the scale it is told comes. Else as read.
double ToldDensity(double density, bool scalesIn120ths);

// A pointer position in units as the drawing-area pixel under it (left of and above the
// area too: a pointer held outside it while a button is down).
int PixelsFromUnitsX(const PixelScale &scale, float x);
int PixelsFromUnitsY(const PixelScale &scale, float y);

// The window layer's use of the above over SDL. The size in units to open a window at for
// the asked pixels at the pixel density of the display it opens on.
void OpeningUnits(PixelScale &scale, int &width, int &height);

// Reads the window's pixel density and two sizes and, where the density is new, sizes the
// window for the asked pixels. True if the drawing area's size in pixels changed.
bool FollowPixelScale(PixelScale &scale, SDL_Window *window);
