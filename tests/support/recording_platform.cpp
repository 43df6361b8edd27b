#include "recording_platform.h"

#include "platform.h"

RecordingPlatform recorded;

const char *WindowTitle = "";

void OpenGraphics(int, int, int, int, int) {}
void SetLineWidth(float) {}

void DrawLine(float x1, float y1, float x2, float y2, int lastPixel) {
    recorded.calls.push_back({PlatformCall::Line, x1, y1, x2, y2, lastPixel});
}

void Cls() {
    recorded.calls.push_back({PlatformCall::Cls, 0, 0, 0, 0, 0});
}
void Flip(int sync) {
    recorded.calls.push_back({PlatformCall::Flip, 0, 0, 0, 0, sync});
}
int KeyHitCount(int) {
    return 0;
}

int MousePositionX() {
    recorded.calls.push_back({PlatformCall::MouseX, 0, 0, 0, 0, 0});
    return recorded.mouseX;
}

int MousePositionY() {
    recorded.calls.push_back({PlatformCall::MouseY, 0, 0, 0, 0, 0});
    return recorded.mouseY;
}

int ClientWidth() {
    return 1024;
}
int ClientHeight() {
    return 500;
}
