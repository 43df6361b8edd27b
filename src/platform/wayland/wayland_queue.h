// SDL 3.4 (Debian forky's 3.4.18) reads the Wayland connection on a thread of its own as
// well, the one that animates the cursor: what it reads for the
// window's objects waits in the display's default queue, and the socket the connection
// watch follows is no longer readable for it. Events already queued are asked here, the
// way Xlib's queue is asked on X11. Retired when no SDL in use reads the connection off the
// window's thread, or when the watch is given up for SDL's own wait for events.
#pragma once

struct wl_display;

// Whether events read from the connection wait in its default queue, undispatched. Call on
// the thread that dispatches that queue.
bool WaylandEventsQueued(wl_display *display);
