// The vector kernels' own sine: several double sines at once, within TileSineErrorBound of
// the C library's sine wherever the generator uses it. Written once over a kernel's
// instruction-set traits (tiles.h says what they provide); everything here is a template,
// so each instruction set's copy is private to its kernel's file.
#pragma once

// How the bound is proven. x is a double with |x| <= TileSineDomain (8192; the generator's
// arguments stay below 246, h <= 78 times |phase| <= pi). Each operation rounds once to
// double (2^-53 relative, u below), a fused multiply-add once for both of its steps.
//
// Reduction. n = rint(x / pi) by the shifter: k = fl(x fl(1/pi) + 1.5 x 2^52) rounds to an
// integer, and n = k - 1.5 x 2^52 is that integer exactly (|n| <= 2609 < 2^12); the lowest bit
// of k's significand is n's parity. x fl(1/pi) is within 2^-52 |x / pi| < 6e-13 of x / pi
// (and so is its product in double), so |x - n pi| <= pi/2 + 2e-12 =: R. Then
// r = (x - n P1) - n P2 with pi = P1 + P2 + d, |d| < 4e-26: P1 and P2 have 41 significant
// bits, so n P1 and n P2 are exact, and x - n P1 is exact (Sterbenz: for n != 0, n P1 lies in
// [x/2, 2x]); the last subtraction rounds by at most half an ulp of a value below 2, 2^-53,
// and |n d| < 1e-22. So |r - (x - n pi)| <= 2^-53 + 1e-22, and sin x = (-1)^n sin(x - n pi)
// differs from (-1)^n sin r by at most that (|sin'| <= 1).
//
// Polynomial. p(r) = r + r^3 q(r^2), q(z) = c3 + c5 z + ... + c17 z^7, the Taylor polynomial of
// degree 17 with c(2j+1) = fl((-1)^j / (2j+1)!). For |r| <= R the Taylor remainder is at most
// R^19 / 19! < 4.38e-14. r^3 q(r^2) is evaluated as (r z) q(z), z = r^2, q by Estrin's scheme
// (TileSine below); to first order each of its terms c r^(2j+1) comes out with a relative
// error of at most the number of roundings it goes through, counting those of the powers it is
// built from: at most 21 u, for c17 r^17 (its coefficient 1; z^7 = z z^2 z^4 carries z's
// rounding seven times, z^2's three times and z^4's once, 11; the products and sums on its path
// 7; r z 2). The terms' magnitudes add up to at most sinh R - R < 0.731, so r^3 q is within
// 21 x 0.731 u < 15.4 u of its exact value (the second-order terms are below 2^-100); the
// final r + (...) rounds by half an ulp of a value below 1.001, u. The sign flip by n's parity
// is exact.
//
// Total: |p - sin x| <= 4.38e-14 + (1 + 15.4 + 1) u + 1e-22 < 4.38e-14 + 2e-15 < 4.6e-14.
// The C library's sine is within 1 ulp of sin x, at most 2^-52 for |sin x| <= 1, so the two
// differ by less than 4.7e-14 < 2^-44 = 5.68e-14.
inline constexpr double TileSineErrorBound = 0x1p-44;
inline constexpr double TileSineDomain = 8192.0;

namespace tile_sine {

inline constexpr double InversePi = 0x1.45f306dc9c883p-2;
inline constexpr double Shifter = 0x1.8p52; // 1.5 x 2^52
inline constexpr double Pi1 = 0x1.921fb54443000p+1;
inline constexpr double Pi2 = -0x1.73dcb3b39a000p-42;
// (-1)^j / (2j + 1)! for 2j + 1 = 3, 5, ..., 17.
inline constexpr double C3 = -0x1.5555555555555p-3;
inline constexpr double C5 = 0x1.1111111111111p-7;
inline constexpr double C7 = -0x1.a01a01a01a01ap-13;
inline constexpr double C9 = 0x1.71de3a556c734p-19;
inline constexpr double C11 = -0x1.ae64567f544e4p-26;
inline constexpr double C13 = 0x1.6124613a86d09p-33;
inline constexpr double C15 = -0x1.ae7f3e733b81fp-41;
inline constexpr double C17 = 0x1.952c77030ad4ap-49;

} // namespace tile_sine

// The sine of each lane of x[0 .. Count-1], each inside the domain (tiles.h makes sure). Count
// vectors go through each step together, so that their long chains of
// dependent operations overlap.
template <typename T, int Count>
[[gnu::always_inline]] inline void TileSine(const typename T::Doubles (&x)[Count],
                                            typename T::Doubles (&sines)[Count]) {
    using namespace tile_sine;
    using V = typename T::Doubles;
#pragma GCC unroll 16
    for (int c = 0; c < Count; ++c) {
        const V k = T::MulAdd(x[c], T::Set(InversePi), T::Set(Shifter));
        const V n = T::Sub(k, T::Set(Shifter));
        const V r = T::MulAdd(n, T::Set(-Pi2), T::MulAdd(n, T::Set(-Pi1), x[c]));
        // q(z) = C3 + C5 z + ... + C17 z^7 in z = r^2 by Estrin's scheme, whose short chains
        // of dependent operations let the vectors overlap.
        const V z = T::Mul(r, r);
        const V z2 = T::Mul(z, z);
        const V z4 = T::Mul(z2, z2);
        const V a0 = T::MulAdd(T::Set(C5), z, T::Set(C3));
        const V a1 = T::MulAdd(T::Set(C9), z, T::Set(C7));
        const V a2 = T::MulAdd(T::Set(C13), z, T::Set(C11));
        const V a3 = T::MulAdd(T::Set(C17), z, T::Set(C15));
        const V q = T::MulAdd(T::MulAdd(a3, z2, a2), z4, T::MulAdd(a1, z2, a0));
        const V sine = T::MulAdd(T::Mul(r, z), q, r);
        sines[c] = T::Xor(sine, T::LowBitToSign(k));
    }
}
