#include "tone.h"

#include "choice.h"
#include "kernel.h"
#include "partials.h"
#include "tile_sine.h"

#include <algorithm>
#include <bit>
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

// Gain by the pointer's height; `fold` tells whether its horizontal position folds the sample.
float Gain(float sum, const PointerSource &pointer, bool &fold) {
    // One query each per sample, in this order.
    const int mouseY = pointer.mouseY();
    const int height = pointer.clientHeight();
    const int mouseX = pointer.mouseX();
    const int width = pointer.clientWidth();

    const float s = sum * (static_cast<float>(mouseY) / static_cast<float>(height));
    const float q = (static_cast<float>(mouseX) / static_cast<float>(width)) * s;
    fold = std::fabs(q) > FoldThreshold;
    return s;
}

// A folded sample: the sine of the negated gained sum, as a float.
float Folded(float s) {
    return static_cast<float>(SineRadians(static_cast<double>(-s)));
}

} // namespace

// A vector kernel takes the folded samples' sines with its own sine at once, and keeps each
// where both ends of the interval the C library's result must lie in (the own sine's bound on
// either side) round to the same float; the others, and every fold of the plain kernel, take the
// C library's sine.
void ShapeTile(const ToneKernel &kernel, const float *gained, const bool *folds, int count,
               float *out) {
    double arguments[TileFrames], sines[TileFrames];
    int at[TileFrames];
    int folded = 0;
    for (int j = 0; j < count; ++j) {
        out[j] = gained[j] * OutputScale;
        if (!folds[j]) continue;
        const double argument =
            (static_cast<double>(-gained[j]) * DegreesPerRadian) * RadiansPerDegree;
        if (kernel.sine != nullptr && std::fabs(argument) <= TileSineDomain) {
            arguments[folded] = argument;
            at[folded++] = j;
        } else {
            out[j] = Folded(gained[j]) * OutputScale;
        }
    }
    if (folded == 0) return;
    kernel.sine(arguments, folded, sines);
    for (int f = 0; f < folded; ++f) {
        const float low = static_cast<float>(sines[f] - kernel.sineErrorBound);
        const float high = static_cast<float>(sines[f] + kernel.sineErrorBound);
        out[at[f]] = (std::bit_cast<unsigned>(low) == std::bit_cast<unsigned>(high)
                          ? low
                          : Folded(gained[at[f]])) *
                     OutputScale;
    }
}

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
        float gained[TileFrames];
        bool folds[TileFrames];
        for (int j = 0; j < tile; ++j) {
            if (j < nextTile) next[j] = current = AdvancePhase(current, step);
            gained[j] = Gain(sums[j], pointer, folds[j]);
        }
        ShapeTile(kernel, gained, folds, tile, block + start);
    }
    phase = current;
}
