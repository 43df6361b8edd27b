#include "compose_table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void LeaveComposeTableEmpty() {
    // A comment alone: xkbcommon maps the file and takes an empty one (or /dev/null) for an
    // error, which it prints. The table lives in memory, named by this process's descriptor,
    // so nothing is left on disk.
    static const char table[] = "# no compose sequences: this program reads no text\n";
    const int fd = memfd_create("foldtone-compose", MFD_CLOEXEC);
    if (fd < 0) return;
    const auto length = static_cast<ssize_t>(std::strlen(table));
    if (write(fd, table, static_cast<size_t>(length)) != length) {
        close(fd);
        return;
    }
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    setenv("XCOMPOSEFILE", path, 1);
}
