// The key and pointer queries of the refill loop over the real window, on whatever display the
// environment gives (DISPLAY: X11; WAYLAND_DISPLAY without DISPLAY: Wayland); each result is
// labelled with SDL's video driver. A block makes 4096 pointer queries, each beside a size
// query, the first of them right after a present; between blocks the loop asks for Escape on
// every pass. Two more check how soon the queries see input another client makes: on X11 a
// pointer move from a second connection, on Wayland key presses from wtype (nothing in Debian
// moves a Wayland pointer), both going through the same event dispatch.

#include "constants.h"
#include "platform.h"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int EscapeKey = 27;

void OpenWindow() {
    if (SDL_GL_GetCurrentWindow() != nullptr) return; // another benchmark opened it
    WindowTitle = WindowCaption;
    OpenGraphics(WindowWidth, WindowHeight, 0, FrameRate, 0);
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_PointerQueriesOfABlock(benchmark::State &state) {
    OpenWindow();
    state.SetLabel(SDL_GetCurrentVideoDriver());
    double processorSeconds = 0.0;
    for (auto _ : state) {
        Flip(-1); // not timed; it leaves the next query to pump
        const double processorStart = ThreadSeconds();
        const auto start = std::chrono::steady_clock::now();
        int sum = 0;
        for (int k = 0; k < BlockFrames; ++k)
            sum += MousePositionY() + ClientHeight() + MousePositionX() + ClientWidth();
        benchmark::DoNotOptimize(sum);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        processorSeconds += ThreadSeconds() - processorStart;
    }
    state.counters["cpu_us"] =
        benchmark::Counter(processorSeconds * 1e6, benchmark::Counter::kAvgIterations);
}
// Each iteration presents, so it lasts a frame (16-17 ms): a fixed count keeps the run short.
BENCHMARK(BM_PointerQueriesOfABlock)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_KeyQueryBetweenBlocks(benchmark::State &state) {
    OpenWindow();
    state.SetLabel(SDL_GetCurrentVideoDriver());
    for (auto _ : state)
        benchmark::DoNotOptimize(KeyHitCount(EscapeKey));
}
BENCHMARK(BM_KeyQueryBetweenBlocks);

// From a pointer move made by another client (sent and processed by the X server) to the
// first pointer query that reports it.
void BM_PointerFollowsX11(benchmark::State &state) {
    OpenWindow();
    const SDL_PropertiesID props = SDL_GetWindowProperties(SDL_GL_GetCurrentWindow());
    const auto target =
        static_cast<Window>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    if (target == 0) {
        state.SkipWithError("the pointer can be moved from here only on X11");
        return;
    }
    Display *other = XOpenDisplay(nullptr);
    if (other == nullptr) {
        state.SkipWithError("no second X connection");
        return;
    }
    int x = 100;
    for (auto _ : state) {
        x = x == 100 ? 200 : 100;
        XWarpPointer(other, None, target, 0, 0, 0, 0, x, 250);
        XSync(other, False); // the server has moved the pointer and sent the motion
        const auto start = std::chrono::steady_clock::now();
        while (MousePositionX() != x) {
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
    }
    XCloseDisplay(other);
}
BENCHMARK(BM_PointerFollowsX11)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Key presses from another client at wtype's own pace (about 4 ms apart here): each must be
// counted on its own, before the next one comes, or the queries would be lagging by more than
// that. The headless compositor has no keyboard until wtype makes a virtual one, so wtype
// waits 300 ms before its first key: a key that comes while SDL is still taking up a new
// keyboard could be lost. Counters: keys sent and counted, queries that found two or
// more at once, and the mean time between counts.
void BM_KeysFollowWayland(benchmark::State &state) {
    OpenWindow();
    if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "wayland") != 0) {
        state.SkipWithError("measured on Wayland only");
        return;
    }
    constexpr int SpaceKey = 32;
    constexpr int Keys = 200;
    std::vector<std::string> words = {"wtype", "-s", "300"};
    for (int k = 0; k < Keys; ++k)
        words.insert(words.end(), {"-k", "space"});
    std::vector<char *> arguments;
    for (std::string &word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    int counted = 0;
    int merged = 0;
    double sendingSeconds = 0.0;
    for (auto _ : state) {
        KeyHitCount(SpaceKey);
        pid_t child = 0;
        if (posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) {
            state.SkipWithError("wtype cannot be started");
            return;
        }
        int status = 0;
        std::chrono::steady_clock::time_point first{};
        std::chrono::steady_clock::time_point last{};
        while (waitpid(child, &status, WNOHANG) != child) {
            const int hits = KeyHitCount(SpaceKey);
            if (hits == 0) continue;
            last = std::chrono::steady_clock::now();
            if (counted == 0) first = last;
            counted += hits;
            if (hits > 1) ++merged;
        }
        sendingSeconds = std::chrono::duration<double>(last - first).count();
        counted += KeyHitCount(SpaceKey);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("wtype failed");
            return;
        }
    }
    state.counters["sent"] = Keys;
    state.counters["counted"] = counted;
    state.counters["merged"] = merged;
    state.counters["apart_ms"] = counted > 1 ? sendingSeconds * 1e3 / (counted - 1) : 0.0;
}
BENCHMARK(BM_KeysFollowWayland)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
