#include "tone.h"

#include <cassert>
#include <cmath>

// Every value is rounded to float or double exactly where the algorithm rounds it, so the
// samples match the reference bit for bit. The speed comes from what does not change within a
// block: the bandwidth limit and the partial spacing depend only on the block counter, so the
// harmonic numbers and their weights are worked out once and each sample only takes the sines.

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

// The bandwidth limit is at most 2.1 x 4000 = 8400 and harmonic n is never below n - 0.01,
// so no more than 78 partials of BaseFrequency fit under it.
constexpr int MaxPartials = 80;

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

inline float AddPartial(float sum, float harmonic, double weight, float phase) {
    const double value = SineOfRadians(static_cast<double>(harmonic * phase));
    return static_cast<float>(static_cast<double>(sum) + weight * value);
}

// Fills the harmonic numbers and weights of BaseFrequency's partials at `tick`; returns their
// count.
int BuildPartials(float tick, float *harmonics, double *weights) {
    const double limit = BandwidthLimit(tick);
    const double spacing = PartialSpacing(tick);
    int count = 0;
    for (float harmonic = 1.0f; Fits(limit, BaseFrequency, harmonic);
         harmonic = NextHarmonic(harmonic, spacing)) {
        assert(count < MaxPartials);
        harmonics[count] = harmonic;
        weights[count] = Weight(harmonic);
        ++count;
    }
    return count;
}

inline float SumPartials(const float *harmonics, const double *weights, int count, float phase) {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum = AddPartial(sum, harmonics[i], weights[i], phase);
    return sum;
}

} // namespace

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
        sum = AddPartial(sum, harmonic, Weight(harmonic), phase);
    return sum;
}

void GenerateBlock(float *block, int frames, float &phase, float tick, unsigned sampleRate,
                   const PointerSource &pointer) {
    float harmonics[MaxPartials];
    double weights[MaxPartials];
    const int count = BuildPartials(tick, harmonics, weights);
    const double step = PhaseStepNumerator / static_cast<double>(sampleRate);

    float current = phase;
    for (int k = 0; k < frames; ++k) {
        current = static_cast<float>(step + static_cast<double>(current));
        if (static_cast<double>(current) > WrapLimit)
            current = static_cast<float>(static_cast<double>(current) - WrapStep);

        float s = SumPartials(harmonics, weights, count, current);

        // One query each per sample, in this order.
        const int mouseY = pointer.mouseY();
        const int height = pointer.clientHeight();
        const int mouseX = pointer.mouseX();
        const int width = pointer.clientWidth();

        s = s * (static_cast<float>(mouseY) / static_cast<float>(height));
        const float q = (static_cast<float>(mouseX) / static_cast<float>(width)) * s;
        block[k] = std::fabs(q) > FoldThreshold
                       ? static_cast<float>(SineOfRadians(static_cast<double>(-s))) * OutputScale
                       : s * OutputScale;
    }
    phase = current;
}
