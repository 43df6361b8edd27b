#include "choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr ToneKernel ScalarKernel{TonePath::Scalar, "scalar", NoFeatures,
                                  PlainPartialSums, nullptr,  0.0};

// Every kernel of this build, slowest first.
const ToneKernel *const Kernels[] = {
    &ScalarKernel,
#if defined(FOLDTONE_X86_PATHS)
    &Sse2Kernel,
    &Avx2Kernel,
#endif
};

// The one place that asks the processor for the features a kernel needs.
bool ProcessorRuns(const ToneKernel &kernel) {
    unsigned missing = kernel.needs;
#if defined(FOLDTONE_X86_PATHS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) missing &= ~unsigned{Avx2Feature};
    if (__builtin_cpu_supports("fma")) missing &= ~unsigned{FmaFeature};
#endif
    return missing == 0;
}

const ToneKernel *Fastest() {
    const ToneKernel *fastest = &ScalarKernel;
    for (const ToneKernel *kernel : Kernels)
        if (ProcessorRuns(*kernel)) fastest = kernel;
    return fastest;
}

// Chosen when the generator first runs (so the command line's answers say nothing else),
// then kept, so every block of the run takes the same path.
const ToneKernel *active = nullptr;

} // namespace

const ToneKernel *KernelFor(TonePath path) {
    for (const ToneKernel *kernel : Kernels)
        if (kernel->path == path) return ProcessorRuns(*kernel) ? kernel : nullptr;
    return nullptr;
}

const ToneKernel *ChooseKernel(const char *forced) {
    const ToneKernel *fastest = Fastest();
    if (forced == nullptr || *forced == '\0') return fastest;
    std::string known;
    for (const ToneKernel *kernel : Kernels) {
        if (std::strcmp(kernel->name, forced) == 0) {
            if (ProcessorRuns(*kernel)) return kernel;
            std::fprintf(stderr, "foldtone: FOLDTONE_TONE_PATH=%s cannot run here; using %s\n",
                         forced, fastest->name);
            return fastest;
        }
        known += (known.empty() ? "" : ", ") + std::string(kernel->name);
    }
    std::fprintf(stderr, "foldtone: FOLDTONE_TONE_PATH=%s is unknown (it takes %s); using %s\n",
                 forced, known.c_str(), fastest->name);
    return fastest;
}

const ToneKernel &ActiveKernel() {
    if (active == nullptr) active = ChooseKernel(std::getenv("FOLDTONE_TONE_PATH"));
    return *active;
}

void UseKernel(const ToneKernel &kernel) {
    active = &kernel;
}
