#include "pixel_scale.h"

#include "video_driver.h"

#include <SDL3/SDL.h>

#include <cmath>

namespace {

// Scales differ by less than this only through rounding: Wayland's fractional ones come in
// 120ths.
constexpr double ScaleTolerance = 1e-6;

// How far beyond the least size a whole number of pixels is looked for: a scale of n/d in
// lowest terms gives whole pixels every d units, so every scale of a denominator up to 16
// (1.1, 1.2, 1.25, 4/3, 1.5, 1.75 ...) is shown one to one.
constexpr int WholeSearchUnits = 16;

bool WholePixels(int units, double density) {
    const double pixels = units * density;
    return std::fabs(pixels - std::round(pixels)) < ScaleTolerance * units;
}

// The smallest size in units whose pixels at `density` reach `asked` and are a whole number;
// the pixels beyond `asked` are a margin.
int UnitsFor(int asked, double density) {
    const int least = static_cast<int>(std::ceil(asked / density - ScaleTolerance));
    for (int size = least; size < least + WholeSearchUnits; ++size)
        if (WholePixels(size, density)) return size;
    return least;
}

// Wayland's fractional scales are sent as a numerator over 120.
constexpr double ScaleSteps = 120.0;

// A size in units as SDL's Wayland video rounds it to pixels: half away from zero, with a
// margin for scales in 120ths that are not exact in binary.
int PixelsAt(int units, double scale) {
    return static_cast<int>(std::lround(units * scale + 1e-6));
}

int Scaled(float value, int pixels, int units) {
    if (units <= 0) return static_cast<int>(std::floor(value));
    return static_cast<int>(std::floor(static_cast<double>(value) * pixels / units));
}

} // namespace

void AskPixels(PixelScale &scale, int width, int height) {
    scale = PixelScale{};
    scale.askedWidth = width;
    scale.askedHeight = height;
}

bool UnitsToAsk(PixelScale &scale, double density, int &width, int &height) {
    if (!(density > 0.0)) return false;
    if (std::fabs(density - scale.sizedForScale) < ScaleTolerance) return false;
    scale.sizedForScale = density;
    width = scale.sizedWidth = UnitsFor(scale.askedWidth, density);
    height = scale.sizedHeight = UnitsFor(scale.askedHeight, density);
    return true;
}

bool NoteSizes(PixelScale &scale, int unitsWidth, int unitsHeight, int pixelsWidth,
               int pixelsHeight) {
    if (unitsWidth <= 0 || unitsHeight <= 0 || pixelsWidth <= 0 || pixelsHeight <= 0)
        return false; // nothing to divide by
    const bool changed = unitsWidth != scale.unitsWidth || unitsHeight != scale.unitsHeight ||
                         pixelsWidth != scale.pixelsWidth || pixelsHeight != scale.pixelsHeight;
    scale.unitsWidth = unitsWidth;
    scale.unitsHeight = unitsHeight;
    scale.pixelsWidth = pixelsWidth;
    scale.pixelsHeight = pixelsHeight;
    return changed;
}

void DrawingAreaPixels(const PixelScale &scale, int &width, int &height) {
    width = scale.pixelsWidth;
    height = scale.pixelsHeight;
    if (scale.unitsWidth == scale.sizedWidth && scale.unitsHeight == scale.sizedHeight &&
        width >= scale.askedWidth && height >= scale.askedHeight) {
        width = scale.askedWidth;
        height = scale.askedHeight;
    }
}

double WindowDensity(int unitsWidth, int unitsHeight, int pixelsWidth, int pixelsHeight,
                     double displayScale) {
    if (unitsWidth <= 0 || unitsHeight <= 0) return 0.0;
    if (displayScale > 0.0 && PixelsAt(unitsWidth, displayScale) == pixelsWidth &&
        PixelsAt(unitsHeight, displayScale) == pixelsHeight)
        return displayScale;
    return static_cast<double>(pixelsWidth) / unitsWidth;
}

double ToldDensity(double density, bool scalesIn120ths) {
    if (!scalesIn120ths || !(density > 0.0)) return density;
    return std::round(density * ScaleSteps) / ScaleSteps;
}

int PixelsFromUnitsX(const PixelScale &scale, float x) {
    return Scaled(x, scale.pixelsWidth, scale.unitsWidth);
}

int PixelsFromUnitsY(const PixelScale &scale, float y) {
    return Scaled(y, scale.pixelsHeight, scale.unitsHeight);
}

void OpeningUnits(PixelScale &scale, int &width, int &height) {
    // The display the window opens on is the primary one; on Wayland SDL opens it at the
    // largest density of all, and the compositor then tells the window's own.
    double density = 1.0;
    int count = 0;
    SDL_DisplayID *displays = SDL_GetDisplays(&count);
    for (int i = 0; displays != nullptr && i < count; ++i) {
        const SDL_DisplayMode *mode = SDL_GetDesktopDisplayMode(displays[i]);
        if (mode != nullptr && mode->pixel_density > density) density = mode->pixel_density;
    }
    SDL_free(displays);
    if (!UnitsToAsk(scale, ToldDensity(density, WaylandScalesIn120ths()), width, height)) {
        width = scale.sizedWidth;
        height = scale.sizedHeight;
    }
}

bool FollowPixelScale(PixelScale &scale, SDL_Window *window) {
    int unitsWidth = 0;
    int unitsHeight = 0;
    int pixelsWidth = 0;
    int pixelsHeight = 0;
    SDL_GetWindowSize(window, &unitsWidth, &unitsHeight);
    SDL_GetWindowSizeInPixels(window, &pixelsWidth, &pixelsHeight);
    bool changed = NoteSizes(scale, unitsWidth, unitsHeight, pixelsWidth, pixelsHeight);
    int width = 0;
    int height = 0;
    const double density =
        ToldDensity(WindowDensity(unitsWidth, unitsHeight, pixelsWidth, pixelsHeight,
                                  SDL_GetWindowDisplayScale(window)),
                    WaylandScalesIn120ths());
    if (UnitsToAsk(scale, density, width, height) &&
        (width != unitsWidth || height != unitsHeight)) {
        // Not resizable: SDL tells the window manager a minimum and maximum size of exactly
        // this size, which tiling window managers take as a window to float.
        SDL_SetWindowSize(window, width, height);
        SDL_GetWindowSize(window, &unitsWidth, &unitsHeight);
        SDL_GetWindowSizeInPixels(window, &pixelsWidth, &pixelsHeight);
        changed = NoteSizes(scale, unitsWidth, unitsHeight, pixelsWidth, pixelsHeight) || changed;
    }
    return changed;
}
