/*
 * Works from the environment alone, except for the unnamed default, where it looks for the socket
 * file.
 */
#include "wayland_socket.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

const char *WaylandSocketMissing() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr) return nullptr;
    const char *name = std::getenv("WAYLAND_DISPLAY");
    if (name != nullptr && name[0] == '/') return nullptr;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return name == nullptr ? ""
                               : "XDG_RUNTIME_DIR, which would hold its socket, is unset or "
                                 "not an absolute path";
    if (name != nullptr) return nullptr;
    char path[4096];
    const int n = std::snprintf(path, sizeof path, "%s/wayland-0", runtime);
    // A path cut short by the buffer counts as no socket: snprintf returns the full length, so
    // 4096 or more fails before access is tried.
    return n > 0 && n < static_cast<int>(sizeof path) && access(path, F_OK) == 0 ? nullptr : "";
}
