// The partials of a tone: which harmonics a block sums and with which weights, and how one
// partial is added to a sum. Every kernel (kernel.h) sums these, the plain one with exactly
// the steps below.
#pragma once

// An angle goes from radians to degrees and back in the partials' sine, as in SineRadians.
inline constexpr double DegreesPerRadian = 57.29577951308232;
inline constexpr double RadiansPerDegree = 0.017453292519943295;

// Sine of an angle in degrees, in double precision.
double DegreeSine(double degrees);

// Sine of an angle in radians, taken through degrees (the round trip can change the last bit).
double SineRadians(double radians);

// Room for the partials of frequencies down to 53 Hz; the program's 107.66 Hz needs at most
// 78 (partials.cpp proves it when it compiles).
inline constexpr int MaxPartials = 160;

// The partials every sample of a block sums: harmonic numbers and their weights,
// double(float(1 / harmonic)), in summation order.
struct Partials {
    int count;
    float harmonics[MaxPartials];
    double weights[MaxPartials];
};

// The partials of `frequency` at block counter `tick`: while the bandwidth limit is above
// frequency x harmonic. False, with `partials` unusable, when more than MaxPartials fit.
[[nodiscard]] bool BuildPartials(float frequency, float tick, Partials &partials);

// The argument of a partial's sine as the algorithm forms it: the float product, then to
// degrees and back in double.
double PartialArgument(float harmonic, float phase);

// The accumulation step: float(double(sum) + weight x SineRadians(double(float(harmonic x
// phase)))).
float AddPartial(float sum, float harmonic, double weight, float phase);
