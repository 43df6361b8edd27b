#include "x11_keys.h"

#include <SDL_events.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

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
        down[VirtualKeyFromKeysym(keysym)] = true;
    }
    down[0] = false; // keys without a code
    return true;
}

int VirtualKeyFromKeysym(unsigned long keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return 'A' + static_cast<int>(keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_Z) return 'A' + static_cast<int>(keysym - XK_A);
    if (keysym >= XK_0 && keysym <= XK_9) return '0' + static_cast<int>(keysym - XK_0);
    if (keysym >= XK_F1 && keysym <= XK_F12) return 112 + static_cast<int>(keysym - XK_F1);
    switch (keysym) {
    case XK_BackSpace:
        return 8;
    case XK_Tab:
        return 9;
    case XK_Return:
        return 13;
    case XK_Shift_L:
    case XK_Shift_R:
        return 16;
    case XK_Control_L:
    case XK_Control_R:
        return 17;
    case XK_Alt_L:
    case XK_Alt_R:
        return 18;
    case XK_Pause:
        return 19;
    case XK_Escape:
        return 27;
    case XK_space:
        return 32;
    case XK_Prior:
        return 33;
    case XK_Next:
        return 34;
    case XK_End:
        return 35;
    case XK_Home:
        return 36;
    case XK_Left:
        return 37;
    case XK_Up:
        return 38;
    case XK_Right:
        return 39;
    case XK_Down:
        return 40;
    case XK_Insert:
        return 45;
    case XK_Delete:
        return 46;
    default:
        return 0;
    }
}
