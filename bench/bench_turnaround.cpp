// One whole refill as the program's loop does it, over the real window and the real audio
// stream: the block computed with its message-dispatching pointer queries, handed to the
// stream, drawn and presented. The wait for a free sub-buffer is not timed, and the first
// blocks are left out so that presents are no longer held back by the frame pacing.

#include "platform.h"
#include "refill.h"
#include "state.h"
#include "waveform.h"

#include "raylib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

bool OpenProgram() {
    static bool ready = false;
    if (ready) return true;
    WindowTitle = "RayLib realtime audio streaming";
    OpenGraphics(1024, 500, 0, 60, 0);
    SetLineWidth(1.5f);
    SetTraceLogLevel(LOG_WARNING);
    InitAudioDevice();
    if (!IsAudioDeviceReady()) return false;
    SetAudioStreamBufferSizeDefault(BlockFrames);
    stream = LoadAudioStream(44100, 32, 1);
    PlayAudioStream(stream);
    SetMasterVolume(0.0f); // measured, not listened to
    ready = true;
    return true;
}

void WaitForFreeSubBuffer() {
    while (!IsAudioStreamProcessed(stream)) {
    }
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t index =
        static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

void BM_BlockTurnaround(benchmark::State &state) {
    if (!OpenProgram()) {
        state.SkipWithError("no audio device");
        return;
    }
    const float blockTick = static_cast<float>(state.range(0));
    for (int warmUp = 0; warmUp < 4; ++warmUp) {
        WaitForFreeSubBuffer();
        RefillStep();
    }
    std::vector<double> millis;
    for (auto _ : state) {
        WaitForFreeSubBuffer();
        tick = blockTick; // every block at the same bandwidth
        const auto start = std::chrono::steady_clock::now();
        FillBlock();
        UpdateAudioStream(stream, SampleBlock, BlockFrames);
        DrawWaveform();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        millis.push_back(took.count() * 1000.0);
    }
    state.counters["median_ms"] = Percentile(millis, 0.5);
    state.counters["p99_ms"] = Percentile(millis, 0.99);
}

BENCHMARK(BM_BlockTurnaround)
    ->Arg(0)
    ->Arg(1822)
    ->Iterations(250)
    ->Repetitions(1) // the percentiles come from the blocks of one run
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
