// A stand-in for the audio library's stream calls: answers whether a sub-buffer is free from
// a script and keeps a copy of every block handed over, when the stream was paused and
// resumed, and when the device thread was raised.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

struct ScriptedStream {
    std::deque<bool> freeScript; // answers in order; empty means "not free"
    std::vector<std::vector<float>> updates;
    std::vector<const void *> updateSources;
    std::vector<size_t> pausedAfter;  // blocks handed over by each pause
    std::vector<size_t> resumedAfter; // blocks handed over by each resume
    std::vector<size_t> raisedAfter;  // blocks handed over by each raise of the device thread
};
extern ScriptedStream scriptedStream; // a test starts afresh with scriptedStream = {}
