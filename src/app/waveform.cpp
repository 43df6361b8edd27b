#include "waveform.h"

#include "constants.h"
#include "platform.h"
#include "state.h"

namespace {
// A sample of 1 reaches a window's height below the middle.
constexpr float VerticalScale = static_cast<float>(WindowHeight);
constexpr float VerticalOffset = static_cast<float>(WindowHeight / 2);
} // namespace

void DrawWaveform() {
    // Each frame's trace starts from the top edge, not from the first sample.
    float previousY = 0.0f;
    for (int i = 0; i < BlockFrames; i += 2) {
        const float scaled = SampleBlock[i] * VerticalScale; // rounded before the offset
        const float y = scaled + VerticalOffset;
        const float x = static_cast<float>(i / 2);
        DrawLine(x, previousY, x, y, 1);
        previousY = y;
    }
    Flip(-1);
    Cls();
    tick = tick + 1.0f;
}
