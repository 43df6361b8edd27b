// A stand-in for the audio library's stream calls: answers whether a sub-buffer is free from
// a script and keeps a copy of every block handed over, and when the stream was paused and
// resumed.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

// The script and what the stand-in has seen; a test starts over by assigning it `ScriptedStream{}`.
struct ScriptedStream {
    std::deque<bool> freeScript; // answers in order; empty means "not free"
    std::vector<std::vector<float>> updates;
    std::vector<const void *> updateSources;
    std::vector<size_t> pausedAfter;  // blocks handed over by each pause
    std::vector<size_t> resumedAfter; // blocks handed over by each resume
};

extern ScriptedStream scripted;
