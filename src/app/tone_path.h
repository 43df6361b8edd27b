// How the partial sums of a run of samples are computed: the plain way, one C library sine
// per partial, or with a vector sine for several samples at once on processors that have
// one. Every way gives the same bits. The way is chosen once at start-up from the
// processor's features; FOLDTONE_TONE_PATH=scalar|sse2|avx2 in the environment forces one.
#pragma once

// The bandwidth limit is at most 2.1 x 4000 = 8400 and harmonic n is never below n - 0.01,
// so no more than 78 partials of the base frequency fit under it.
inline constexpr int MaxPartials = 80;

// The partial sums are computed this many samples at a time, ahead of the per-sample rest.
inline constexpr int TileFrames = 32;

// The partials every sample of a block sums: harmonic numbers and their weights,
// double(float(1 / harmonic)), in summation order.
struct Partials {
    int count;
    float harmonics[MaxPartials];
    double weights[MaxPartials];
};

enum class TonePath { Scalar, Sse2, Avx2 };

struct ToneKernel {
    TonePath path;
    const char *name; // as FOLDTONE_TONE_PATH spells it
    // sums[j] = the partial sum at phases[j], for 0 <= j < frames <= TileFrames. Returns how
    // many partials had to be taken again with the C library's sine.
    int (*partialSums)(const Partials &partials, const float *phases, int frames, float *sums);
    // The vector sine alone (null for the scalar path), and the most it is allowed to differ
    // from the C library's sine for any argument the generator forms.
    void (*sine)(const double *radians, int count, double *sines);
    double sineErrorBound;
};

// The accumulation step the algorithm defines:
// float(double(sum) + weight x SineRadians(double(float(harmonic x phase)))).
float AddPartial(float sum, float harmonic, double weight, float phase);

// The argument of a partial's sine as the algorithm forms it: the float product, then to
// degrees and back in double.
double PartialArgument(float harmonic, float phase);

// The kernels this build has; each returns null when the processor cannot run it.
const ToneKernel *ScalarKernel();
const ToneKernel *Sse2Kernel();
const ToneKernel *Avx2Kernel();

const ToneKernel *KernelFor(TonePath path);

// The kernel the generator uses: the fastest one the processor runs, or the one named by
// `forced` (FOLDTONE_TONE_PATH) when it can run.
const ToneKernel *ChooseKernel(const char *forced);

const ToneKernel &ActiveKernel();

// Makes the generator use `kernel` from now on (tests and benchmarks compare the paths).
void UseKernel(const ToneKernel &kernel);

// Partials taken again with the C library's sine since the program started.
unsigned long long ToneFallbacks();
