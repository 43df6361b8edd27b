/*
 * Implements the window layer's functions without a window: drawing calls and pointer queries
 * append to recordingPlatform.calls in call order, while opening, line width, key and size queries
 * leave no trace.
 */
#include "recording_platform.h"

#include "constants.h"
#include "platform.h"

RecordingPlatform recordingPlatform;

const char *WindowTitle = "";

void OpenGraphics(int, int, int, int, int) {}
void SetLineWidth(float) {}

void DrawLine(float x1, float y1, float x2, float y2, int lastPixel) {
    recordingPlatform.calls.push_back({PlatformCall::Line, x1, y1, x2, y2, lastPixel});
}

void Cls() {
    recordingPlatform.calls.push_back({PlatformCall::Cls, 0, 0, 0, 0, 0});
}
void Flip(int sync) {
    recordingPlatform.calls.push_back({PlatformCall::Flip, 0, 0, 0, 0, sync});
}
int KeyHitCount(int) {
    return 0;
}

int MousePositionX() {
    // The read itself is logged too, so a test can see when the pointer was sampled relative to
    // the drawing.
    recordingPlatform.calls.push_back({PlatformCall::MouseX, 0, 0, 0, 0, 0});
    return recordingPlatform.mouseX;
}

int MousePositionY() {
    recordingPlatform.calls.push_back({PlatformCall::MouseY, 0, 0, 0, 0, 0});
    return recordingPlatform.mouseY;
}

int ClientWidth() {
    return WindowWidth;
}
int ClientHeight() {
    return WindowHeight;
}
