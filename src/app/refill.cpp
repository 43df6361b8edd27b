#include "refill.h"

#include "platform.h"
#include "state.h"
#include "tone.h"
#include "waveform.h"

AudioStream stream = {};

namespace {
constexpr PointerSource WindowPointer{MousePositionY, ClientHeight, MousePositionX, ClientWidth};
}

void FillBlock() {
    GenerateBlock(SampleBlock, BlockFrames, phase, tick, stream.sampleRate, WindowPointer);
}

bool RefillStep() {
    if (!IsAudioStreamProcessed(stream)) return false;
    FillBlock();
    UpdateAudioStream(stream, SampleBlock, BlockFrames);
    DrawWaveform();
    return true;
}
