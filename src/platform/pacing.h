// Software pacing of presents: a deadline advanced by 1000/hertz ms per frame, with the
// remainder spread by an accumulator (16, 17, 17 ms apart at 60 Hz). Lateness is never made
// up. Pure arithmetic on a millisecond clock reading, so it can be driven by a fake clock.
#pragma once

#include <cstdint>

struct FramePacing {
    int64_t deadline; // ms, clock time the next present is due
    int period;       // 1000 div hertz
    int remainder;    // 1000 mod hertz
    int hertz;
    int accumulator;
};

// Starts pacing at `hertz` presents per second from clock time `now`.
FramePacing StartPacing(int hertz, int64_t now);

// Advances to the next frame's deadline and returns how many ms to sleep before presenting
// (0 when the deadline has already passed, in which case the deadline moves to `now`).
int NextFrameDelay(FramePacing &pacing, int64_t now);
