// Whether the environment names a Wayland socket that can be there, asked before the Wayland
// client library is: it writes "error: XDG_RUNTIME_DIR is invalid or not set in the
// environment." to standard error on each connect it cannot make for want of that directory.
#pragma once

// Null when a compositor may be listening where the environment says: WAYLAND_SOCKET hands
// over a connection, WAYLAND_DISPLAY is an absolute path, or it names a socket in
// XDG_RUNTIME_DIR (an absolute path), or it is unset and that directory holds wayland-0.
// Otherwise why not: a text for a message, empty when no display is named at all.
const char *WaylandSocketMissing();
