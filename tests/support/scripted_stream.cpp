#include "scripted_stream.h"

#include "recording_platform.h"

#include "raylib.h"

ScriptedStream scripted;

bool IsAudioStreamProcessed(AudioStream) {
    if (scripted.freeScript.empty()) return false;
    const bool free = scripted.freeScript.front();
    scripted.freeScript.pop_front();
    return free;
}

void UpdateAudioStream(AudioStream, const void *data, int frameCount) {
    const float *samples = static_cast<const float *>(data);
    scripted.updates.emplace_back(samples, samples + frameCount);
    scripted.updateSources.push_back(data);
}

void PauseAudioStream(AudioStream) {
    scripted.pausedAfter.push_back(scripted.updates.size());
}

void ResumeAudioStream(AudioStream) {
    scripted.resumedAfter.push_back(scripted.updates.size());
}
