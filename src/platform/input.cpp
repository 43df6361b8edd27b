#include "input.h"

#include "virtual_keys.h"
#include "x11_keys.h"

#include <SDL3/SDL_events.h>

namespace {

struct InputState {
    int keyHits[256];
    // Down since before the window's activation: such a key's next down is no press, and
    // it counts again once it has been released.
    bool keyHeld[256];
    // Right after an activation, before any other event: SDL (on X11 and Wayland) then
    // reports the modifiers already held as key downs of its own.
    bool activating;
    float pointerX; // in the window's units, in the display's own precision
    float pointerY;
};

InputState input{};

bool IsModifier(SDL_Keycode sdlKey) {
    switch (sdlKey) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
        return true;
    default:
        return false;
    }
}

void ClearHitCounts() {
    for (int &hits : input.keyHits)
        hits = 0;
}

void KeyDown(const SDL_KeyboardEvent &key) {
    const int code = VirtualKeyFromSdl(key.key);
    if (input.activating && IsModifier(key.key)) {
        input.keyHeld[code] = true;
        return;
    }
    input.activating = false;
    // Auto-repeat is not a new press, nor is the first down SDL reports of a key that was
    // already down (X11 repeats a key held since before the window had the keyboard, and
    // SDL takes the first repeat for a press).
    if (key.repeat || code == 0 || input.keyHeld[code]) return;
    ++input.keyHits[code];
}

} // namespace

void ResetKeyHits() {
    ClearHitCounts();
    for (bool &held : input.keyHeld)
        held = false;
    input.activating = false;
}

void HoldKeysDown(const bool down[256]) {
    for (int code = 0; code < 256; ++code) {
        input.keyHeld[code] = down[code];
        // What came for them since the activation was SDL's report of them held.
        if (down[code]) input.keyHits[code] = 0;
    }
}

void HandleInputEvent(const SDL_Event &event) {
    bool down[256];
    if (X11KeysDown(event, down)) {
        HoldKeysDown(down);
        input.activating = false;
        return;
    }
    if (event.type != SDL_EVENT_KEY_DOWN) input.activating = false;
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
        KeyDown(event.key);
        break;
    case SDL_EVENT_KEY_UP:
        input.keyHeld[VirtualKeyFromSdl(event.key.key)] = false;
        break;
    case SDL_EVENT_MOUSE_MOTION:
        input.pointerX = event.motion.x;
        input.pointerY = event.motion.y;
        break;
    // A press seen by another window must not count here, nor one from before. The keys
    // held at an activation are told apart from it (SDL hands on the focus later than the
    // server's key state after a display mode change), so only a loss forgets them.
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        ResetKeyHits();
        break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
        ClearHitCounts();
        input.activating = true;
        break;
    default:
        break;
    }
}

int TakeKeyHits(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= 256) return 0;
    const int hits = input.keyHits[virtualKey];
    input.keyHits[virtualKey] = 0;
    return hits;
}

float PointerX() {
    return input.pointerX;
}
float PointerY() {
    return input.pointerY;
}
