#include "pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A millisecond clock that the pacing's sleeps advance, as a real sleep would.
struct FakeClock {
    int64_t now;
    FramePacing pacing;

    explicit FakeClock(int hertz, int64_t start) : now(start), pacing(StartPacing(hertz, start)) {}

    // One present: sleep as told, then return the time of the present.
    int64_t Present() {
        now += NextFrameDelay(pacing, now);
        return now;
    }
};

TEST(FramePacing, BackToBackPresentsFall16_17_17MsApart) {
    FakeClock clock(60, 5000);
    std::vector<int64_t> gaps;
    int64_t last = clock.now;
    for (int frame = 0; frame < 9; ++frame) {
        const int64_t at = clock.Present();
        gaps.push_back(at - last);
        last = at;
    }
    EXPECT_EQ(gaps, (std::vector<int64_t>{16, 17, 17, 16, 17, 17, 16, 17, 17}));
}

TEST(FramePacing, SixtyPresentsTakeExactlyOneSecond) {
    FakeClock clock(60, 0);
    for (int frame = 0; frame < 59; ++frame)
        clock.Present();
    EXPECT_EQ(clock.Present(), 1000);
}

TEST(FramePacing, LatenessIsNeverMadeUp) {
    FakeClock clock(60, 0);
    clock.Present(); // on time, at 16
    clock.now = 100; // the next frame took far too long
    EXPECT_EQ(NextFrameDelay(clock.pacing, clock.now), 0);
    // The next deadline counts from the late present, not from the missed schedule.
    EXPECT_EQ(clock.Present(), 117);
}

TEST(FramePacing, CallsFurtherApartThanAFrameNeverSleep) {
    // Blocks arrive about 46 ms apart: pacing must not add to that.
    FramePacing pacing = StartPacing(60, 0);
    for (int64_t now = 46; now < 2000; now += 46)
        EXPECT_EQ(NextFrameDelay(pacing, now), 0);
    // 18 ms apart is beyond even the 17 ms deadlines.
    pacing = StartPacing(60, 0);
    for (int64_t now = 18; now < 2000; now += 18)
        EXPECT_EQ(NextFrameDelay(pacing, now), 0);
}

TEST(FramePacing, PartialWaitSleepsOnlyTheRest) {
    FramePacing pacing = StartPacing(60, 0);
    EXPECT_EQ(NextFrameDelay(pacing, 10), 6);  // due at 16
    EXPECT_EQ(NextFrameDelay(pacing, 20), 13); // due at 33
}

} // namespace
