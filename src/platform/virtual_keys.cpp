#include "virtual_keys.h"

#include <SDL3/SDL_keycode.h>
#include <X11/keysym.h>

namespace {

constexpr int NoSdlKey = -1;

// `count` keys whose SDL key codes, keysyms and virtual-key codes each run on by one.
struct KeyRun {
    int sdlKey;           // the first SDL key code, NoSdlKey where SDL reports the keys otherwise
    unsigned long keysym; // the first keysym
    int code;             // the first virtual-key code
    int count;
};

constexpr KeyRun keyRuns[] = {
    {SDLK_A, XK_a, 'A', 26},
    {NoSdlKey, XK_A, 'A', 26}, // SDL reports a letter by its lower case only
    {SDLK_0, XK_0, '0', 10},
    {SDLK_F1, XK_F1, 112, 12},
    {SDLK_BACKSPACE, XK_BackSpace, 8, 1},
    {SDLK_TAB, XK_Tab, 9, 1},
    {SDLK_RETURN, XK_Return, 13, 1},
    {SDLK_LSHIFT, XK_Shift_L, 16, 1},
    {SDLK_RSHIFT, XK_Shift_R, 16, 1},
    {SDLK_LCTRL, XK_Control_L, 17, 1},
    {SDLK_RCTRL, XK_Control_R, 17, 1},
    {SDLK_LALT, XK_Alt_L, 18, 1},
    {SDLK_RALT, XK_Alt_R, 18, 1},
    {SDLK_PAUSE, XK_Pause, 19, 1},
    {SDLK_ESCAPE, XK_Escape, 27, 1},
    {SDLK_SPACE, XK_space, 32, 1},
    {SDLK_PAGEUP, XK_Prior, 33, 1},
    {SDLK_PAGEDOWN, XK_Next, 34, 1},
    {SDLK_END, XK_End, 35, 1},
    {SDLK_HOME, XK_Home, 36, 1},
    {SDLK_LEFT, XK_Left, 37, 1},
    {SDLK_UP, XK_Up, 38, 1},
    {SDLK_RIGHT, XK_Right, 39, 1},
    {SDLK_DOWN, XK_Down, 40, 1},
    {SDLK_INSERT, XK_Insert, 45, 1},
    {SDLK_DELETE, XK_Delete, 46, 1},
};

} // namespace

int VirtualKeyFromSdl(int sdlKey) {
    for (const KeyRun &run : keyRuns)
        if (run.sdlKey != NoSdlKey && sdlKey >= run.sdlKey && sdlKey - run.sdlKey < run.count)
            return run.code + (sdlKey - run.sdlKey);
    return 0;
}

int VirtualKeyFromKeysym(unsigned long keysym) {
    for (const KeyRun &run : keyRuns)
        if (keysym >= run.keysym && keysym - run.keysym < static_cast<unsigned long>(run.count))
            return run.code + static_cast<int>(keysym - run.keysym);
    return 0;
}
