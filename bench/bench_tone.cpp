// One 2048-sample block from the generator and from the reference transcription, at tick 0
// (40 partials a sample) and tick 1822 (77, about the most there are), with the pointer held
// at the same place in the window.
#include "oracle.h"
#include "state.h"
#include "tone.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

constexpr unsigned SampleRate = 44100;
constexpr int Width = 1024;
constexpr int Height = 500;
constexpr int MouseX = 700;
constexpr int MouseY = 450;

int PointerX() {
    return MouseX;
}
int PointerY() {
    return MouseY;
}
int WindowWidth() {
    return Width;
}
int WindowHeight() {
    return Height;
}

void BM_FillBlock(benchmark::State &state) {
    const float tick = static_cast<float>(state.range(0));
    const PointerSource pointer{PointerY, WindowHeight, PointerX, WindowWidth};
    std::array<float, BlockFrames> block{};
    float phase = 0.0f;
    for (auto _ : state) {
        GenerateBlock(block.data(), BlockFrames, phase, tick, SampleRate, pointer);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}

void BM_ReferenceFillBlock(benchmark::State &state) {
    const float tick = static_cast<float>(state.range(0));
    std::array<float, BlockFrames> block{};
    float phase = 0.0f;
    for (auto _ : state) {
        ReferenceGenerateBlock(block.data(), BlockFrames, phase, tick, SampleRate, MouseX, MouseY,
                               Width, Height);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_FillBlock)->Arg(0)->Arg(1822)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceFillBlock)->Arg(0)->Arg(1822)->Unit(benchmark::kMicrosecond);
