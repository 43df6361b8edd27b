#include "scripted_stream.h"

#include "recording_platform.h"

#include "raylib.h"

std::deque<bool> streamFreeScript;
std::vector<std::vector<float>> streamUpdates;
std::vector<const void *> streamUpdateSources;
std::vector<size_t> streamPausedAfter;
std::vector<size_t> streamResumedAfter;

bool IsAudioStreamProcessed(AudioStream) {
    if (streamFreeScript.empty()) return false;
    const bool free = streamFreeScript.front();
    streamFreeScript.pop_front();
    return free;
}

void UpdateAudioStream(AudioStream, const void *data, int frameCount) {
    const float *samples = static_cast<const float *>(data);
    streamUpdates.emplace_back(samples, samples + frameCount);
    streamUpdateSources.push_back(data);
}

void PauseAudioStream(AudioStream) {
    streamPausedAfter.push_back(streamUpdates.size());
}

void ResumeAudioStream(AudioStream) {
    streamResumedAfter.push_back(streamUpdates.size());
}
