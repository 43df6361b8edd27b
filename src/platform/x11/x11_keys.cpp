#include "x11_keys.h"

#include "virtual_keys.h"

#include <SDL3/SDL.h>
#include <X11/XKBlib.h>

#include <cstring>

namespace {

struct X11Keys {
    Uint32 eventType = 0; // of the events queued for a KeymapNotify, 0 before any
    bool down[256];       // what the latest one reported
};

X11Keys keys{};

bool Hook(void *, XEvent *event) {
    if (event->type != KeymapNotify) return true;
    for (bool &down : keys.down)
        down = false;
    // Byte n of the vector holds keycodes 8n to 8n + 7; keycodes start at 8.
    for (int keycode = 8; keycode < 256; ++keycode) {
        if ((event->xkeymap.key_vector[keycode / 8] & (1 << (keycode % 8))) == 0) continue;
        const KeySym keysym =
            XkbKeycodeToKeysym(event->xkeymap.display, static_cast<KeyCode>(keycode), 0, 0);
        keys.down[VirtualKeyFromKeysym(keysym)] = true;
    }
    keys.down[0] = false; // keys without a code
    SDL_Event queued{};
    queued.type = keys.eventType;
    SDL_PushEvent(&queued);
    return true; // SDL handles it as well
}

} // namespace

void FollowX11Keys() {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
    if (keys.eventType == 0) keys.eventType = SDL_RegisterEvents(1);
    if (keys.eventType == 0) return;
    SDL_SetX11EventHook(Hook, nullptr);
}

bool X11KeysDown(const SDL_Event &event, bool down[256]) {
    if (keys.eventType == 0 || event.type != keys.eventType) return false;
    std::memcpy(down, keys.down, sizeof keys.down);
    return true;
}
