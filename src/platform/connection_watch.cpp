#include "connection_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

// Written to the wake descriptor: one rearm, or the end of the helper. The eventfd adds up
// what is written, so a stop is told apart from any number of rearms.
constexpr uint64_t Rearm = 1;
constexpr uint64_t Stop = uint64_t{1} << 32;

struct ConnectionWatch {
    std::atomic<bool> readable{false}; // raised by the helper, taken by the window's thread
    int wake = -1;                     // eventfd of the running helper, -1 when none
};

ConnectionWatch watch;

// Waits for data on the connection, raises the flag, then waits for a rearm before watching
// again, so a socket that stays readable until the next pump does not spin this thread.
// Owns `wakeFd` and closes it when told to stop.
void Watch(int connection, int wakeFd) {
    for (;;) {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {connection, POLLIN, 0}};
        const bool armed = !watch.readable.load(std::memory_order_acquire);
        if (poll(fds, armed ? 2 : 1, -1) < 0) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            if (read(wakeFd, &count, sizeof count) == sizeof count && count >= Stop) break;
        }
        if (armed && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            watch.readable.store(true, std::memory_order_release);
    }
    close(wakeFd);
}

void Tell(uint64_t what) {
    if (write(watch.wake, &what, sizeof what) != sizeof what) {
        // The helper can no longer be reached: stop relying on it.
        watch.wake = -1;
    }
}

} // namespace

bool StartConnectionWatch(int connection) {
    StopConnectionWatch();
    watch.readable.store(false);
    const int wakeFd = eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) return false;
    // Detached: the process may end from any thread, and a joinable thread object left behind
    // would abort it.
    std::thread(Watch, connection, wakeFd).detach();
    watch.wake = wakeFd;
    return true;
}

void StopConnectionWatch() {
    if (watch.wake < 0) return;
    Tell(Stop);
    watch.wake = -1;
}

bool ConnectionWatched() {
    return watch.wake >= 0;
}

bool ConnectionReadable() {
    return watch.readable.load(std::memory_order_acquire);
}

bool TakeConnectionReadable() {
    return watch.readable.exchange(false, std::memory_order_acq_rel);
}

void RearmConnectionWatch() {
    if (watch.wake >= 0) Tell(Rearm);
}
