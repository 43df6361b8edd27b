#include "pixel_scale.h"

#include <gtest/gtest.h>

namespace {

// A window opened at 1024 x 500 units whose display then reports its drawing area in pixels.
struct ScaleCase {
    const char *name;
    int pixelsWidth, pixelsHeight; // what SDL reports for the 1024 x 500 window first
    int unitsWidth, unitsHeight;   // the size it is then asked to take
};

const ScaleCase scaleCases[] = {
    {"unscaled", 1024, 500, 1024, 500},  {"scale 2", 2048, 1000, 512, 250},
    {"scale 3", 3072, 1500, 342, 167},   // 1026 x 501: at least the asked pixels
    {"scale 1.5", 1536, 750, 684, 334},  // 1026 x 501: 683 units would be 1024.5 pixels
    {"scale 1.25", 1280, 625, 820, 400}, // 1025 x 500
};

// A window asked for 1024 x 500 pixels, opened at 1024 x 500 units that show as `pixels`,
// and the size in units it is then asked to take.
PixelScale Opened(int pixelsWidth, int pixelsHeight, int &width, int &height) {
    PixelScale scale;
    AskPixels(scale, 1024, 500);
    NoteSizes(scale, 1024, 500, pixelsWidth, pixelsHeight);
    EXPECT_TRUE(UnitsToAsk(scale, width, height));
    return scale;
}

TEST(PixelScale, SizesTheWindowForTheAskedPixels) {
    for (const ScaleCase &c : scaleCases) {
        SCOPED_TRACE(c.name);
        int width = 0, height = 0;
        PixelScale scale = Opened(c.pixelsWidth, c.pixelsHeight, width, height);
        EXPECT_EQ(width, c.unitsWidth);
        EXPECT_EQ(height, c.unitsHeight);
        // Once sized, the same scale asks nothing more, whatever size it then has.
        NoteSizes(scale, width + 7, height, (width + 7) * c.pixelsWidth / 1024, c.pixelsHeight);
        EXPECT_FALSE(UnitsToAsk(scale, width, height));
    }
}

TEST(PixelScale, ANewScaleSizesTheWindowAgain) {
    int width = 0, height = 0;
    PixelScale scale = Opened(1024, 500, width, height);
    NoteSizes(scale, 1024, 500, 2048, 1000); // moved to an output of scale 2
    ASSERT_TRUE(UnitsToAsk(scale, width, height));
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 250);
    NoteSizes(scale, 512, 250, 512, 250); // and back to scale 1
    ASSERT_TRUE(UnitsToAsk(scale, width, height));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 500);
}

TEST(PixelScale, ADrawingAreaNotYetFollowingTheNewSizeTellsNoScale) {
    int width = 0, height = 0;
    PixelScale scale = Opened(2048, 1000, width, height); // scale 2: asked for 512 x 250
    // SDL first reports the new size in units beside the drawing area of before (4 pixels
    // per unit, were it believed), a frame later both.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_FALSE(NoteSizes(scale, 512, 250, 2048, 1000));
        EXPECT_FALSE(UnitsToAsk(scale, width, height)) << "sized again for scale 4";
    }
    EXPECT_TRUE(NoteSizes(scale, 512, 250, 1024, 500));
    EXPECT_FALSE(UnitsToAsk(scale, width, height));
    DrawingAreaPixels(scale, width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 500);
    EXPECT_EQ(PixelsFromUnitsX(scale, 256), 512);
    // Once followed, the same reading is a scale again (an output of scale 4).
    NoteSizes(scale, 512, 250, 2048, 1000);
    ASSERT_TRUE(UnitsToAsk(scale, width, height));
    EXPECT_EQ(width, 256);
}

TEST(PixelScale, PointerUnitsBecomePixels) {
    PixelScale scale;
    AskPixels(scale, 1024, 500);
    EXPECT_EQ(PixelsFromUnitsX(scale, 300), 300) << "nothing noted yet: as given";
    NoteSizes(scale, 512, 250, 1024, 500);
    EXPECT_EQ(PixelsFromUnitsX(scale, 256), 512);
    EXPECT_EQ(PixelsFromUnitsY(scale, 125), 250);
    EXPECT_EQ(PixelsFromUnitsX(scale, 511), 1022);
    EXPECT_FALSE(NoteSizes(scale, 512, 250, 1024, 500));
    EXPECT_FALSE(NoteSizes(scale, 0, 250, 1024, 500)) << "a size of nothing is ignored";
    EXPECT_EQ(PixelsFromUnitsY(scale, 249), 498);
}

TEST(PixelScale, TheDrawingAreaIsTheAskedPixelsBesideAMarginOfRounding) {
    struct AreaCase {
        const char *name;
        int scaledWidth, scaledHeight; // pixels of the 1024 x 500 units it opened at
        int unitsWidth, unitsHeight, pixelsWidth, pixelsHeight; // what it has then
        int areaWidth, areaHeight;
    };
    const AreaCase cases[] = {
        {"unscaled", 1024, 500, 1024, 500, 1024, 500, 1024, 500},
        {"a bigger size imposed, unscaled", 1024, 500, 1025, 501, 1025, 501, 1025, 501},
        {"scale 2", 2048, 1000, 512, 250, 1024, 500, 1024, 500},
        {"scale 1.5, a margin", 1536, 750, 684, 334, 1026, 501, 1024, 500},
        {"scale 3, a margin", 3072, 1500, 342, 167, 1026, 501, 1024, 500},
        {"scale 2, a bigger size imposed", 2048, 1000, 600, 300, 1200, 600, 1200, 600},
    };
    for (const AreaCase &c : cases) {
        SCOPED_TRACE(c.name);
        int width = 0, height = 0;
        PixelScale scale = Opened(c.scaledWidth, c.scaledHeight, width, height);
        NoteSizes(scale, c.unitsWidth, c.unitsHeight, c.pixelsWidth, c.pixelsHeight);
        DrawingAreaPixels(scale, width, height);
        EXPECT_EQ(width, c.areaWidth);
        EXPECT_EQ(height, c.areaHeight);
    }
}

TEST(PixelScale, FollowsTheSizeTheWindowManagerGives) {
    int width = 0, height = 0;
    PixelScale scale = Opened(1024, 500, width, height);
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
    }
}

} // namespace
