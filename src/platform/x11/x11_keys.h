// The keys an X server reports down when a window gains the keyboard. SDL does not pass them
// on, except the modifiers, and then takes the first auto-repeat of such a key for a press;
// the server's KeymapNotify, which comes right after each FocusIn, tells which keys were down
// at that moment. SDL hands each X event to a hook before handling it; the hook queues an
// event of its own for each KeymapNotify, so that it is handled in order among SDL's.
#pragma once

union SDL_Event;

// Has SDL's X11 video pass the server's events through the hook; to be called once its
// video has started, before the window opens. Does nothing on another video driver.
void FollowX11Keys();

// When `event` is the one queued for a KeymapNotify: sets down[code] for each Windows
// virtual-key code whose key it reported down, clears the others, and returns true.
// Otherwise false.
bool X11KeysDown(const SDL_Event &event, bool down[256]);
