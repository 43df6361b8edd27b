/*
 * Steps a millisecond deadline from frame to frame, carrying the division's remainder along.
 */
#include "pacing.h"

FramePacing StartPacing(int hertz, int64_t now) {
    return FramePacing{now, 1000 / hertz, 1000 % hertz, hertz, 0};
}

int NextFrameDelay(FramePacing &pacing, int64_t now) {
    pacing.deadline += pacing.period;
    pacing.accumulator += pacing.remainder;
    // At 60 Hz the accumulator goes 40, 20, 0, so two frames in three gain a millisecond.
    if (pacing.accumulator >= pacing.hertz) {
        pacing.accumulator -= pacing.hertz;
        pacing.deadline += 1;
    }
    const int64_t delay = pacing.deadline - now;
    if (delay > 0) return static_cast<int>(delay);
    pacing.deadline = now;
    return 0;
}
