// The partial sums with baseline x86-64 SSE2: two samples per vector, a vector sine for the
// partials, and the C library's sine wherever the vector sine's error could change the
// rounded sum (the same scheme as the AVX2 path, tone_vector.h).
#include "tone_path.h"
#include "tone_vector.h"

#include <emmintrin.h>

extern "C" __m128d _ZGVbN2v_sin(__m128d); // the C library's 2-lane sine (libmvec)

namespace {

constexpr int Lanes = 2;
constexpr int Groups = TileFrames / Lanes;

inline __m128d VectorSine(__m128d radians) {
    return _ZGVbN2v_sin(radians);
}

inline __m128d ToRadians(__m128d products) {
    return _mm_mul_pd(_mm_mul_pd(products, _mm_set1_pd(DegreesPerRadian)),
                      _mm_set1_pd(RadiansPerDegree));
}

void Sines(const double *radians, int count, double *sines) {
    int i = 0;
    for (; i + Lanes <= count; i += Lanes)
        _mm_storeu_pd(sines + i, VectorSine(_mm_loadu_pd(radians + i)));
    if (i < count) sines[i] = _mm_cvtsd_f64(VectorSine(_mm_set_pd(0.0, radians[i])));
}

int PartialSums(const Partials &partials, const float *phases, int frames, float *sums) {
    alignas(16) float lanePhases[TileFrames];
    PadPhases(phases, frames, lanePhases);

    // First every sine of the tile, so the vector sine calls overlap.
    alignas(16) double sines[MaxPartials][TileFrames];
    for (int i = 0; i < partials.count; ++i) {
        const __m128 harmonic = _mm_set1_ps(partials.harmonics[i]);
        for (int g = 0; g < TileFrames; g += 4) {
            // double(float(harmonic x phase)) to degrees and back, as PartialArgument does.
            const __m128 products = _mm_mul_ps(harmonic, _mm_load_ps(lanePhases + g));
            const __m128d first = ToRadians(_mm_cvtps_pd(products));
            const __m128d second = ToRadians(_mm_cvtps_pd(_mm_movehl_ps(products, products)));
            _mm_store_pd(&sines[i][g], VectorSine(first));
            _mm_store_pd(&sines[i][g + 2], VectorSine(second));
        }
    }

    // Then the sums, one chain per pair of lanes, each held as a double that is always a
    // float's value; the rounding test of tone_vector.h decides each step.
    __m128d acc[Groups];
    for (auto &a : acc)
        a = _mm_setzero_pd();
    const unsigned valid = ValidLanes(frames);
    int fellBack = 0;
    for (int i = 0; i < partials.count; ++i) {
        const __m128d weight = _mm_set1_pd(partials.weights[i]);
        const __m128d bound = _mm_set1_pd(TermBound(partials.weights[i]));
        for (int g = 0; g < Groups; ++g) {
            const __m128d term = _mm_mul_pd(weight, _mm_load_pd(&sines[i][g * Lanes]));
            const __m128 low = _mm_cvtpd_ps(_mm_add_pd(acc[g], _mm_sub_pd(term, bound)));
            const __m128 high = _mm_cvtpd_ps(_mm_add_pd(acc[g], _mm_add_pd(term, bound)));
            const __m128 same = _mm_and_ps(
                _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(low), _mm_castps_si128(high))),
                _mm_cmpord_ps(low, high));
            const unsigned differ = ~static_cast<unsigned>(_mm_movemask_ps(same)) &
                                    (valid >> (g * Lanes)) & ((1u << Lanes) - 1);
            if (differ == 0) {
                acc[g] = _mm_cvtps_pd(low);
                continue;
            }
            alignas(16) double before[Lanes];
            alignas(16) float after[4];
            _mm_store_pd(before, acc[g]);
            _mm_store_ps(after, low);
            fellBack += RedoLanes(differ, before, after, partials.harmonics[i], partials.weights[i],
                                  lanePhases + g * Lanes, Lanes);
            acc[g] = _mm_cvtps_pd(_mm_load_ps(after));
        }
    }
    for (int g = 0; g < Groups; ++g) {
        alignas(16) float out[4];
        _mm_store_ps(out, _mm_cvtpd_ps(acc[g]));
        for (int j = 0; j < Lanes && g * Lanes + j < frames; ++j)
            sums[g * Lanes + j] = out[j];
    }
    return fellBack;
}

constexpr ToneKernel Kernel{TonePath::Sse2, "sse2", PartialSums, Sines, SineErrorBound};

} // namespace

// SSE2 is part of x86-64 itself.
const ToneKernel *Sse2Kernel() {
    return &Kernel;
}
