// The vector kernels' own sine: several double sines at once, within TileSineErrorBound of
// the C library's sine wherever the generator uses it. Written once over a kernel's
// instruction-set traits (tiles.h says what they provide); everything here is a template,
// so each instruction set's copy is private to its kernel's file.
#pragma once

// How the bound is proven. x is a double with |x| <= TileSineDomain (256; the generator's
// arguments stay below 246, h <= 78 times |phase| <= pi). Each operation rounds once to
// double (2^-53 relative, u below), a fused multiply-add once for both of its steps.
//
// Reduction. n = rint(p / pi) by the shifter, p the argument's product before the degree round
// trip (taking n from p lets the reduction start before the round trip ends): k = fl(p fl(1/pi)
// + 1.5 x 2^52) rounds to an integer, and n = k - 1.5 x 2^52 is that integer exactly (|n| <= 82 <
// 2^7); the lowest bit of k's significand is n's parity. x = fl(fl(p D) R) with D R within
// 1.8e-17 of 1, so |x - p| <= 2.3e-16 |p| < 6e-14, and p fl(1/pi) is within 2^-53 |p / pi| < 1e-14
// of p / pi, so |x - n pi| <= pi/2 + 1.1e-13 =: R. Where the multiply-add is fused, r = fl(x - n
// P) with P = fl(pi), |pi - P| < 1.23e-16: the product is not rounded, so r is within 2^-53 (half
// an ulp of a value below 2) of x - n P, and within 2^-53 + 1.01e-14 of x - n pi. Where it is not,
// r = (x - n P1) - n P2 with pi = P1 + P2 + d, |d| < 4e-26: P1 and P2 have 41 significant bits,
// so n P1 and n P2 are exact, and x - n P1 is exact (n P1 is a multiple of 2^-39, and so of x's
// ulp; for n != 0, |x| >= 1 and |x - n P1| < 2 is a double); the last subtraction rounds by at
// most 2^-53, and |n d| < 1e-22. Either way |r - (x - n pi)| <= 2^-53 + 1.01e-14, and sin x =
// (-1)^n sin(x - n pi) differs from (-1)^n sin r by at most that (|sin'| <= 1).
//
// Polynomial. p(r) = r + r^3 q(r^2), q(z) = c3 + c5 z + ... + c15 z^6. Its exact coefficients
// come from the Taylor polynomial of degree 19, whose remainder for |r| <= R < 1.5708 is at
// most R^21 / 21! < 2.58e-16, with the two highest terms of q, z^8 and z^7, economized away:
// on 0 <= z <= Z = 1.5708^2, z^m is (Z^m / 2^(2m-1)) T*_m(z / Z) plus a polynomial of lower
// degree (T*_m the shifted Chebyshev polynomial, |T*_m| <= 1 there), so dropping the first
// part moves r^3 q by at most |c| Z^m R^3 / 2^(2m-1): both together less than 7.21e-16. The
// coefficients below are the results rounded to double, which moves p by less than 4.1e-17
// for |r| <= R. So |p - sin r| < 1.02e-15 for the exact evaluation of p. q is evaluated by
// Horner's rule and r^3 q(r^2) as (r z) q(z), z = r^2 (TileSine below); to first order each
// of its terms c r^(2j+1) comes out with a relative error of at most the number of roundings
// it goes through, counting those of the powers it is built from: at most 21 u, for c15 r^15
// (z^6 carries z's rounding six times; Horner's six products and six sums, counted apart as
// where the multiply-add is not fused; the product by r z, and r z's own two). The terms'
// magnitudes add up to less than 0.731 for |r| <= R, so r^3 q is within 21 x 0.731 u < 15.4 u
// of its exact value (the second-order terms are below 2^-100); the final r + (...) rounds by
// half an ulp of a value below 1.001, u. The sign flip by n's parity is exact.
//
// Total: |p - sin x| <= 1.02e-15 + (1 + 15.4 + 1) u + 1.01e-14 < 1.31e-14. The C library's
// sine is within 1 ulp of sin x, at most 2^-52 for |sin x| <= 1, so the two differ by less
// than 1.34e-14 < 2^-46 = 1.42e-14.
inline constexpr double TileSineErrorBound = 0x1p-46;
inline constexpr double TileSineDomain = 256.0;

namespace tile_sine {

inline constexpr double InversePi = 0x1.45f306dc9c883p-2;
inline constexpr double Shifter = 0x1.8p52; // 1.5 x 2^52
inline constexpr double Pi = 0x1.921fb54442d18p+1;
inline constexpr double Pi1 = 0x1.921fb54443000p+1;
inline constexpr double Pi2 = -0x1.73dcb3b39a000p-42;
// q's coefficients, for z^0 to z^6.
inline constexpr double C3 = -0x1.555555555554fp-3;
inline constexpr double C5 = 0x1.111111111006ep-7;
inline constexpr double C7 = -0x1.a01a019e6a23ep-13;
inline constexpr double C9 = 0x1.71de394e9a98ep-19;
inline constexpr double C11 = -0x1.ae63be1708e9bp-26;
inline constexpr double C13 = 0x1.60f6f6b55b52cp-33;
inline constexpr double C15 = -0x1.a10a482a63703p-41;

} // namespace tile_sine

// The sine of each lane of x[0 .. Count-1], each inside the domain (tiles.h makes sure), with
// near[c] the product that x[c] was formed from (or x[c] itself). The vectors go through each
// step together, so that their chains of dependent operations overlap; T::SineWidth of them at
// a time, as many as the instruction set's registers hold.
template <typename T, int Count>
[[gnu::always_inline]] inline void TileSineSteps(const typename T::Doubles *x,
                                                 const typename T::Doubles *near,
                                                 typename T::Doubles *sines) {
    using namespace tile_sine;
    using V = typename T::Doubles;
    V k[Count], r[Count], z[Count], q[Count];
#pragma GCC unroll 16
    for (int c = 0; c < Count; ++c)
        k[c] = T::MulAdd(near[c], T::Set(InversePi), T::Set(Shifter));
#pragma GCC unroll 16
    for (int c = 0; c < Count; ++c) {
        const V n = T::Sub(k[c], T::Set(Shifter));
        if constexpr (T::FusedMulAdd)
            r[c] = T::MulAdd(n, T::Set(-Pi), x[c]);
        else
            r[c] = T::MulAdd(n, T::Set(-Pi2), T::MulAdd(n, T::Set(-Pi1), x[c]));
    }
#pragma GCC unroll 16
    for (int c = 0; c < Count; ++c) {
        z[c] = T::Mul(r[c], r[c]);
        q[c] = T::MulAdd(T::Set(C15), z[c], T::Set(C13));
    }
    constexpr double Lower[] = {C11, C9, C7, C5, C3};
#pragma GCC unroll 8
    for (const double coefficient : Lower)
#pragma GCC unroll 16
        for (int c = 0; c < Count; ++c)
            q[c] = T::MulAdd(q[c], z[c], T::Set(coefficient));
#pragma GCC unroll 16
    for (int c = 0; c < Count; ++c)
        sines[c] = T::Xor(T::MulAdd(T::Mul(r[c], z[c]), q[c], r[c]), T::LowBitToSign(k[c]));
}

template <typename T, int Count>
[[gnu::always_inline]] inline void TileSine(const typename T::Doubles (&x)[Count],
                                            const typename T::Doubles (&near)[Count],
                                            typename T::Doubles (&sines)[Count]) {
    constexpr int Width = T::SineWidth < Count ? T::SineWidth : Count;
    static_assert(Count % Width == 0);
#pragma GCC unroll 16
    for (int c = 0; c < Count; c += Width)
        TileSineSteps<T, Width>(x + c, near + c, sines + c);
}
