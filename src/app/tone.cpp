#include "tone.h"
#include "tone_path.h"

#include <algorithm>
#include <cassert>
#include <cmath>

// Every value is rounded to float or double exactly where the algorithm rounds it, so the
// samples match the reference bit for bit. The speed comes from what does not change within a
// block: the bandwidth limit and the partial spacing depend only on the block counter, so the
// harmonic numbers and their weights are worked out once and each sample only takes the sines.
// The partial sums of a few samples are computed ahead, by the kernel chosen for this
// processor (tone_path.h); the pointer is still read once per sample, in order.

namespace {

constexpr double PhaseStepNumerator = 676.4477301709543; // 2 pi x 107.66
constexpr double WrapLimit = 3.141592653589793;
constexpr double WrapStep = 6.283185307179586;
constexpr float BaseFrequency = 107.66f;
constexpr float BandwidthRate = 4.0f;
constexpr double BandwidthOffset = 1.1;
constexpr double BandwidthScale = 4000.0;
constexpr float SpacingRate = 0.1f;
constexpr double DegreesPerRadian = 57.29577951308232;
constexpr double RadiansPerDegree = 0.017453292519943295;
constexpr double PartialStep = 1.0;
constexpr float FoldThreshold = 0.5f;
constexpr float OutputScale = 0.25f;

unsigned long long fallbacks = 0;

inline double Sine(double degrees) {
    return std::sin(degrees * RadiansPerDegree);
}

inline double SineOfRadians(double radians) {
    return Sine(radians * DegreesPerRadian);
}

double BandwidthLimit(float tick) {
    return (Sine(static_cast<double>(tick * BandwidthRate)) + BandwidthOffset) * BandwidthScale;
}

double PartialSpacing(float tick) {
    return std::fabs(SineOfRadians(static_cast<double>(tick * SpacingRate)));
}

inline float NextHarmonic(float harmonic, double spacing) {
    return static_cast<float>((static_cast<double>(harmonic) + PartialStep) + spacing);
}

inline bool Fits(double limit, float frequency, float harmonic) {
    return limit > static_cast<double>(frequency * harmonic);
}

inline double Weight(float harmonic) {
    return static_cast<double>(static_cast<float>(1.0 / static_cast<double>(harmonic)));
}

inline float AddWeightedPartial(float sum, float harmonic, double weight, float phase) {
    const double value = SineOfRadians(static_cast<double>(harmonic * phase));
    return static_cast<float>(static_cast<double>(sum) + weight * value);
}

// The harmonic numbers and weights of BaseFrequency's partials at `tick`.
void BuildPartials(float tick, Partials &partials) {
    const double limit = BandwidthLimit(tick);
    const double spacing = PartialSpacing(tick);
    partials.count = 0;
    for (float harmonic = 1.0f; Fits(limit, BaseFrequency, harmonic);
         harmonic = NextHarmonic(harmonic, spacing)) {
        assert(partials.count < MaxPartials);
        partials.harmonics[partials.count] = harmonic;
        partials.weights[partials.count] = Weight(harmonic);
        ++partials.count;
    }
}

int ScalarPartialSums(const Partials &partials, const float *phases, int frames, float *sums) {
    for (int j = 0; j < frames; ++j) {
        float sum = 0.0f;
        for (int i = 0; i < partials.count; ++i)
            sum = AddWeightedPartial(sum, partials.harmonics[i], partials.weights[i], phases[j]);
        sums[j] = sum;
    }
    return 0;
}

constexpr ToneKernel Scalar{TonePath::Scalar, "scalar", ScalarPartialSums, nullptr, 0.0};

inline float AdvancePhase(float phase, double step) {
    phase = static_cast<float>(step + static_cast<double>(phase));
    if (static_cast<double>(phase) > WrapLimit)
        phase = static_cast<float>(static_cast<double>(phase) - WrapStep);
    return phase;
}

// Gain by the pointer's height, then the fold decided by its horizontal position.
inline float Shape(float sum, const PointerSource &pointer) {
    // One query each per sample, in this order.
    const int mouseY = pointer.mouseY();
    const int height = pointer.clientHeight();
    const int mouseX = pointer.mouseX();
    const int width = pointer.clientWidth();

    const float s = sum * (static_cast<float>(mouseY) / static_cast<float>(height));
    const float q = (static_cast<float>(mouseX) / static_cast<float>(width)) * s;
    return std::fabs(q) > FoldThreshold
               ? static_cast<float>(SineOfRadians(static_cast<double>(-s))) * OutputScale
               : s * OutputScale;
}

} // namespace

float AddPartial(float sum, float harmonic, double weight, float phase) {
    return AddWeightedPartial(sum, harmonic, weight, phase);
}

double PartialArgument(float harmonic, float phase) {
    return (static_cast<double>(harmonic * phase) * DegreesPerRadian) * RadiansPerDegree;
}

const ToneKernel *ScalarKernel() {
    return &Scalar;
}

unsigned long long ToneFallbacks() {
    return fallbacks;
}

double DegreeSine(double degrees) {
    return Sine(degrees);
}

double SineRadians(double radians) {
    return SineOfRadians(radians);
}

float PartialSum(float frequency, float phase, float tick) {
    const double limit = BandwidthLimit(tick);
    const double spacing = PartialSpacing(tick);
    float sum = 0.0f;
    for (float harmonic = 1.0f; Fits(limit, frequency, harmonic);
         harmonic = NextHarmonic(harmonic, spacing))
        sum = AddWeightedPartial(sum, harmonic, Weight(harmonic), phase);
    return sum;
}

void GenerateBlock(float *block, int frames, float &phase, float tick, unsigned sampleRate,
                   const PointerSource &pointer) {
    Partials partials;
    BuildPartials(tick, partials);
    const ToneKernel &kernel = ActiveKernel();
    const double step = PhaseStepNumerator / static_cast<double>(sampleRate);

    float current = phase;
    for (int start = 0; start < frames; start += TileFrames) {
        const int tile = std::min(TileFrames, frames - start);
        float phases[TileFrames];
        for (int j = 0; j < tile; ++j) {
            current = AdvancePhase(current, step);
            phases[j] = current;
        }
        float sums[TileFrames];
        fallbacks += static_cast<unsigned>(kernel.partialSums(partials, phases, tile, sums));
        for (int j = 0; j < tile; ++j)
            block[start + j] = Shape(sums[j], pointer);
    }
    phase = current;
}
