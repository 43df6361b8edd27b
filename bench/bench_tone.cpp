// One 2048-sample block from the generator on each path it has for the partial sums, and from
// the reference transcription, at tick 0 (40 partials a sample) and tick 1822 (77, about the
// most there are), with the pointer held at the same place in the window. The generator's
// runs count the partials its vector paths took again with the C library's sine.
#include "choice.h"
#include "oracle.h"
#include "state.h"
#include "tone.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

constexpr int MouseX = 700;
constexpr int MouseY = 450;
constexpr int Ticks[] = {0, 1822};

int PointerX() {
    return MouseX;
}
int PointerY() {
    return MouseY;
}
int PointerAreaWidth() {
    return WindowWidth;
}
int PointerAreaHeight() {
    return WindowHeight;
}

void GenerateBlockOnPath(benchmark::State &state, const ToneKernel *kernel, int blockTick) {
    const ToneKernel &previous = ActiveKernel();
    UseKernel(*kernel);
    const float tick = static_cast<float>(blockTick);
    const PointerSource pointer{PointerY, PointerAreaHeight, PointerX, PointerAreaWidth};
    std::array<float, BlockFrames> block{};
    float phase = 0.0f;
    const unsigned long long before = ToneFallbacks();
    for (auto _ : state) {
        GenerateBlock(block.data(), BlockFrames, phase, tick, SampleRate, pointer);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.counters["fallbacks_per_block"] = benchmark::Counter(
        static_cast<double>(ToneFallbacks() - before), benchmark::Counter::kAvgIterations);
    UseKernel(previous);
}

void BM_ReferenceFillBlock(benchmark::State &state) {
    const float tick = static_cast<float>(state.range(0));
    std::array<float, BlockFrames> block{};
    float phase = 0.0f;
    for (auto _ : state) {
        ReferenceGenerateBlock(block.data(), BlockFrames, phase, tick, SampleRate, MouseX, MouseY,
                               WindowWidth, WindowHeight);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}

// BM_FillBlock/PATH/TICK for each path this processor runs.
const bool registered = [] {
    for (TonePath path : {TonePath::Scalar, TonePath::Sse2, TonePath::Avx2}) {
        const ToneKernel *kernel = KernelFor(path);
        if (kernel == nullptr) continue;
        for (int tick : Ticks)
            benchmark::RegisterBenchmark(
                ("BM_FillBlock/" + std::string(kernel->name) + "/" + std::to_string(tick)).c_str(),
                GenerateBlockOnPath, kernel, tick)
                ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace

BENCHMARK(BM_ReferenceFillBlock)->Arg(0)->Arg(1822)->Unit(benchmark::kMicrosecond);
