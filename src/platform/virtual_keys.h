// Windows virtual-key codes, the key codes of platform.h, for the keys SDL reports and for
// the keysyms an X server reports held (see x11_keys.h): one table serves both, so each key
// has the same code whichever way it is told.
#pragma once

// The code of an SDL key code, 0 when the key has none.
int VirtualKeyFromSdl(int sdlKey);

// The code of an X keysym, 0 when the key has none.
int VirtualKeyFromKeysym(unsigned long keysym);
