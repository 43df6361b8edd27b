#include "tone_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The SSE2 path is taken only where the processor also has SSE4.1: without it the C
// library's 2-lane sine is two calls of its plain sine, and the path is slower than the
// scalar one (2.9 against 2.5 ms a block at tick 1822, measured with SSE4.1 switched off
// for the C library).
const ToneKernel *Fastest() {
    if (const ToneKernel *avx2 = Avx2Kernel()) return avx2;
#if defined(FOLDTONE_X86_PATHS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse4.1")) return Sse2Kernel();
#endif
    return ScalarKernel();
}

// Chosen before main runs, so every block of the run takes the same path.
const ToneKernel *active = ChooseKernel(std::getenv("FOLDTONE_TONE_PATH"));

} // namespace

#if !defined(FOLDTONE_X86_PATHS)
const ToneKernel *Sse2Kernel() {
    return nullptr;
}
const ToneKernel *Avx2Kernel() {
    return nullptr;
}
#endif

const ToneKernel *KernelFor(TonePath path) {
    switch (path) {
    case TonePath::Scalar:
        return ScalarKernel();
    case TonePath::Sse2:
        return Sse2Kernel();
    case TonePath::Avx2:
        return Avx2Kernel();
    }
    return nullptr;
}

const ToneKernel *ChooseKernel(const char *forced) {
    const ToneKernel *fastest = Fastest();
    if (forced == nullptr || *forced == '\0') return fastest;
    for (TonePath path : {TonePath::Scalar, TonePath::Sse2, TonePath::Avx2}) {
        const ToneKernel *kernel = KernelFor(path);
        if (kernel != nullptr && std::strcmp(kernel->name, forced) == 0) return kernel;
    }
    std::fprintf(stderr, "foldtone: FOLDTONE_TONE_PATH=%s cannot run here; using %s\n", forced,
                 fastest->name);
    return fastest;
}

const ToneKernel &ActiveKernel() {
    return *active;
}

void UseKernel(const ToneKernel &kernel) {
    active = &kernel;
}
