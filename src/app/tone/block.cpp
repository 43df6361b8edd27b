#include "tone.h"

#include "choice.h"
#include "kernel.h"
#include "partials.h"

#include <algorithm>
#include <cmath>

// One block, sample by sample: advance and wrap the phase, take the partial sum, then gain
// by the pointer's height and fold by its horizontal position. The partial sums of a tile of
// samples are computed ahead by the kernel chosen for this processor (choice.h); the pointer
// is still read once per sample, in order, after its sum.

namespace {

constexpr double PhaseStepNumerator = 676.4477301709543; // 2 pi x 107.66
constexpr double WrapLimit = 3.141592653589793;
constexpr double WrapStep = 6.283185307179586;
constexpr float BaseFrequency = 107.66f;
constexpr float FoldThreshold = 0.5f;
constexpr float OutputScale = 0.25f;

unsigned long long fallbacks = 0;

float AdvancePhase(float phase, double step) {
    phase = static_cast<float>(step + static_cast<double>(phase));
    if (static_cast<double>(phase) > WrapLimit)
        phase = static_cast<float>(static_cast<double>(phase) - WrapStep);
    return phase;
}

// Gain by the pointer's height, then the fold decided by its horizontal position.
float Shape(float sum, const PointerSource &pointer) {
    // One query each per sample, in this order.
    const int mouseY = pointer.mouseY();
    const int height = pointer.clientHeight();
    const int mouseX = pointer.mouseX();
    const int width = pointer.clientWidth();

    const float s = sum * (static_cast<float>(mouseY) / static_cast<float>(height));
    const float q = (static_cast<float>(mouseX) / static_cast<float>(width)) * s;
    return std::fabs(q) > FoldThreshold
               ? static_cast<float>(SineRadians(static_cast<double>(-s))) * OutputScale
               : s * OutputScale;
}

} // namespace

unsigned long long ToneFallbacks() {
    return fallbacks;
}

void GenerateBlock(float *block, int frames, float &phase, float tick, unsigned sampleRate,
                   const PointerSource &pointer) {
    Partials partials;
    // Never false for the base frequency (partials.cpp); no partials then would be silence.
    if (!BuildPartials(BaseFrequency, tick, partials)) partials.count = 0;
    const ToneKernel &kernel = ActiveKernel();
    const double step = PhaseStepNumerator / static_cast<double>(sampleRate);

    // The phases of the next tile are advanced while this tile's samples are shaped: the
    // phase's chain of dependent steps then overlaps the shaping instead of adding to it.
    float current = phase;
    float phases[2][TileFrames];
    const auto advance = [&](float *into, int count) {
        for (int j = 0; j < count; ++j)
            into[j] = current = AdvancePhase(current, step);
    };
    advance(phases[0], std::min(TileFrames, frames));
    for (int start = 0, which = 0; start < frames; start += TileFrames, which ^= 1) {
        const int tile = std::min(TileFrames, frames - start);
        const int nextTile = std::max(0, std::min(TileFrames, frames - start - TileFrames));
        float sums[TileFrames];
        fallbacks += static_cast<unsigned>(kernel.partialSums(partials, phases[which], tile, sums));
        float *next = phases[which ^ 1];
        for (int j = 0; j < tile; ++j) {
            if (j < nextTile) next[j] = current = AdvancePhase(current, step);
            block[start + j] = Shape(sums[j], pointer);
        }
    }
    phase = current;
}
