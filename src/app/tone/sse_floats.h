// The float side of both x86 kernels' traits (tiles.h): four floats in an SSE register. A
// template over the kernel's own traits, so that each kernel's file has its own private copy,
// compiled for its instruction set.
#pragma once

#include <emmintrin.h>

template <typename Kernel> struct SseFloats {
    using Floats = __m128;
    static Floats LoadFloats(const float *from) { return _mm_load_ps(from); }
    static void StoreFloats(float *to, Floats value) { _mm_store_ps(to, value); }
    // All bits of a lane set where a and b hold the same float, bit for bit.
    static Floats SameFloats(Floats a, Floats b) {
        return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b)));
    }
    // All bits of a lane set where a is not zero of either sign.
    static Floats NonZeroFloats(Floats a) {
        const __m128i doubled = _mm_slli_epi32(_mm_castps_si128(a), 1); // the sign dropped
        return _mm_castsi128_ps(
            _mm_xor_si128(_mm_cmpeq_epi32(doubled, _mm_setzero_si128()), _mm_set1_epi32(-1)));
    }
    static Floats AndFloats(Floats a, Floats b) { return _mm_and_ps(a, b); }
    static unsigned MaskBits(Floats mask) { return static_cast<unsigned>(_mm_movemask_ps(mask)); }
};
