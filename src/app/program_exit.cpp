#include "program_exit.h"

#include <semaphore.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

struct ProgramExit {
    int status = 0;                  // what EndProgram was given
    std::thread::id programThread;   // the thread that registered the exit action
    void (*closeDevice)() = nullptr; // closes the audio device; may never return
    sem_t deviceClosed;              // posted once closeDevice has returned
};
ProgramExit programExit;

// The time limit for the close, as sem_timedwait takes it.
timespec CloseDeadline() {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += CloseTimeoutMs * 1000000L;
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    return deadline;
}

// The exit action. When the device's own thread ends the process, closing would wait for
// that very thread to end, so the device is left to the system then. Otherwise the device
// is closed on a thread of its own, which is given up on after CloseTimeoutMs.
void CloseAudioAtExit() {
    if (std::this_thread::get_id() != programExit.programThread) return;
    sem_init(&programExit.deviceClosed, 0, 0);
    std::thread([] {
        programExit.closeDevice();
        sem_post(&programExit.deviceClosed);
    }).detach();
    const timespec deadline = CloseDeadline();
    while (sem_timedwait(&programExit.deviceClosed, &deadline) != 0) {
        if (errno == EINTR) continue;
        // Not closed in time: leave without it, with the status and the output intact.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(programExit.status);
    }
}

} // namespace

void EndProgram(int status) {
    programExit.status = status;
    std::exit(status);
}

void RegisterCloseAudioAtExit(void (*closeDevice)()) {
    programExit.programThread = std::this_thread::get_id();
    programExit.closeDevice = closeDevice;
    std::atexit(CloseAudioAtExit);
}
