/*
 * Checks the choice of a monitor for the window and the centring of a 1024 by 500 area on it. Both
 * are plain calculations on rectangles in root coordinates, so the tables need no X server.
 */
#include "x11_monitor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One wide screen split in two, and two monitors of different sizes with a gap below the
// smaller one.
const std::vector<MonitorArea> Halves = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
const std::vector<MonitorArea> Uneven = {{0, 0, 1280, 720}, {1280, 0, 1920, 1080}};

// The order is the monitor under the pointer, then the primary if its index is valid, then the
// first. An index of -1 means no primary, and 7 with two monitors is treated the same way.
TEST(Monitors, TheWindowGoesOnTheMonitorWithThePointerElseThePrimary) {
    const struct {
        const char *name;
        const std::vector<MonitorArea> &monitors;
        int primary, pointerX, pointerY;
        int chosen;
    } cases[] = {
        {"pointer on the left half", Halves, -1, 100, 100, 0},
        {"pointer on the right half", Halves, -1, 3000, 500, 1},
        {"pointer on the seam's right side", Halves, 0, 1920, 540, 1},
        {"pointer on the last column of the left", Halves, 1, 1919, 1079, 0},
        {"pointer below the smaller monitor, a primary", Uneven, 1, 100, 900, 1},
        {"pointer below the smaller monitor, no primary", Uneven, -1, 100, 900, 0},
        {"pointer on another screen", Uneven, 1, -1, -1, 1},
        {"a primary out of range", Uneven, 7, -1, -1, 0},
    };
    for (const auto &c : cases) {
        const MonitorArea &chosen =
            ChooseMonitor(c.monitors.data(), static_cast<int>(c.monitors.size()), c.primary,
                          c.pointerX, c.pointerY);
        // Compares addresses: the result must refer to an element of the array passed in, not to a
        // copy.
        EXPECT_EQ(&chosen, &c.monitors[c.chosen]) << c.name;
    }
}

TEST(Monitors, CentresTheDrawingAreaWithinTheMonitor) {
    // Half the spare space is added to the monitor's origin: 1920 + (1920 - 1024) / 2 = 2368. An
    // odd remainder rounds down, as in 360 + (721 - 500) / 2 = 470. An exact fit keeps the origin,
    // even a negative one.
    const struct {
        MonitorArea monitor;
        int x, y;
    } cases[] = {{{0, 0, 1920, 1080}, 448, 290},
                 {{1920, 0, 1920, 1080}, 2368, 290},
                 {{1280, 360, 1280, 721}, 1408, 470},
                 {{-1024, -500, 1024, 500}, -1024, -500}};
    for (const auto &c : cases) {
        int x = 0;
        int y = 0;
        CentreOn(c.monitor, 1024, 500, x, y);
        EXPECT_EQ(x, c.x) << c.monitor.x;
        EXPECT_EQ(y, c.y) << c.monitor.x;
    }
}

} // namespace
