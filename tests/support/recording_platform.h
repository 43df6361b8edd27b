// A stand-in for the window layer that records every drawing call in order and answers the
// pointer queries from settable values. Linked in place of the real layer.
#pragma once

#include <vector>

struct PlatformCall {
    enum Kind { Line, Flip, Cls, MouseX, MouseY } kind;
    float x1, y1, x2, y2;
    int arg; // lastPixel for Line, sync for Flip
};

struct RecordingPlatform {
    std::vector<PlatformCall> calls;
    int mouseX = 0; // what the pointer queries answer
    int mouseY = 0;
};
extern RecordingPlatform recordingPlatform; // a test starts afresh with recordingPlatform = {}
