/*
 * Turns the X server's bitmap of held keys into a table indexed by Windows virtual-key code;
 * FollowX11Keys enables the raw events that X11KeysDown decodes.
 */
#include "x11_keys.h"

#include "virtual_keys.h"

#include <SDL_events.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>

void FollowX11Keys() {
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool X11KeysDown(const SDL_SysWMmsg *message, bool down[256]) {
    if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return false;
    const XEvent &event = message->msg.x11.event;
    if (event.type != KeymapNotify) return false;
    for (int code = 0; code < 256; ++code)
        down[code] = false;
    // Byte n of the vector holds keycodes 8n to 8n + 7; keycodes start at 8.
    for (int keycode = 8; keycode < 256; ++keycode) {
        if ((event.xkeymap.key_vector[keycode / 8] & (1 << (keycode % 8))) == 0) continue;
        const KeySym keysym =
            XkbKeycodeToKeysym(event.xkeymap.display, static_cast<KeyCode>(keycode), 0, 0);
        // Entries are only ever set here, so a key that is up cannot undo another keycode that
        // maps to the same code.
        down[VirtualKeyFromKeysym(keysym)] = true;
    }
    down[0] = false; // keys without a code
    return true;
}
