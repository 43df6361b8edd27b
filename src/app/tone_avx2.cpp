// The partial sums with AVX2: four samples per vector, a vector sine for the partials, and the
// C library's sine wherever the vector sine's error could change the rounded sum.
// Compiled with -mavx2 only: no fused multiply-add can enter the arithmetic that must be
// rounded step by step. The sine itself uses FMA, hence the feature check.
#include "tone_path.h"
#include "tone_vector.h"

#include <immintrin.h>

extern "C" __m256d _ZGVdN4v_sin(__m256d); // the C library's 4-lane AVX2 sine (libmvec)

namespace {

constexpr int Lanes = 4;
constexpr int Groups = TileFrames / Lanes;

inline __m256d VectorSine(__m256d radians) {
    return _ZGVdN4v_sin(radians);
}

// double(float(harmonic x phase)) to degrees and back, lane by lane as PartialArgument does.
inline __m256d Arguments(__m128 harmonic, __m128 phases) {
    const __m256d products = _mm256_cvtps_pd(_mm_mul_ps(harmonic, phases));
    return _mm256_mul_pd(_mm256_mul_pd(products, _mm256_set1_pd(DegreesPerRadian)),
                         _mm256_set1_pd(RadiansPerDegree));
}

void Sines(const double *radians, int count, double *sines) {
    int i = 0;
    for (; i + Lanes <= count; i += Lanes)
        _mm256_storeu_pd(sines + i, VectorSine(_mm256_loadu_pd(radians + i)));
    if (i < count) {
        alignas(32) double in[Lanes] = {};
        alignas(32) double out[Lanes];
        for (int j = i; j < count; ++j)
            in[j - i] = radians[j];
        _mm256_store_pd(out, VectorSine(_mm256_load_pd(in)));
        for (int j = i; j < count; ++j)
            sines[j] = out[j - i];
    }
}

int PartialSums(const Partials &partials, const float *phases, int frames, float *sums) {
    alignas(32) float lanePhases[TileFrames];
    PadPhases(phases, frames, lanePhases);

    // First every sine of the tile, so the vector sine calls overlap.
    alignas(32) double sines[MaxPartials][TileFrames];
    for (int i = 0; i < partials.count; ++i) {
        const __m128 harmonic = _mm_set1_ps(partials.harmonics[i]);
        for (int g = 0; g < Groups; ++g)
            _mm256_store_pd(&sines[i][g * Lanes],
                            VectorSine(Arguments(harmonic, _mm_load_ps(lanePhases + g * Lanes))));
    }

    // Then the sums, one chain per group of lanes. A sum is held as a double that is always
    // a float's value. The step float(sum + weight x sine) is taken for the two ends of the
    // interval the C library's sine lies in; where they round alike, that is the result.
    __m256d acc[Groups];
    for (auto &a : acc)
        a = _mm256_setzero_pd();
    const unsigned valid = ValidLanes(frames);
    int fellBack = 0;
    for (int i = 0; i < partials.count; ++i) {
        const __m256d weight = _mm256_set1_pd(partials.weights[i]);
        const __m256d bound = _mm256_set1_pd(TermBound(partials.weights[i]));
        for (int g = 0; g < Groups; ++g) {
            const __m256d term = _mm256_mul_pd(weight, _mm256_load_pd(&sines[i][g * Lanes]));
            const __m128 low = _mm256_cvtpd_ps(_mm256_add_pd(acc[g], _mm256_sub_pd(term, bound)));
            const __m128 high = _mm256_cvtpd_ps(_mm256_add_pd(acc[g], _mm256_add_pd(term, bound)));
            const __m128 same = _mm_and_ps(
                _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(low), _mm_castps_si128(high))),
                _mm_cmpord_ps(low, high));
            const unsigned differ = ~static_cast<unsigned>(_mm_movemask_ps(same)) &
                                    (valid >> (g * Lanes)) & ((1u << Lanes) - 1);
            if (differ == 0) {
                acc[g] = _mm256_cvtps_pd(low);
                continue;
            }
            alignas(32) double before[Lanes];
            alignas(16) float after[Lanes];
            _mm256_store_pd(before, acc[g]);
            _mm_store_ps(after, low);
            fellBack += RedoLanes(differ, before, after, partials.harmonics[i], partials.weights[i],
                                  lanePhases + g * Lanes, Lanes);
            acc[g] = _mm256_cvtps_pd(_mm_load_ps(after));
        }
    }
    for (int g = 0; g < Groups; ++g) {
        alignas(16) float out[Lanes];
        _mm_store_ps(out, _mm256_cvtpd_ps(acc[g]));
        for (int j = 0; j < Lanes && g * Lanes + j < frames; ++j)
            sums[g * Lanes + j] = out[j];
    }
    return fellBack;
}

constexpr ToneKernel Kernel{TonePath::Avx2, "avx2", PartialSums, Sines, SineErrorBound};

} // namespace

const ToneKernel *Avx2Kernel() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return nullptr;
    return &Kernel;
}
