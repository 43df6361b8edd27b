// foldtone: an additive tone streamed to the default audio device, shaped by the pointer
// and drawn block by block. One thread, one loop; Escape ends it.

#include "command_line.h"
#include "lifecycle.h"
#include "platform.h"
#include "refill.h"
#include "state.h"

#include "raylib.h"

#include <sched.h>

#include <cstdio>

namespace {
constexpr int EscapeKey = 27;
constexpr float MasterVolume = 0.25f;
// The library mixes a centred stream at 0.6875 of its volume on each channel (its pan law);
// 16/11 makes that exactly 1, so each sample plays at exactly the master volume on both.
constexpr float StreamVolume = 16.0f / 11.0f;
} // namespace

int main(int argc, char **argv) {
    HandleCommandLine(argc, argv);

    // Window. Its exit action is registered first, so it runs after the audio device's.
    WindowTitle = "RayLib realtime audio streaming";
    OpenGraphics(1024, 500, 0, 60, 0);
    SetLineWidth(1.5f);

    // Audio device, its log at every level (and ALSA's diagnostics) on our standard output.
    SetTraceLogLevel(LOG_ALL);
    SetTraceLogCallback(LogLine);
    RouteAlsaMessages();
    InitAudioDevice();
    if (!IsAudioDeviceReady()) {
        std::fputs("No Audio", stderr);
        std::fflush(stderr);
        EndProgram(-1);
    }
    RegisterAudioClose(CloseAudioDevice);

    // One mono float stream, double-buffered in sub-buffers of one block each.
    SetAudioStreamBufferSizeDefault(BlockFrames);
    stream = LoadAudioStream(44100, 32, 1);
    SetAudioStreamVolume(stream, StreamVolume);
    PlayAudioStream(stream);
    SetMasterVolume(MasterVolume);
    WriteLine("Starting!");

    // Refill loop: paced by the audio device, polling without sleeping in between. While
    // no sub-buffer is free the thread yields its core to any other runnable thread (the
    // audio device's, the sound server's) and is back at once when there is none.
    for (;;) {
        if (KeyHitCount(EscapeKey) != 0) EndProgram(0);
        if (!RefillStep()) sched_yield();
    }
}
