// Keyboard and pointer state kept from window events: per-key hit counts and the latest
// pointer position. Fed by the window layer's event dispatch; no window needed.
#pragma once

union SDL_Event;

// Clears every key's hit count (on opening and on activation changes).
void ResetKeyHits();

// Updates the counts, pointer position and close flag from one window event.
void HandleInputEvent(const SDL_Event &event);

// Hits of a key (Windows virtual-key code) since the last call for it, then 0.
int TakeKeyHits(int virtualKey);

int PointerX();
int PointerY();

// Set by the close button or Alt+F4; nothing has to act on it.
bool CloseRequested();

// Windows virtual-key code for an SDL key code, 0 when the key has none.
int VirtualKeyFromSdl(int sdlKey);
