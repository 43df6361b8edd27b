// A stand-in for the audio library's stream calls: answers whether a sub-buffer is free from
// a script and keeps a copy of every block handed over.
#pragma once

#include <deque>
#include <vector>

extern std::deque<bool> streamFreeScript; // answers in order; empty means "not free"
extern std::vector<std::vector<float>> streamUpdates;
extern std::vector<const void *> streamUpdateSources;
