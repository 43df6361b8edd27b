// One whole refill as the program's loop does it, over the real window and the real audio
// stream: the block computed with its message-dispatching pointer queries, handed to the
// stream, drawn and presented. The wait for a free sub-buffer is not timed, and the first
// blocks are left out so that presents are no longer held back by the frame pacing.
// Besides the whole, each part's median: the fill, the hand-over to the stream, the drawing
// (the trace's lines and the clear) and the present. The present is timed by linking the view's
// calls of Flip to a wrapper here (-Wl,--wrap, see CMakeLists.txt).

#include "platform.h"
#include "refill.h"
#include "state.h"
#include "waveform.h"

#include "raylib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern "C" void __real__Z4Flipi(int sync);

namespace {
double presentSeconds = 0.0; // time spent in the last Flip
}

// Flip(int) as the view calls it.
extern "C" void __wrap__Z4Flipi(int sync) {
    const auto start = std::chrono::steady_clock::now();
    __real__Z4Flipi(sync);
    presentSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace {

bool OpenProgram() {
    static bool ready = false;
    if (ready) return true;
    WindowTitle = WindowCaption;
    OpenGraphics(WindowWidth, WindowHeight, 0, FrameRate, 0);
    SetLineWidth(TraceLineWidth);
    SetTraceLogLevel(LOG_WARNING);
    InitAudioDevice();
    if (!IsAudioDeviceReady()) return false;
    SetAudioStreamBufferSizeDefault(BlockFrames);
    stream = LoadAudioStream(SampleRate, 32, 1);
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
    std::vector<double> millis, fill, update, draw, present;
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    for (auto _ : state) {
        WaitForFreeSubBuffer();
        tick = blockTick; // every block at the same bandwidth
        const auto start = Clock::now();
        FillBlock();
        const auto filled = Clock::now();
        UpdateAudioStream(stream, SampleBlock, BlockFrames);
        const auto handed = Clock::now();
        DrawWaveform();
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        millis.push_back(ms(start, end));
        fill.push_back(ms(start, filled));
        update.push_back(ms(filled, handed));
        present.push_back(presentSeconds * 1000.0);
        draw.push_back(ms(handed, end) - presentSeconds * 1000.0);
    }
    state.counters["median_ms"] = Percentile(millis, 0.5);
    state.counters["p99_ms"] = Percentile(millis, 0.99);
    const struct {
        const char *name;
        const std::vector<double> &millis;
    } parts[] = {{"fill", fill}, {"update", update}, {"draw", draw}, {"present", present}};
    for (const auto &part : parts) {
        state.counters[std::string(part.name) + "_median_ms"] = Percentile(part.millis, 0.5);
        state.counters[std::string(part.name) + "_p99_ms"] = Percentile(part.millis, 0.99);
    }
}

BENCHMARK(BM_BlockTurnaround)
    ->Arg(0)
    ->Arg(1822)
    ->Iterations(250)
    ->Repetitions(1) // the percentiles come from the blocks of one run
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
