// A kernel computes the partial sums of a tile of samples; every kernel gives the same bits.
// The plain kernel adds each partial with the C library's sine; the vector kernels (tiles.h)
// take several samples at once with a sine of their own, and the C library's wherever theirs
// could change a rounded sum.
#pragma once

#include "partials.h"

// The partial sums are computed this many samples at a time, ahead of the per-sample rest.
inline constexpr int TileFrames = 32;

enum class TonePath { Scalar, Sse2, Avx2 };

// Instruction sets beyond baseline x86-64 that a kernel's code uses. Each kernel lists its
// own; choice.cpp is the one place that asks the processor for them.
enum Feature : unsigned { NoFeatures = 0, Avx2Feature = 1u << 0, FmaFeature = 1u << 1 };

struct ToneKernel {
    TonePath path;
    const char *name; // as FOLDTONE_TONE_PATH spells it
    unsigned needs;   // Feature bits
    // sums[j] = the partial sum at phases[j], for 0 <= j < frames <= TileFrames. Returns how
    // many partials had to be taken again with the C library's sine.
    int (*partialSums)(const Partials &partials, const float *phases, int frames, float *sums);
    // The kernel's own sine alone (null for the plain kernel; the generator takes the folded
    // samples' sines with it), and the most it may differ from the C library's sine for any
    // argument within TileSineDomain.
    void (*sine)(const double *radians, int count, double *sines);
    double sineErrorBound;
};

// The plain partial sums: for each sample, AddPartial for each partial in order.
int PlainPartialSums(const Partials &partials, const float *phases, int frames, float *sums);

// The outputs of `count` samples from their sums gained by the pointer's height: gained[j] / 4,
// or where folds[j] the sine of -gained[j] as a float, / 4 (block.cpp).
void ShapeTile(const ToneKernel &kernel, const float *gained, const bool *folds, int count,
               float *out);

#if defined(FOLDTONE_X86_PATHS)
extern const ToneKernel Sse2Kernel; // sse2.cpp
extern const ToneKernel Avx2Kernel; // avx2.cpp
#endif
