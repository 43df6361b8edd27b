// The vector kernel for SSE2, which every x86-64 processor has: two samples per vector.
// Everything in this file but the kernel's description has internal linkage. SSE2 has no
// fused multiply-add, so MulAdd rounds twice.
#include "sse_floats.h"
#include "tiles.h"

#include <emmintrin.h>

namespace {

struct Sse2 : SseFloats<Sse2> {
    static constexpr int Lanes = 2;
    static constexpr int GroupsAtOnce = 8;
    static constexpr bool FusedMulAdd = false;
    static constexpr int SineWidth = 8;
    using Doubles = __m128d;

    static Doubles Set(double value) { return _mm_set1_pd(value); }
    static Doubles Load(const double *from) { return _mm_load_pd(from); }
    static void Store(double *to, Doubles value) { _mm_store_pd(to, value); }
    static Doubles Add(Doubles a, Doubles b) { return _mm_add_pd(a, b); }
    static Doubles Sub(Doubles a, Doubles b) { return _mm_sub_pd(a, b); }
    static Doubles MulAdd(Doubles a, Doubles b, Doubles c) { return Add(Mul(a, b), c); }
    static Doubles Mul(Doubles a, Doubles b) { return _mm_mul_pd(a, b); }
    static Doubles Xor(Doubles a, Doubles b) { return _mm_xor_pd(a, b); }
    static Doubles LowBitToSign(Doubles a) {
        return _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(a), 63));
    }
    static Doubles Products(float harmonic, const float *phases) {
        // The two phases in the low half; the upper half's products are not used.
        const __m128 pair =
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(phases)));
        return _mm_cvtps_pd(_mm_mul_ps(_mm_set1_ps(harmonic), pair));
    }
    static Doubles RoundTrip(Doubles products) {
        return Mul(Mul(products, Set(DegreesPerRadian)), Set(RadiansPerDegree));
    }
    static Floats ToFloats(Doubles a) { return _mm_cvtpd_ps(a); }
    static Doubles FromFloats(Floats a) { return _mm_cvtps_pd(a); }
};

} // namespace

extern const ToneKernel Sse2Kernel{TonePath::Sse2,        "sse2",          NoFeatures,
                                   TilePartialSums<Sse2>, TileSines<Sse2>, TileSineErrorBound};
