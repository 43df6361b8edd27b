// Presents on Wayland that do not wait on a busy compositor. Even with swap interval 0 the
// EGL driver waits, at each present, until the compositor has taken the one before (Mesa
// sends a sync after each commit and waits for its answer at the next present; a buffer
// may have to come back too). A compositor busy painting (a nested, software-rendered
// desktop on a loaded machine) kept the window's thread there for 50-70 ms at a time, and
// with it the audio refill, so the sound broke off. Instead, a present is left out while the
// compositor has not yet answered a sync sent right after the last one; the next block is
// drawn and presented anyway. Only after PresentPatienceMs without an answer does a present
// go ahead and wait. (On X11 Mesa's software present waits for the server within the
// present itself, so there is nothing to check beforehand.)
#pragma once

#include <cstdint>

struct wl_display;

constexpr uint64_t PresentPatienceMs = 1000;

// Watches presents on a Wayland display.
void StartPresentWatch(wl_display *display);

// Whether a present now finds the compositor done with the last one, so it cannot wait on
// it; or the patience is spent; true when nothing is watched. Reads what has arrived without
// waiting. `nowMs` is a millisecond clock reading.
bool PresentMayGoAhead(uint64_t nowMs);

// After a present: asks the compositor to answer once it has taken it.
void NotePresent(uint64_t nowMs);

// Releases what the watch holds, before the display connection is closed.
void StopPresentWatch();
