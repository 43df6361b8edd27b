#include "audio_device.h"

#include "device_priority.h"
#include "device_thread.h"
#include "log_lines.h"
#include "refill.h"
#include "state.h"

#include "raylib.h"

#include <chrono>

namespace {

// The library mixes a centred stream at 0.6875 of its volume on each channel (its pan law);
// 16/11 makes that exactly 1, so each sample plays at exactly the master volume on both.
constexpr float StreamVolume = 16.0f / 11.0f;

#ifdef FOLDTONE_AUDIO_LOSS
using Clock = std::chrono::steady_clock;

struct LostDevice {
    bool waitingForServer = false; // the lost device is closed, and tries are due
    Clock::time_point nextTry;     // when the next try to open it is due
};
LostDevice lostDevice;

void ReopenLostAudio() {
    if (!lostDevice.waitingForServer) {
        if (!IsAudioDeviceLost()) return;
        WriteLine("foldtone: the audio device stopped; it is opened again when a sound server "
                  "answers");
        UnloadAudioStream(stream);
        stream = AudioStream{};
        CloseAudioDevice();
        ForgetDeviceThread();
        lostDevice.waitingForServer = true;
        lostDevice.nextTry = Clock::now();
    }
    const Clock::time_point now = Clock::now();
    if (now < lostDevice.nextTry) return;
    lostDevice.nextTry = now + std::chrono::milliseconds(RetryIntervalMs);
    HoldLogLines();
    InitAudioDevice();
    const bool opened = IsAudioDeviceReady();
    ReleaseLogLines(opened);
    if (!opened) return;
    lostDevice.waitingForServer = false;
    StartStream();
    WriteLine("foldtone: the audio device is open again");
}
#else
void ReopenLostAudio() {}
#endif

} // namespace

void StartStream() {
    // Double-buffered in sub-buffers of one block each.
    SetAudioStreamBufferSizeDefault(BlockFrames);
    stream = LoadAudioStream(SampleRate, 32, 1);
    SetAudioStreamVolume(stream, StreamVolume);
    PlayAudioStream(stream);
    HoldStreamUntilFull();
    SetMasterVolume(MasterVolume);
}

void CloseDeviceIfOpen() {
    if (IsAudioDeviceReady()) CloseAudioDevice();
}

void TendAudioDevice() {
    ReopenLostAudio();
    RaiseNewDeviceThread();
}
