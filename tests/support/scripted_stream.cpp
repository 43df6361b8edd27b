/*
 * Replaces raylib's stream calls and RaiseNewDeviceThread with recorders sharing scriptedStream.
 * Pauses, resumes and raises are stored as the number of blocks handed over so far, which gives
 * their order among the updates: a pause after two blocks records 2.
 */
#include "scripted_stream.h"

#include "audio/device_priority.h"
#include "recording_platform.h"

#include "raylib.h"

ScriptedStream scriptedStream;

bool IsAudioStreamProcessed(AudioStream) {
    if (scriptedStream.freeScript.empty()) return false;
    const bool free = scriptedStream.freeScript.front();
    scriptedStream.freeScript.pop_front();
    return free;
}

void UpdateAudioStream(AudioStream, const void *data, int frameCount) {
    const float *samples = static_cast<const float *>(data);
    // Reads one float per frame, so the stream has to be mono.
    scriptedStream.updates.emplace_back(samples, samples + frameCount);
    scriptedStream.updateSources.push_back(data);
}

void PauseAudioStream(AudioStream) {
    scriptedStream.pausedAfter.push_back(scriptedStream.updates.size());
}

void ResumeAudioStream(AudioStream) {
    scriptedStream.resumedAfter.push_back(scriptedStream.updates.size());
}

void RaiseNewDeviceThread() {
    scriptedStream.raisedAfter.push_back(scriptedStream.updates.size());
}
