// Keyboard and pointer state kept from window events: per-key hit counts and the latest
// pointer position. Fed by the window layer's event dispatch; no window needed.
#pragma once

union SDL_Event;

// Clears every key's hit count and which keys are held (on opening and on losing activation).
void ResetKeyHits();

// The keys the display reports down at an activation (down[code] for each virtual-key code):
// each counts nothing until it has been released, and what SDL reported of them since the
// activation is taken back.
void HoldKeysDown(const bool down[256]);

// Updates the counts and the pointer position from one window event. A key that is
// down when the window gains the keyboard is no press: neither the modifiers SDL reports
// held right after the activation, nor (on X11, told by the server's key state there) the
// first auto-repeat of another key.
void HandleInputEvent(const SDL_Event &event);

// Hits of a key (Windows virtual-key code) since the last call for it, then 0.
int TakeKeyHits(int virtualKey);

// The latest pointer position in the window's units, (0, 0) before the first move.
float PointerX();
float PointerY();
