#include "pixel_scale.h"

#include <gtest/gtest.h>

namespace {

// A window asked for 1024 x 500 pixels on a display of `density` pixels per unit, and the
// size in units it opens at.
struct ScaleCase {
    const char *name;
    double density;
    int unitsWidth, unitsHeight;
};

const ScaleCase scaleCases[] = {
    {"unscaled", 1.0, 1024, 500},
    {"scale 2", 2.0, 512, 250},
    {"scale 3", 3.0, 342, 167},     // 1026 x 501: at least the asked pixels
    {"scale 1.5", 1.5, 684, 334},   // 1026 x 501: 683 units would be 1024.5 pixels
    {"scale 1.25", 1.25, 820, 400}, // 1025 x 500
    {"scale 1.75", 1.75, 588, 288}, // 1029 x 504: 586 and 286 units would be half pixels
    // Wayland's fractional scales come in 120ths: 1.1 is 132/120, whole every 10 units.
    {"scale 1.1", 132.0 / 120.0, 940, 460}, // 1034 x 506
};

PixelScale Asked() {
    PixelScale scale;
    AskPixels(scale, 1024, 500);
    return scale;
}

TEST(PixelScale, SizesTheWindowForTheAskedPixelsAtTheDensityRead) {
    for (const ScaleCase &c : scaleCases) {
        SCOPED_TRACE(c.name);
        PixelScale scale = Asked();
        int width = 0, height = 0;
        ASSERT_TRUE(UnitsToAsk(scale, c.density, width, height));
        EXPECT_EQ(width, c.unitsWidth);
        EXPECT_EQ(height, c.unitsHeight);
        EXPECT_GE(width * c.density, 1024 - 1e-9);
        EXPECT_GE(height * c.density, 500 - 1e-9);
        // The same density again asks nothing more, whatever size the window then has.
        NoteSizes(scale, width + 7, height, static_cast<int>((width + 7) * c.density),
                  static_cast<int>(height * c.density));
        EXPECT_FALSE(UnitsToAsk(scale, c.density, width, height));
    }
}

TEST(PixelScale, ANewDensitySizesTheWindowAgain) {
    PixelScale scale = Asked();
    int width = 0, height = 0;
    ASSERT_TRUE(UnitsToAsk(scale, 1.0, width, height));
    ASSERT_TRUE(UnitsToAsk(scale, 2.0, width, height)); // moved to an output of scale 2
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 250);
    ASSERT_TRUE(UnitsToAsk(scale, 1.0, width, height)); // and back to scale 1
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 500);
    EXPECT_FALSE(UnitsToAsk(scale, 0.0, width, height)) << "no density read: nothing asked";
}

TEST(PixelScale, ThePointerGoesToThePhysicalPixelUnderIt) {
    const struct {
        const char *name;
        int units, unitsHigh, pixels, pixelsHigh;
        float x, y;
        int pixelX, pixelY;
    } cases[] = {
        {"unscaled", 1024, 500, 1024, 500, 300.0f, 20.0f, 300, 20},
        {"scale 2, on a unit", 512, 250, 1024, 500, 256.0f, 125.0f, 512, 250},
        // Wayland tells the pointer in 256ths of a unit: every physical pixel is reached.
        {"scale 2, half a unit on", 512, 250, 1024, 500, 256.5f, 125.5f, 513, 251},
        {"scale 2, within a pixel", 512, 250, 1024, 500, 256.7421875f, 0.25f, 513, 0},
        {"scale 1.5, a pixel a third of a unit on", 684, 334, 1026, 501, 1.0f / 1.5f + 1e-3f,
         333.0f, 1, 499},
        {"scale 1.5, the column between", 684, 334, 1026, 501, 2.0f / 1.5f + 1e-3f, 0.0f, 2, 0},
        // Tracked outside the window while a button is held.
        {"left of and above it", 512, 250, 1024, 500, -0.25f, -3.0f, -1, -6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PixelScale scale = Asked();
        NoteSizes(scale, c.units, c.unitsHigh, c.pixels, c.pixelsHigh);
        EXPECT_EQ(PixelsFromUnitsX(scale, c.x), c.pixelX);
        EXPECT_EQ(PixelsFromUnitsY(scale, c.y), c.pixelY);
    }
    PixelScale unseen = Asked();
    EXPECT_EQ(PixelsFromUnitsX(unseen, 300.5f), 300) << "nothing noted yet: as given";
}

TEST(PixelScale, TheDrawingAreaIsTheAskedPixelsBesideAMarginOfRounding) {
    struct AreaCase {
        const char *name;
        double density;
        int unitsWidth, unitsHeight, pixelsWidth, pixelsHeight; // what it has then
        int areaWidth, areaHeight;
    };
    const AreaCase cases[] = {
        {"unscaled", 1.0, 1024, 500, 1024, 500, 1024, 500},
        {"a bigger size imposed, unscaled", 1.0, 1025, 501, 1025, 501, 1025, 501},
        {"scale 2", 2.0, 512, 250, 1024, 500, 1024, 500},
        {"scale 1.5, a margin", 1.5, 684, 334, 1026, 501, 1024, 500},
        {"scale 3, a margin", 3.0, 342, 167, 1026, 501, 1024, 500},
        {"scale 2, a bigger size imposed", 2.0, 600, 300, 1200, 600, 1200, 600},
    };
    for (const AreaCase &c : cases) {
        SCOPED_TRACE(c.name);
        PixelScale scale = Asked();
        int width = 0, height = 0;
        UnitsToAsk(scale, c.density, width, height);
        NoteSizes(scale, c.unitsWidth, c.unitsHeight, c.pixelsWidth, c.pixelsHeight);
        DrawingAreaPixels(scale, width, height);
        EXPECT_EQ(width, c.areaWidth);
        EXPECT_EQ(height, c.areaHeight);
    }
}

TEST(PixelScale, FollowsTheSizeTheWindowManagerGives) {
    PixelScale scale = Asked();
    int width = 0, height = 0;
    UnitsToAsk(scale, 1.0, width, height);
    NoteSizes(scale, width, height, 1024, 500);
    // Each step: the window's size as read after a pump (in units, and in pixels), then the
    // drawing area's size and whether the drawing must be fitted again.
    const struct {
        const char *name;
        int units, unitsHigh, pixels, pixelsHigh;
        int areaWidth, areaHeight;
        bool changed;
    } steps[] = {
        {"a tiling window manager imposes its own size", 1916, 1053, 1916, 1053, 1916, 1053, true},
        // A resize event without a new size, or a move, leaves the window's size as it was.
        {"the same size again", 1916, 1053, 1916, 1053, 1916, 1053, false},
        // No size to divide by is ever taken.
        {"a size of nothing", 0, 0, 0, 0, 1916, 1053, false},
        {"a negative width", -5, 500, -5, 500, 1916, 1053, false},
        {"back to the size asked for", 1024, 500, 1024, 500, 1024, 500, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(NoteSizes(scale, step.units, step.unitsHigh, step.pixels, step.pixelsHigh),
                  step.changed);
        DrawingAreaPixels(scale, width, height);
        EXPECT_EQ(width, step.areaWidth);
        EXPECT_EQ(height, step.areaHeight);
        EXPECT_FALSE(NoteSizes(scale, step.units, step.unitsHigh, step.pixels, step.pixelsHigh))
            << "a change is reported once";
        EXPECT_FALSE(UnitsToAsk(scale, 1.0, width, height)) << "imposed: kept";
    }
}

TEST(PixelScale, TheDensityIsTheDisplayScaleWhereItGivesTheWindowsPixels) {
    const struct {
        const char *name;
        int units, unitsHigh, pixels, pixelsHigh;
        double displayScale;
        double density;
    } cases[] = {
        {"unscaled", 1024, 500, 1024, 500, 1.0, 1.0},
        {"scale 2", 512, 250, 1024, 500, 2.0, 2.0},
        // SDL rounds 586 units at 1.75 to 1026 pixels: 1.7509 to the unit.
        {"scale 1.75, half pixels rounded up", 586, 286, 1026, 501, 1.75, 1.75},
        {"scale 1.1 in 120ths, as a float", 940, 460, 1034, 506, static_cast<float>(1.1), 1.1},
        // X11: a unit is a pixel, and the display scale is the desktop's text size.
        {"a text scale on X11", 1024, 500, 1024, 500, 1.5, 1.0},
        {"a display scale not yet followed", 512, 250, 1024, 500, 1.0, 2.0},
        {"no display scale", 684, 334, 1026, 501, 0.0, 1.5},
        {"a window of no size", 0, 0, 0, 0, 2.0, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(WindowDensity(c.units, c.unitsHigh, c.pixels, c.pixelsHigh, c.displayScale),
                    c.density, 1e-6);
    }
    // What the ratio of the sizes alone gave at 1.75: 586 x 293 units, 1026 x 513 pixels,
    // neither whole nor 1024 x 500 one to one.
    PixelScale scale = Asked();
    int width = 0, height = 0;
    ASSERT_TRUE(UnitsToAsk(scale, WindowDensity(586, 286, 1026, 501, 1.75), width, height));
    EXPECT_EQ(width, 588);
    EXPECT_EQ(height, 288);
}

TEST(PixelScale, TakesTheScaleTheWindowIsTold) {
    const struct {
        const char *name;
        double read;
        bool in120ths;
        double density;
    } cases[] = {
        {"1.75: 1920 pixels over 1097 units", 1920.0 / 1097, true, 1.75},
        {"1.1: 1920 pixels over 1745 units", 1920.0 / 1745, true, 132.0 / 120},
        {"1.5, exact already", 1.5, true, 1.5},
        {"unscaled", 1.0, true, 1.0},
        {"scales not told in 120ths: as read", 1920.0 / 1097, false, 1920.0 / 1097},
        {"nothing read", 0.0, true, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ToldDensity(c.read, c.in120ths), c.density);
    }
}

} // namespace
