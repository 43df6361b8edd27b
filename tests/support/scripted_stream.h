// A stand-in for the audio library's stream calls: answers whether a sub-buffer is free from
// a script and keeps a copy of every block handed over, and when the stream was paused and
// resumed.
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
};
extern ScriptedStream scriptedStream; // a test starts afresh with scriptedStream = {}
