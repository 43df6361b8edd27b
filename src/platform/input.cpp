#include "input.h"

#include <SDL_events.h>

namespace {
int keyHits[256];
int pointerX = 0;
int pointerY = 0;
bool closeRequested = false;
int clientAreaWidth = 0;
int clientAreaHeight = 0;
bool clientAreaChanged = false;
} // namespace

void ResetKeyHits() {
    for (int &hits : keyHits)
        hits = 0;
}

int VirtualKeyFromSdl(int sdlKey) {
    if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) return 'A' + (sdlKey - SDLK_a);
    if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) return '0' + (sdlKey - SDLK_0);
    if (sdlKey >= SDLK_F1 && sdlKey <= SDLK_F12) return 112 + (sdlKey - SDLK_F1);
    switch (sdlKey) {
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    case SDLK_RETURN:
        return 13;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return 17;
    case SDLK_LALT:
    case SDLK_RALT:
        return 18;
    case SDLK_PAUSE:
        return 19;
    case SDLK_ESCAPE:
        return 27;
    case SDLK_SPACE:
        return 32;
    case SDLK_PAGEUP:
        return 33;
    case SDLK_PAGEDOWN:
        return 34;
    case SDLK_END:
        return 35;
    case SDLK_HOME:
        return 36;
    case SDLK_LEFT:
        return 37;
    case SDLK_UP:
        return 38;
    case SDLK_RIGHT:
        return 39;
    case SDLK_DOWN:
        return 40;
    case SDLK_INSERT:
        return 45;
    case SDLK_DELETE:
        return 46;
    default:
        return 0;
    }
}

void HandleInputEvent(const SDL_Event &event) {
    switch (event.type) {
    case SDL_KEYDOWN:
        // Auto-repeat is not a new press.
        if (event.key.repeat == 0) {
            const int key = VirtualKeyFromSdl(event.key.keysym.sym);
            if (key != 0) ++keyHits[key];
        }
        break;
    case SDL_MOUSEMOTION:
        pointerX = event.motion.x;
        pointerY = event.motion.y;
        break;
    case SDL_QUIT:
        closeRequested = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested = true;
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            SetClientArea(event.window.data1, event.window.data2);
        // A press seen by another window must not count here, nor one from before.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
            event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            ResetKeyHits();
        break;
    default:
        break;
    }
}

int TakeKeyHits(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= 256) return 0;
    const int hits = keyHits[virtualKey];
    keyHits[virtualKey] = 0;
    return hits;
}

int PointerX() {
    return pointerX;
}
int PointerY() {
    return pointerY;
}
void SetClientArea(int width, int height) {
    if (width <= 0 || height <= 0) return; // not a size to divide by
    if (width == clientAreaWidth && height == clientAreaHeight) return;
    clientAreaWidth = width;
    clientAreaHeight = height;
    clientAreaChanged = true;
}

int ClientAreaWidth() {
    return clientAreaWidth;
}
int ClientAreaHeight() {
    return clientAreaHeight;
}

bool TakeClientAreaChange() {
    const bool changed = clientAreaChanged;
    clientAreaChanged = false;
    return changed;
}

bool CloseRequested() {
    return closeRequested;
}
