#include "drawing_area.h"

#include "pixel_scale.h"
#include "platform.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

namespace {

// The window's sizes as last seen and what was asked for: the drawing's units.
PixelScale area;

// The drawing keeps the units of the size asked for and fills the whole drawing area, so the
// trace and the pointer's ratios span the same area when a window manager imposes a size.
void FitDrawing(SDL_Window *window) {
    int pixelsWide = 0;
    int pixelsHigh = 0;
    SDL_GetWindowSizeInPixels(window, &pixelsWide, &pixelsHigh);
    // At the top left; a margin of whole-pixel sizing stays black (see pixel_scale.h).
    int areaWide = pixelsWide;
    int areaHigh = pixelsHigh;
    if (area.pixelsWidth == pixelsWide && area.pixelsHeight == pixelsHigh)
        DrawingAreaPixels(area, areaWide, areaHigh);
    glViewport(0, pixelsHigh - areaHigh, areaWide, areaHigh);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, area.askedWidth, area.askedHeight, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

void AskDrawingArea(int width, int height, int &unitsWidth, int &unitsHeight) {
    AskPixels(area, width, height);
    OpeningUnits(area, unitsWidth, unitsHeight);
}

void FitDrawingArea(SDL_Window *window) {
    FollowPixelScale(area, window);
    FitDrawing(window);
}

void FollowDrawingArea(SDL_Window *window) {
    if (FollowPixelScale(area, window)) FitDrawing(window);
}

int DrawingAreaX(float unitsX) {
    return PixelsFromUnitsX(area, unitsX);
}

int DrawingAreaY(float unitsY) {
    return PixelsFromUnitsY(area, unitsY);
}

int ClientWidth() {
    int width = 0;
    int height = 0;
    DrawingAreaPixels(area, width, height);
    return width;
}

int ClientHeight() {
    int width = 0;
    int height = 0;
    DrawingAreaPixels(area, width, height);
    return height;
}
