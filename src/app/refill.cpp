#include "refill.h"

#include "audio/device_priority.h"
#include "platform.h"
#include "state.h"
#include "tone.h"
#include "waveform.h"

AudioStream stream = {};

namespace {

// The generator reads the pointer twice per sample through these. MousePositionX and
// MousePositionY pump the window's events first, which can end the process (a lost
// display ends it through SetDisplayLossEnd's EndProgram).
constexpr PointerSource WindowPointer{MousePositionY, ClientHeight, MousePositionX, ClientWidth};

struct Refill {
    int blocksUntilResume = 0; // blocks still to write before a held stream sounds
};
Refill refill;

} // namespace

void FillBlock() {
    GenerateBlock(SampleBlock, BlockFrames, phase, tick, stream.sampleRate, WindowPointer);
}

void HoldStreamUntilFull() {
    PauseAudioStream(stream);
    refill.blocksUntilResume = 2;
}

bool RefillStep() {
    if (!IsAudioStreamProcessed(stream)) return false;
    FillBlock();
    UpdateAudioStream(stream, SampleBlock, BlockFrames);
    if (refill.blocksUntilResume > 0 && --refill.blocksUntilResume == 0) {
        // The device may start only now, with this sound (its first mix names its thread):
        // the thread is raised at once, not a frame later.
        ResumeAudioStream(stream);
        RaiseNewDeviceThread();
    }
    DrawWaveform();
    return true;
}
