#include "partials.h"
#include "kernel.h"

#include <cmath>

// Every value is rounded to float or double exactly where the algorithm rounds it. The
// bandwidth limit and the spacing of the partials depend only on the block counter, so the
// harmonic numbers and their weights are worked out once per block and each sample only
// takes the sines.

namespace {

constexpr float BandwidthRate = 4.0f;
constexpr double BandwidthOffset = 1.1;
constexpr double BandwidthScale = 4000.0;
constexpr float SpacingRate = 0.1f;
constexpr double PartialStep = 1.0;

double BandwidthLimit(float tick) {
    return (DegreeSine(static_cast<double>(tick * BandwidthRate)) + BandwidthOffset) *
           BandwidthScale;
}

double PartialSpacing(float tick) {
    return std::fabs(SineRadians(static_cast<double>(tick * SpacingRate)));
}

constexpr bool Fits(double limit, float frequency, float harmonic) {
    return limit > static_cast<double>(frequency * harmonic);
}

float NextHarmonic(float harmonic, double spacing) {
    return static_cast<float>((static_cast<double>(harmonic) + PartialStep) + spacing);
}

double Weight(float harmonic) {
    return static_cast<double>(static_cast<float>(1.0 / static_cast<double>(harmonic)));
}

// The most partials of `frequency` there can be. The limit is largest when the sine is 1, and
// rounding is monotonic, so it never exceeds (1 + offset) x scale as computed here. The
// spacing is at least 0, so harmonic n is at least float(n) (float(h + 1 + spacing) >= h + 1,
// exact for these small h), and frequency x harmonic grows with the harmonic.
constexpr int MostPartials(float frequency) {
    const double highestLimit = (1.0 + BandwidthOffset) * BandwidthScale;
    int count = 0;
    while (Fits(highestLimit, frequency, static_cast<float>(count + 1)))
        ++count;
    return count;
}
static_assert(MostPartials(107.66f) == 78 && MostPartials(53.0f) <= MaxPartials);

} // namespace

double DegreeSine(double degrees) {
    return std::sin(degrees * RadiansPerDegree);
}

double SineRadians(double radians) {
    return DegreeSine(radians * DegreesPerRadian);
}

bool BuildPartials(float frequency, float tick, Partials &partials) {
    const double limit = BandwidthLimit(tick);
    const double spacing = PartialSpacing(tick);
    partials.count = 0;
    for (float harmonic = 1.0f; Fits(limit, frequency, harmonic);
         harmonic = NextHarmonic(harmonic, spacing)) {
        if (partials.count == MaxPartials) return false;
        partials.harmonics[partials.count] = harmonic;
        partials.weights[partials.count] = Weight(harmonic);
        ++partials.count;
    }
    return true;
}

double PartialArgument(float harmonic, float phase) {
    return (static_cast<double>(harmonic * phase) * DegreesPerRadian) * RadiansPerDegree;
}

float AddPartial(float sum, float harmonic, double weight, float phase) {
    const double value = SineRadians(static_cast<double>(harmonic * phase));
    return static_cast<float>(static_cast<double>(sum) + weight * value);
}

int PlainPartialSums(const Partials &partials, const float *phases, int frames, float *sums) {
    for (int j = 0; j < frames; ++j) {
        float sum = 0.0f;
        for (int i = 0; i < partials.count; ++i)
            sum = AddPartial(sum, partials.harmonics[i], partials.weights[i], phases[j]);
        sums[j] = sum;
    }
    return 0;
}
