// A stand-in for the audio library's stream calls: answers whether a sub-buffer is free from
// a script and keeps a copy of every block handed over, and when the stream was paused and
// resumed.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

extern std::deque<bool> streamFreeScript; // answers in order; empty means "not free"
extern std::vector<std::vector<float>> streamUpdates;
extern std::vector<const void *> streamUpdateSources;
extern std::vector<size_t> streamPausedAfter;  // blocks handed over by each pause
extern std::vector<size_t> streamResumedAfter; // blocks handed over by each resume
