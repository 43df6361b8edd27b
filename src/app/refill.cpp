#include "refill.h"

#include "platform.h"
#include "state.h"
#include "tone.h"
#include "waveform.h"

AudioStream stream = {};

namespace {
constexpr PointerSource WindowPointer{MousePositionY, ClientHeight, MousePositionX, ClientWidth};
int blocksUntilResume = 0; // blocks still to write before a held stream sounds
} // namespace

void FillBlock() {
    GenerateBlock(SampleBlock, BlockFrames, phase, tick, stream.sampleRate, WindowPointer);
}

void HoldStreamUntilFull() {
    PauseAudioStream(stream);
    blocksUntilResume = 2;
}

bool RefillStep() {
    if (!IsAudioStreamProcessed(stream)) return false;
    FillBlock();
    UpdateAudioStream(stream, SampleBlock, BlockFrames);
    if (blocksUntilResume > 0 && --blocksUntilResume == 0) ResumeAudioStream(stream);
    DrawWaveform();
    return true;
}
