// Keyboard, pointer and window-size state kept from window events: per-key hit counts, the
// latest pointer position and the drawing area's size. Fed by the window layer's event
// dispatch; no window needed.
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

// Drawing-area size in window units, the units of pointer positions: set when the window
// opens, then followed from the window's size changes, for when a window manager imposes
// another size than the one asked for.
void SetClientArea(int width, int height);
int ClientAreaWidth();
int ClientAreaHeight();

// True once after each change of the drawing-area size, for the window layer to fit its
// drawing to it.
bool TakeClientAreaChange();

// Set by the close button or Alt+F4; nothing has to act on it.
bool CloseRequested();

// Windows virtual-key code for an SDL key code, 0 when the key has none.
int VirtualKeyFromSdl(int sdlKey);
