// foldtone_stall_meter THRESHOLD_MS
// One thread per core this process may run on, each pinned to its core at the highest
// real-time priority, wakes every 5 ms. No thread can hold it up, so a wake-up later
// than THRESHOLD_MS means that the core itself stood still that long (a virtual machine's
// host held it, or the kernel did not switch). Each is printed as
// "stall CORE START_S LATE_MS", START_S being CLOCK_MONOTONIC seconds when the core was last
// seen running. The first line is "ready" once every thread runs at that priority, or
// "unprivileged" when real-time is not allowed (then nothing is measured: an ordinary
// thread is held up by any busy core). Runs until killed.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Often enough to see a stop of 25 ms, seldom enough to cost nothing beside the tests.
constexpr long TickNs = 5000000;
double thresholdMs = 0.0;
std::atomic<int> waiting{0};
std::atomic<bool> privileged{true};
std::mutex printing;

double Seconds(const timespec &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void *Watch(void *arg) {
    const int core = static_cast<int>(reinterpret_cast<long>(arg));
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    if (!realtime) privileged = false;
    waiting.fetch_sub(1);
    if (!realtime) return nullptr;

    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        const timespec last = next; // this core last ran then
        next.tv_nsec += TickNs;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double lateMs = (Seconds(now) - Seconds(next)) * 1e3;
        if (lateMs > thresholdMs) {
            std::lock_guard<std::mutex> hold(printing);
            std::printf("stall %d %.6f %.1f\n", core, Seconds(last), lateMs);
            std::fflush(stdout);
        }
        if (lateMs > 1.0) next = now; // lateness is not made up with a burst of wake-ups
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    char *end = nullptr;
    if (argc != 2 || (thresholdMs = std::strtod(argv[1], &end), end == argv[1] || *end != '\0') ||
        thresholdMs <= 0.0) {
        std::fputs("usage: foldtone_stall_meter THRESHOLD_MS\n", stderr);
        return 2;
    }
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    std::vector<int> cores;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &allowed)) cores.push_back(core);
    waiting = static_cast<int>(cores.size());
    for (const int core : cores) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, Watch, reinterpret_cast<void *>(long{core})) != 0)
            return 1;
    }
    while (waiting.load() > 0)
        sched_yield();
    {
        std::lock_guard<std::mutex> hold(printing);
        std::puts(privileged ? "ready" : "unprivileged");
        std::fflush(stdout);
    }
    for (;;)
        pause();
}
