// Windows virtual-key codes for SDL's key codes and for X keysyms, from the one table.

#include "virtual_keys.h"

#include <SDL3/SDL_keycode.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

// Checks the two lookups, from SDL key codes and from X keysyms, first against each other and then
// each against fixed Windows codes. The pairs here prove only that both sides agree, so a key that
// neither lookup knows passes as 0 = 0, as F13 does; the two tables of numbers below catch a
// mistake shared by both.
TEST(VirtualKeys, X11KeysymsGetTheCodesOfTheSameSdlKeys) {
    const struct {
        unsigned long keysym;
        SDL_Keycode sdl;
    } cases[] = {{XK_Escape, SDLK_ESCAPE},
                 {XK_a, SDLK_A},
                 {XK_z, SDLK_Z},
                 {XK_Z, SDLK_Z},
                 {XK_0, SDLK_0},
                 {XK_9, SDLK_9},
                 {XK_F1, SDLK_F1},
                 {XK_F12, SDLK_F12},
                 {XK_space, SDLK_SPACE},
                 {XK_Return, SDLK_RETURN},
                 {XK_Tab, SDLK_TAB},
                 {XK_BackSpace, SDLK_BACKSPACE},
                 {XK_Shift_L, SDLK_LSHIFT},
                 {XK_Shift_R, SDLK_RSHIFT},
                 {XK_Control_R, SDLK_RCTRL},
                 {XK_Alt_L, SDLK_LALT},
                 {XK_Pause, SDLK_PAUSE},
                 {XK_Prior, SDLK_PAGEUP},
                 {XK_Next, SDLK_PAGEDOWN},
                 {XK_Home, SDLK_HOME},
                 {XK_End, SDLK_END},
                 {XK_Left, SDLK_LEFT},
                 {XK_Up, SDLK_UP},
                 {XK_Right, SDLK_RIGHT},
                 {XK_Down, SDLK_DOWN},
                 {XK_Insert, SDLK_INSERT},
                 {XK_Delete, SDLK_DELETE},
                 {XK_F13, SDLK_F13},
                 {XK_Caps_Lock, SDLK_CAPSLOCK}};
    // XK_z and XK_Z are separate keysyms, yet both must give the code of SDLK_Z, so the case of a
    // letter is lost on the X side.
    for (const auto &c : cases)
        EXPECT_EQ(VirtualKeyFromKeysym(c.keysym), VirtualKeyFromSdl(c.sdl)) << c.keysym;
}

// SDL numbers its letter keys by the lowercase character while Windows uses the uppercase one:
// SDLK_A is 97 and must become 65. A bare 'A' (65) is therefore no SDL key and gives 0.
TEST(VirtualKeys, MapsSdlKeysToWindowsCodes) {
    const struct {
        SDL_Keycode sdl;
        int code;
    } cases[] = {{SDLK_ESCAPE, 27},
                 {SDLK_A, 'A'},
                 {SDLK_Z, 'Z'},
                 {SDLK_0, '0'},
                 {SDLK_9, '9'},
                 {SDLK_SPACE, 32},
                 {SDLK_RETURN, 13},
                 {SDLK_F1, 112},
                 {SDLK_F12, 123},
                 {SDLK_LEFT, 37},
                 {SDLK_DOWN, 40},
                 {SDLK_UNKNOWN, 0},
                 // Past the ends of the runs, and codes SDL never reports for a key.
                 {SDLK_F13, 0},
                 {SDLK_Z + 1, 0},
                 {SDLK_9 + 1, 0},
                 {'A', 0},
                 {'Z', 0},
                 {SDLK_SCANCODE_MASK | 0xffff, 0}};
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the printed key code
    // identifies the row.
    for (const auto &c : cases)
        EXPECT_EQ(VirtualKeyFromSdl(c.sdl), c.code) << c.sdl;
}

// Both letter runs are probed one past their end: XK_Z + 1 is '[' and XK_z + 1 is '{', and neither
// may spill into a code.
TEST(VirtualKeys, MapsX11KeysymsToWindowsCodes) {
    const struct {
        unsigned long keysym;
        int code;
    } cases[] = {{XK_A, 'A'},
                 {XK_Z, 'Z'},
                 {XK_a, 'A'},
                 {XK_Escape, 27},
                 {XK_Delete, 46},
                 {XK_F12, 123},
                 // Past the ends of the runs, and keysyms without a code.
                 {XK_Z + 1, 0},
                 {XK_z + 1, 0},
                 {XK_F13, 0},
                 {XK_KP_0, 0},
                 {0, 0} /* NoSymbol */,
                 {0xffffffffUL, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(VirtualKeyFromKeysym(c.keysym), c.code) << c.keysym;
}

} // namespace
