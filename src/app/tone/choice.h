// Which kernel computes the partial sums. Chosen once, when the generator first asks: the
// fastest one the processor runs, or the one FOLDTONE_TONE_PATH=scalar|sse2|avx2 names.
#pragma once

#include "kernel.h"

// The kernel for `path`, or null when this build lacks it or the processor cannot run it.
const ToneKernel *KernelFor(TonePath path);

// The fastest kernel the processor runs, or the one named by `forced` when it can run (an
// unknown name or one the processor cannot run is reported on standard error).
const ToneKernel *ChooseKernel(const char *forced);

// The kernel in use; the first call chooses it (on the generator's thread).
const ToneKernel &ActiveKernel();

// Makes the generator use `kernel` from now on (tests and benchmarks compare the paths).
void UseKernel(const ToneKernel &kernel);
