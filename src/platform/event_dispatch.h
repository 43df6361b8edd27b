// Window events, dispatched only inside platform.h's key and mouse queries, and only when
// something may be pending. On X11 and Wayland a helper thread watches the display
// connection (see connection_watch.h), so a query pumps only when something has arrived, or
// may have been read by a present; without one it pumps at most once per millisecond.
#pragma once

struct SDL_Window;

// Dispatches the events of `window` from now on, watching its X11 or Wayland connection
// where SDL tells it.
void StartEventDispatch(SDL_Window *window);

// Ends the helpers it started, before the display connection is closed.
void StopEventDispatch();

// After a present: ends the program if the Wayland connection was lost, and has the next
// query pump, as the present may have read events for SDL.
void AfterPresent();
