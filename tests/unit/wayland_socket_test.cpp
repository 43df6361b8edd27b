/*
 * Checks when a Wayland connection is worth trying, going by three environment variables and the
 * default socket's presence in the runtime directory. One table drives the test: each row sets all
 * three variables, then calls WaylandSocketMissing, where null means go ahead and any other result
 * is a message giving the reason. The variables belong to the whole process, so they are unset at
 * the end, and the two temporary directories are removed.
 */
#include "wayland_socket.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets or unsets (nullptr) an environment variable for one case.
void SetEnv(const char *name, const char *value) {
    // An empty string is set as such and not treated as unset, since the table tests the two
    // separately.
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

TEST(WaylandSocket, TriedOnlyWhereTheEnvironmentCanNameOne) {
    // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/foldtone-socket-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char empty[] = "/tmp/foldtone-socket-XXXXXX";
    ASSERT_NE(mkdtemp(empty), nullptr);
    const std::string socket = std::string(dir) + "/wayland-0";
    // A plain file stands in for the socket: the default is only looked for by name, and nothing
    // connects to it.
    const int fd = open(socket.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);

    // A named socket is tried even if absent: wayland-1 does not exist in dir. Only the unnamed
    // default has to be there.
    const struct {
        const char *name;
        const char *socketFd, *display, *runtime;
        bool tried, saysWhy; // a reason that names the runtime directory
    } cases[] = {
        {"a connection handed over", "3", nullptr, nullptr, true, false},
        {"an absolute socket path", nullptr, "/run/x/wayland-1", nullptr, true, false},
        {"a name in the runtime directory", nullptr, "wayland-1", dir, true, false},
        {"a name without a runtime directory", nullptr, "wayland-1", nullptr, false, true},
        {"a name with an empty one", nullptr, "wayland-1", "", false, true},
        {"a name with a relative one", nullptr, "wayland-1", "run/user", false, true},
        {"nothing named, the default socket there", nullptr, nullptr, dir, true, false},
        {"nothing named, no default socket", nullptr, nullptr, empty, false, false},
        {"nothing named, no runtime directory", nullptr, nullptr, nullptr, false, false},
    };
    for (const auto &c : cases) {
        SetEnv("WAYLAND_SOCKET", c.socketFd);
        SetEnv("WAYLAND_DISPLAY", c.display);
        SetEnv("XDG_RUNTIME_DIR", c.runtime);
        const char *missing = WaylandSocketMissing();
        EXPECT_EQ(missing == nullptr, c.tried) << c.name;
        // A null result has no text to search.
        if (missing != nullptr) {
            EXPECT_EQ(std::string(missing).find("XDG_RUNTIME_DIR") != std::string::npos, c.saysWhy)
                << c.name << ": " << missing;
        }
    }
    unsetenv("WAYLAND_SOCKET");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
    // The file goes first, because rmdir removes only empty directories.
    unlink(socket.c_str());
    rmdir(dir);
    rmdir(empty);
}

} // namespace
