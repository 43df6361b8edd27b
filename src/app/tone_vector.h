// What the vector paths share: the argument's constants, the sine's error bound and the
// rounding test built on it, and the scalar redo of a partial whose rounding it cannot decide.
#pragma once

#include "tone_path.h"

inline constexpr double DegreesPerRadian = 57.29577951308232;
inline constexpr double RadiansPerDegree = 0.017453292519943295;

// How far a vector sine may be from the C library's sine, for the arguments the generator
// forms (|x| < 260). glibc states for its vector functions (libmvec) a maximum error of 4 ulp
// of the exact sine, and its sine is within 1 ulp. For |sine| <= 1 an ulp is at most 2^-52,
// so the two differ by at most 5 x 2^-52; the bound used is 2^-46 = 64 x 2^-52, more than
// twelve times that.
inline constexpr double SineErrorBound = 0x1p-46;

// Why the rounding test is exact. Let c be the C library's sine of a partial's argument and v
// the vector sine's, |v - c| <= e (SineErrorBound), and w > 0 the weight. The scalar step is
// float(s + rnd(w c)); the vector step has t = rnd(w v). Each product is within 2^-53 w of
// the exact one (|v|, |c| <= 1), so |rnd(w c) - t| <= w (e + 2^-52) <= TermBound(w) =: B.
// Rounding to double and to float is monotonic, and rnd(w c) is a double, so
//   float(s + rnd(t - B)) <= float(s + rnd(w c)) <= float(s + rnd(t + B)).
// When the two ends are the same float (bit for bit, so +0 and -0 differ, and not NaN), so
// is the scalar step. Otherwise the partial is taken again with the C library's sine.
inline double TermBound(double weight) {
    return (weight < 0 ? -weight : weight) * (SineErrorBound + 0x1p-51);
}

// Lanes 0 .. frames-1 hold samples, one bit each; the rest of a tile is padding.
static_assert(TileFrames <= 32, "a tile's lanes are the bits of one unsigned");
inline unsigned ValidLanes(int frames) {
    return frames >= 32 ? ~0u : (1u << frames) - 1;
}

// Copies a tile's phases and pads the rest of it with zeros.
void PadPhases(const float *phases, int frames, float *lanePhases);

// For each lane set in `lanes`: after[j] = AddPartial(float(before[j]), harmonic, weight,
// phases[j]), the step with the C library's sine. Returns how many lanes it redid.
int RedoLanes(unsigned lanes, const double *before, float *after, float harmonic, double weight,
              const float *phases, int count);
