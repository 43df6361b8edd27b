// The vector kernel for AVX2: four samples per vector. This file is compiled with -mavx2 -mfma;
// the build's -ffp-contract=off keeps the compiler from fusing anything by itself, so the only
// fused multiply-adds are the own sine's explicit MulAdd (its bound allows them), never the
// arguments or the sums, which must round step by step. Everything here but the kernel's
// description has internal linkage.
#include "sse_floats.h"
#include "tiles.h"

#include <immintrin.h>

namespace {

struct Avx2 : SseFloats<Avx2> {
    static constexpr int Lanes = 4;
    static constexpr int GroupsAtOnce = 8;
    static constexpr bool FusedMulAdd = true;
    static constexpr int SineWidth = 2;
    using Doubles = __m256d;

    static Doubles Set(double value) { return _mm256_set1_pd(value); }
    static Doubles Load(const double *from) { return _mm256_load_pd(from); }
    static void Store(double *to, Doubles value) { _mm256_store_pd(to, value); }
    static Doubles Add(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
    static Doubles Sub(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
    static Doubles MulAdd(Doubles a, Doubles b, Doubles c) { return _mm256_fmadd_pd(a, b, c); }
    static Doubles Mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
    static Doubles Xor(Doubles a, Doubles b) { return _mm256_xor_pd(a, b); }
    static Doubles LowBitToSign(Doubles a) {
        return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(a), 63));
    }
    static Doubles Products(float harmonic, const float *phases) {
        return _mm256_cvtps_pd(_mm_mul_ps(_mm_set1_ps(harmonic), _mm_load_ps(phases)));
    }
    static Doubles RoundTrip(Doubles products) {
        return Mul(Mul(products, Set(DegreesPerRadian)), Set(RadiansPerDegree));
    }
    static Floats ToFloats(Doubles a) { return _mm256_cvtpd_ps(a); }
    static Doubles FromFloats(Floats a) { return _mm256_cvtps_pd(a); }
};

} // namespace

extern const ToneKernel Avx2Kernel{TonePath::Avx2,        "avx2",          Avx2Feature | FmaFeature,
                                   TilePartialSums<Avx2>, TileSines<Avx2>, TileSineErrorBound};
