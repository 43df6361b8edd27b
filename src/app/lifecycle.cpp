#include "lifecycle.h"

#include "raylib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace {

// How long closing the audio device may hold up the exit before the process leaves without
// it: a sound server that went away can leave the device's thread stuck for good.
constexpr long CloseTimeoutMs = 500;

int exitStatus = 0;
std::thread::id programThread;
void (*closeAudioDevice)() = nullptr;
sem_t deviceClosed;

// Exit action. When the device's own thread ends the process, closing would wait for that
// very thread to end, so the device is left to the system then.
void CloseAudio() {
    if (std::this_thread::get_id() != programThread) return;
    sem_init(&deviceClosed, 0, 0);
    std::thread([] {
        closeAudioDevice();
        sem_post(&deviceClosed);
    }).detach();
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += CloseTimeoutMs * 1000000L;
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    while (sem_timedwait(&deviceClosed, &deadline) != 0) {
        if (errno == EINTR) continue;
        // Not closed in time: leave without it, with the status and the output intact.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(exitStatus);
    }
}

// Log lines held back (see HoldLogLines). The lock also keeps each line whole.
std::mutex logLock;
bool holding = false;
std::string heldLines;

// One log line, whichever thread logs.
void PutLogLine(const char *prefix, const char *format, va_list args) {
    const std::lock_guard<std::mutex> lock(logLock);
    if (holding) {
        char text[1024];
        const int n = std::vsnprintf(text, sizeof text, format, args);
        if (n >= 0) {
            heldLines += prefix;
            heldLines.append(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
            heldLines += '\n';
        }
    } else {
        flockfile(stdout);
        std::fputs(prefix, stdout);
        std::vprintf(format, args);
        std::fputc('\n', stdout);
        funlockfile(stdout);
    }
}

void PutLogLineF(const char *prefix, const char *format, ...) {
    va_list args;
    va_start(args, format);
    PutLogLine(prefix, format, args);
    va_end(args);
}

// ALSA's error handler: where it was raised, an error code, and a printf-style message.
void AlsaMessage(const char *file, int line, const char *function, int err, const char *format,
                 ...) {
    (void)file;
    (void)line;
    (void)function;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (err != 0)
        PutLogLineF("WARNING: ", "ALSA: %s: %s", text, std::strerror(err < 0 ? -err : err));
    else
        PutLogLineF("WARNING: ", "ALSA: %s", text);
}

} // namespace

void GuardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is taken, which is this one.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void HoldLogLines() {
    const std::lock_guard<std::mutex> lock(logLock);
    holding = true;
}

void ReleaseLogLines(bool keep) {
    const std::lock_guard<std::mutex> lock(logLock);
    holding = false;
    if (keep) std::fputs(heldLines.c_str(), stdout);
    heldLines.clear();
}

void RouteAlsaMessages() {
    // The audio library loads ALSA itself when it tries it; loading it first, and keeping
    // it loaded, lets the handler be in place by then.
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
    auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler != nullptr) setHandler(AlsaMessage);
}

void EndProgram(int status) {
    exitStatus = status;
    std::exit(status);
}

void WriteLine(const char *text) {
    std::fputs(text, stdout);
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
}

void LogLine(int level, const char *text, va_list args) {
    const char *prefix = "";
    switch (level) {
    case LOG_TRACE:
        prefix = "TRACE: ";
        break;
    case LOG_DEBUG:
        prefix = "DEBUG: ";
        break;
    case LOG_INFO:
        prefix = "INFO: ";
        break;
    case LOG_WARNING:
        prefix = "WARNING: ";
        break;
    case LOG_ERROR:
        prefix = "ERROR: ";
        break;
    case LOG_FATAL:
        prefix = "FATAL: ";
        break;
    default:
        break;
    }
    PutLogLine(prefix, text, args);
    if (level >= LOG_ERROR) {
        ReleaseLogLines(true);
        std::fflush(stdout);
        EndProgram(1);
    }
}

void RegisterAudioClose(void (*closeDevice)()) {
    programThread = std::this_thread::get_id();
    closeAudioDevice = closeDevice;
    std::atexit(CloseAudio);
}
