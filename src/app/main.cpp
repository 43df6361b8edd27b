// foldtone: an additive tone streamed to the default audio device, shaped by the pointer
// and drawn block by block. One thread, one loop; Escape ends it.

#include "platform.h"
#include "refill.h"
#include "state.h"

#include "raylib.h"

#include <semaphore.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

constexpr int EscapeKey = 27;
constexpr float MasterVolume = 0.25f;
// The library mixes a centred stream at 0.6875 of its volume on each channel (its pan law);
// 16/11 makes that exactly 1, so each sample plays at exactly the master volume on both.
constexpr float StreamVolume = 16.0f / 11.0f;
// How long closing the audio device may hold up the exit before the process leaves without
// it (a sound server that went away can leave the device's thread stuck).
constexpr long CloseTimeoutMs = 500;

std::thread::id mainThread;
int exitStatus = 0;

[[noreturn]] void EndProgram(int status) {
    exitStatus = status;
    std::exit(status);
}

// The library's log lines, at every level, go to standard output in the same buffered stream
// as the program's own. An error ends the process.
void LogLine(int level, const char *text, va_list args) {
    const char *prefix = "";
    switch (level) {
    case LOG_TRACE:
        prefix = "TRACE: ";
        break;
    case LOG_DEBUG:
        prefix = "DEBUG: ";
        break;
    case LOG_INFO:
        prefix = "INFO: ";
        break;
    case LOG_WARNING:
        prefix = "WARNING: ";
        break;
    case LOG_ERROR:
        prefix = "ERROR: ";
        break;
    case LOG_FATAL:
        prefix = "FATAL: ";
        break;
    default:
        break;
    }
    flockfile(stdout);
    std::fputs(prefix, stdout);
    std::vprintf(text, args);
    std::fputc('\n', stdout);
    funlockfile(stdout);
    if (level >= LOG_ERROR) {
        std::fflush(stdout);
        EndProgram(1);
    }
}

sem_t deviceClosed;

// Exit action: closes the audio device, within a bounded time. When the device's own thread
// ends the process, closing would wait for that very thread, so it is skipped.
void CloseAudio() {
    if (std::this_thread::get_id() != mainThread) return;
    sem_init(&deviceClosed, 0, 0);
    std::thread([] {
        CloseAudioDevice();
        sem_post(&deviceClosed);
    }).detach();
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += CloseTimeoutMs * 1000000L;
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    while (sem_timedwait(&deviceClosed, &deadline) != 0) {
        if (errno == EINTR) continue;
        // The device did not close in time: leave without it, output intact.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(exitStatus);
    }
}

void WriteLine(const char *text) {
    std::fputs(text, stdout);
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
}

} // namespace

int main() {
    mainThread = std::this_thread::get_id();

    // Window: its exit action is registered first, so it runs after the audio device's.
    WindowTitle = "RayLib realtime audio streaming";
    OpenGraphics(1024, 500, 0, 60, 0);
    SetLineWidth(1.5f);

    // Audio device, logging every level through our own stream.
    SetTraceLogLevel(LOG_ALL);
    SetTraceLogCallback(LogLine);
    InitAudioDevice();
    if (!IsAudioDeviceReady()) {
        std::fputs("No Audio", stderr);
        std::fflush(stderr);
        EndProgram(-1);
    }
    std::atexit(CloseAudio);

    // One mono float stream, double-buffered in sub-buffers of one block each.
    SetAudioStreamBufferSizeDefault(BlockFrames);
    stream = LoadAudioStream(44100, 32, 1);
    SetAudioStreamVolume(stream, StreamVolume);
    PlayAudioStream(stream);
    SetMasterVolume(MasterVolume);
    WriteLine("Starting!");

    // Refill loop: paced by the audio device, polling without sleeping in between.
    for (;;) {
        if (KeyHitCount(EscapeKey) != 0) EndProgram(0);
        RefillStep();
    }
}
