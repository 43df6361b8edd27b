#include "pixel_scale.h"

#include <SDL.h>

#include <cmath>

namespace {

// Whether `units` at `pixels` per `perUnits` is a whole number of pixels.
bool WholePixels(int units, int pixels, int perUnits) {
    return static_cast<long long>(units) * pixels % perUnits == 0;
}

// The smallest size in units whose pixels, at `pixels` per `units`, reach `asked` and are a
// whole number: a compositor shows such a buffer one to one, while a fractional size (683
// units at scale 1.5 are 1024.5 pixels) it resamples. The pixels beyond `asked` are a margin.
int UnitsFor(int asked, int units, int pixels) {
    const int least =
        static_cast<int>((static_cast<long long>(asked) * units + pixels - 1) / pixels);
    for (int size = least; size < least + 8; ++size)
        if (WholePixels(size, pixels, units)) return size;
    return least;
}

int Scaled(int value, int pixels, int units) {
    if (units <= 0) return value;
    return static_cast<int>(static_cast<long long>(value) * pixels / units);
}

} // namespace

void AskPixels(PixelScale &scale, int width, int height) {
    scale = PixelScale{};
    scale.askedWidth = width;
    scale.askedHeight = height;
}

bool NoteSizes(PixelScale &scale, int unitsWidth, int unitsHeight, int pixelsWidth,
               int pixelsHeight) {
    if (unitsWidth <= 0 || unitsHeight <= 0 || pixelsWidth <= 0 || pixelsHeight <= 0)
        return false; // nothing to divide by
    if (scale.stalePixelsWidth > 0) {
        if (unitsWidth == scale.sizedWidth && unitsHeight == scale.sizedHeight &&
            pixelsWidth == scale.stalePixelsWidth && pixelsHeight == scale.stalePixelsHeight)
            return false; // the drawing area has not followed the new size yet
        scale.stalePixelsWidth = scale.stalePixelsHeight = 0;
    }
    const bool changed = unitsWidth != scale.unitsWidth || unitsHeight != scale.unitsHeight ||
                         pixelsWidth != scale.pixelsWidth || pixelsHeight != scale.pixelsHeight;
    scale.unitsWidth = unitsWidth;
    scale.unitsHeight = unitsHeight;
    scale.pixelsWidth = pixelsWidth;
    scale.pixelsHeight = pixelsHeight;
    return changed;
}

bool UnitsToAsk(PixelScale &scale, int &width, int &height) {
    if (scale.unitsWidth <= 0) return false;
    const double now = static_cast<double>(scale.pixelsWidth) / scale.unitsWidth;
    // Rounding to whole pixels moves the ratio by less than a pixel over the window's width.
    if (scale.sizedForScale > 0.0 && std::fabs(now - scale.sizedForScale) * scale.unitsWidth < 1.0)
        return false;
    scale.sizedForScale = now;
    width = UnitsFor(scale.askedWidth, scale.unitsWidth, scale.pixelsWidth);
    height = UnitsFor(scale.askedHeight, scale.unitsHeight, scale.pixelsHeight);
    scale.sizedWidth = width;
    scale.sizedHeight = height;
    if (width != scale.unitsWidth || height != scale.unitsHeight) {
        scale.stalePixelsWidth = scale.pixelsWidth;
        scale.stalePixelsHeight = scale.pixelsHeight;
    }
    return true;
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

int PixelsFromUnitsX(const PixelScale &scale, int x) {
    return Scaled(x, scale.pixelsWidth, scale.unitsWidth);
}

int PixelsFromUnitsY(const PixelScale &scale, int y) {
    return Scaled(y, scale.pixelsHeight, scale.unitsHeight);
}

bool FollowPixelScale(PixelScale &scale, SDL_Window *window) {
    int unitsWidth = 0;
    int unitsHeight = 0;
    int pixelsWidth = 0;
    int pixelsHeight = 0;
    SDL_GetWindowSize(window, &unitsWidth, &unitsHeight);
    SDL_GL_GetDrawableSize(window, &pixelsWidth, &pixelsHeight);
    bool changed = NoteSizes(scale, unitsWidth, unitsHeight, pixelsWidth, pixelsHeight);
    int width = 0;
    int height = 0;
    if (UnitsToAsk(scale, width, height)) {
        // Not resizable: the window manager is told a minimum and maximum size of exactly
        // this size, which tiling window managers take as a window to float. SDL refuses a
        // minimum above the maximum, so a growing window's maximum goes first.
        SDL_SetWindowSize(window, width, height);
        if (width > unitsWidth || height > unitsHeight) {
            SDL_SetWindowMaximumSize(window, width, height);
            SDL_SetWindowMinimumSize(window, width, height);
        } else {
            SDL_SetWindowMinimumSize(window, width, height);
            SDL_SetWindowMaximumSize(window, width, height);
        }
        SDL_GetWindowSize(window, &unitsWidth, &unitsHeight);
        SDL_GL_GetDrawableSize(window, &pixelsWidth, &pixelsHeight);
        changed = NoteSizes(scale, unitsWidth, unitsHeight, pixelsWidth, pixelsHeight) || changed;
    }
    return changed;
}
