// The keys an X server reports down when a window gains the keyboard. SDL (2.26 to 2.32)
// does not pass them on, except the modifiers, and then takes the first auto-repeat of such
// a key for a press; the server's KeymapNotify, which comes right after each FocusIn, tells
// which keys were down at that moment.
#pragma once

struct SDL_SysWMmsg;

// Has SDL pass the X server's events on as window-system messages, so that X11KeysDown
// sees them; to be called before the window opens.
void FollowX11Keys();

// When `message` is an X server's KeymapNotify: sets down[code] for each Windows virtual-key
// code whose key it reports down, clears the others, and returns true. Otherwise false.
bool X11KeysDown(const SDL_SysWMmsg *message, bool down[256]);
