// foldtone: an additive tone streamed to the default audio device, shaped by the pointer
// and drawn block by block. One thread, one loop; Escape ends it.

#include "audio/alsa_messages.h"
#include "audio/audio_device.h"
#include "audio/audio_wait.h"
#include "audio/device_thread.h"
#include "command_line.h"
#include "constants.h"
#include "log_lines.h"
#include "platform.h"
#include "program_exit.h"
#include "refill.h"
#include "standard_streams.h"

#include "raylib.h"

#include <sched.h>

#include <cstdio>

namespace {
constexpr int EscapeKey = 27;
} // namespace

int main(int argc, char **argv) {
    // Standard descriptors first, so nothing opened later takes their numbers.
    GuardStandardStreams();
    HandleCommandLine(argc, argv);

    // Window. Its exit action is registered first, so it runs after the audio device's.
    WindowTitle = WindowCaption;
    SetDisplayLossEnd(EndProgram);
    OpenGraphics(WindowWidth, WindowHeight, 0, FrameRate, 0);
    SetLineWidth(TraceLineWidth);

    // Audio device, its log at every level (and ALSA's diagnostics) on our standard output.
    SetTraceLogLevel(LOG_ALL);
    SetTraceLogCallback(LogLine);
    RouteAlsaMessages();
    InitAudioDeviceSayingWait();
    if (!IsAudioDeviceReady()) {
        std::fputs("No Audio", stderr);
        std::fflush(stderr);
        EndProgram(-1);
    }
    RegisterCloseAudioAtExit(CloseDeviceIfOpen);
    WatchDeviceThread();

    // One mono float stream.
    StartStream();
    WriteLine("Starting!");

    // Refill loop: paced by the audio device, polling without sleeping in between. While
    // no sub-buffer is free the thread yields its core to any other runnable thread (the
    // audio device's, the sound server's) and is back at once when there is none. A device
    // that stops by itself is opened again from here, the tone going on where it was, and
    // each new device thread is raised.
    for (;;) {
        // KeyHitCount pumps the window's events first, which can end the process (a lost
        // display ends it through EndProgram).
        if (KeyHitCount(EscapeKey) != 0) EndProgram(0);
        TendAudioDevice();
        if (!RefillStep()) sched_yield();
    }
}
