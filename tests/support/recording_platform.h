// A stand-in for the window layer that records every drawing call in order and answers the
// pointer queries from settable values. Linked in place of the real layer.
#pragma once

#include <vector>

struct PlatformCall {
    enum Kind { Line, Flip, Cls, MouseX, MouseY } kind;
    float x1, y1, x2, y2;
    int arg; // lastPixel for Line, sync for Flip
};

extern std::vector<PlatformCall> platformCalls;
extern int fakeMouseX;
extern int fakeMouseY;
