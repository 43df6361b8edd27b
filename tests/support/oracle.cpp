/*
 * Computes reference samples with explicit float and double conversions, so that each rounding has
 * a fixed place. ReferenceGenerateBlock drives the rest: for each frame it advances the phase,
 * sums the partials at that phase, scales the sum by the pointer's height and either folds it
 * through a sine or passes it on. The phase is the only state carried between samples, and the
 * caller holds it; tick stays fixed within a block.
 */
#include "oracle.h"

#include <cmath>

namespace {

constexpr double RefPhaseStepNumerator = 676.4477301709543; // 2 pi x 107.66
constexpr double RefWrapLimit = 3.141592653589793;
constexpr double RefWrapStep = 6.283185307179586;
// Only decides how many partials fit under the bandwidth limit; the pitch comes from
// RefPhaseStepNumerator, so the two must change together.
constexpr float RefBaseFrequency = 107.66f;
constexpr float RefBandwidthRate = 4.0f;
constexpr double RefBandwidthOffset = 1.1;
constexpr double RefBandwidthScale = 4000.0;
constexpr float RefSpacingRate = 0.1f;
constexpr double RefDegreesPerRadian = 57.29577951308232;
constexpr double RefRadiansPerDegree = 0.017453292519943295;
constexpr double RefPartialStep = 1.0;
constexpr float RefFoldThreshold = 0.5f;
constexpr float RefOutputScale = 0.25f;

// The partial loop recomputes its loop invariants (bandwidth limit, spacing) on every pass, as
// written. The compiler would otherwise hoist those sine calls out of the loop on its own (the
// C library sine only touches errno), so the sine is called through a pointer it cannot see
// through: the reference then really does every step, and the benchmark measures that.
double LibrarySine(double radians) {
    return std::sin(radians);
}
double (*volatile const RefSine)(double) = LibrarySine;

} // namespace

double ReferenceDegreeSine(double degrees) {
    const double radians = degrees * RefRadiansPerDegree;
    return RefSine(radians);
}

// Going through degrees and back adds roundings that a direct sine would not have, so the last
// bits can differ; the detour is part of the result.
double ReferenceSineRadians(double radians) {
    const double degrees = radians * RefDegreesPerRadian;
    return ReferenceDegreeSine(degrees);
}

float ReferenceAdvancePhase(float phase, unsigned sampleRate) {
    const double step = RefPhaseStepNumerator / static_cast<double>(sampleRate);
    const double advanced = step + static_cast<double>(phase);
    phase = static_cast<float>(advanced);
    // Tested after rounding to float, since that is the value carried on. A phase of 3.2 becomes
    // about -3.083; one subtraction is enough while the step stays below 2 pi.
    if (static_cast<double>(phase) > RefWrapLimit) {
        const double wrapped = static_cast<double>(phase) - RefWrapStep;
        phase = static_cast<float>(wrapped);
    }
    return phase;
}

float ReferencePartialSum(float frequency, float phase, float tick, Accumulation accumulation,
                          int *partials) {
    float sum = 0.0f;
    float harmonic = 1.0f;
    int count = 0;
    for (;;) {
        const float bandwidthAngle = tick * RefBandwidthRate;
        const double bandwidthSine = ReferenceDegreeSine(static_cast<double>(bandwidthAngle));
        const double limit = (bandwidthSine + RefBandwidthOffset) * RefBandwidthScale;
        const float partialFrequency = frequency * harmonic;
        // At tick 0 the limit is 1.1 x 4000 = 4400 and the spacing 0, so 107.66 Hz gets 40
        // partials: the 40th lies at 4306.4, the 41st at 4414.06. The negated test also ends the
        // loop on a NaN.
        if (!(limit > static_cast<double>(partialFrequency))) break;

        const float angle = harmonic * phase;
        const double value = ReferenceSineRadians(static_cast<double>(angle));
        const double reciprocal = 1.0 / static_cast<double>(harmonic);
        const float weight = static_cast<float>(reciprocal);
        double accumulated;
        if (accumulation == Accumulation::Fused) {
            accumulated = std::fma(static_cast<double>(weight), value, static_cast<double>(sum));
        } else {
            const double term = static_cast<double>(weight) * value;
            accumulated = static_cast<double>(sum) + term;
        }
        sum = static_cast<float>(accumulated);
        ++count;

        const float spacingAngle = tick * RefSpacingRate;
        const double spacingSine = ReferenceSineRadians(static_cast<double>(spacingAngle));
        const double spacing = std::fabs(spacingSine);
        const double next = (static_cast<double>(harmonic) + RefPartialStep) + spacing;
        harmonic = static_cast<float>(next);
    }
    if (partials != nullptr) *partials = count;
    return sum;
}

int ReferencePartialCount(float frequency, float tick) {
    int count = 0;
    // Phase 0 will do, because the limit and the harmonics depend on tick and frequency alone.
    ReferencePartialSum(frequency, 0.0f, tick, Accumulation::Separate, &count);
    return count;
}

void ReferenceGenerateBlock(float *block, int frames, float &phase, float tick, unsigned sampleRate,
                            int mouseX, int mouseY, int width, int height, bool *folded) {
    for (int k = 0; k < frames; ++k) {
        phase = ReferenceAdvancePhase(phase, sampleRate);
        float s = ReferencePartialSum(RefBaseFrequency, phase, tick);

        const float gain = static_cast<float>(mouseY) / static_cast<float>(height);
        s = s * gain;

        const float drive = static_cast<float>(mouseX) / static_cast<float>(width);
        const float q = drive * s;
        // The drive only picks the branch; the folded value comes from s. With s = 1.2 and mouseX
        // at half the width, q = 0.6 folds, giving sin(-1.2) x 0.25, about -0.233.
        const bool fold = std::fabs(q) > RefFoldThreshold;
        float output;
        if (fold) {
            const double foldedValue = ReferenceSineRadians(static_cast<double>(-s));
            output = static_cast<float>(foldedValue) * RefOutputScale;
        } else {
            output = s * RefOutputScale;
        }
        block[k] = output;
        if (folded != nullptr) folded[k] = fold;
    }
}
