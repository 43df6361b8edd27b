#include "device_priority.h"

#include "raylib.h"

#include <dbus/dbus.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

namespace {

// Real-time priority asked for: above every ordinary thread, below the sound servers' own
// real-time threads (PipeWire's run at 83 and more, PulseAudio's at 5 or more when it has
// them), and within RealtimeKit's usual limit.
constexpr int WantedPriority = 4;
// Nice level asked for when real-time is refused, RealtimeKit's usual floor.
constexpr int WantedNice = -11;
// RealtimeKit lends real-time only to a process whose RLIMIT_RTTIME is at most its limit
// (200 ms unless configured otherwise): CPU time a real-time thread may use without blocking.
constexpr rlim_t RealtimeBudgetUs = 200000;

std::atomic<int> deviceThread{0};
int raisedThread = 0;

void OnMixed(void *buffer, unsigned int frames) {
    (void)buffer;
    (void)frames;
    thread_local bool seen = false;
    if (seen) return;
    seen = true;
    pthread_setname_np(pthread_self(), "foldtone-audio");
    deviceThread.store(static_cast<int>(gettid()), std::memory_order_release);
}

int RealtimeLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return 0;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, WantedPriority));
}

bool SetRealtime(int tid, int priority) {
    if (priority < 1) return false;
    sched_param param{};
    param.sched_priority = priority;
    // Children would not inherit it (the program starts none; a fork would start ordinary).
    return sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

// One call to RealtimeKit on the system bus; false on any failure or refusal.
bool AskRealtimeKit(const char *method, int tid, int level) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (bus == nullptr) {
        dbus_error_free(&error);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    DBusMessage *call = dbus_message_new_method_call("org.freedesktop.RealtimeKit1",
                                                     "/org/freedesktop/RealtimeKit1",
                                                     "org.freedesktop.RealtimeKit1", method);
    bool granted = false;
    if (call != nullptr) {
        const dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
        const dbus_uint32_t priority = static_cast<dbus_uint32_t>(level);
        const dbus_int32_t nice = level;
        const bool added =
            level > 0 ? dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32,
                                                 &priority, DBUS_TYPE_INVALID)
                      : dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_INT32,
                                                 &nice, DBUS_TYPE_INVALID);
        if (added) {
            DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, call, 2000, &error);
            if (reply != nullptr) {
                granted = true;
                dbus_message_unref(reply);
            }
        }
        dbus_message_unref(call);
    }
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return granted;
}

// One log line saying what the thread got.
void Report(const char *what, int level, const char *how) {
    TraceLog(LOG_INFO, "AUDIO: Device thread: %s %d%s", what, level, how);
}

// Real-time at once where this process may set it itself.
bool RaiseThread(int tid) {
    for (const int priority : {WantedPriority, RealtimeLimit()}) {
        if (SetRealtime(tid, priority)) {
            Report("real-time round-robin, priority", priority, "");
            return true;
        }
    }
    return false;
}

// Otherwise real-time from RealtimeKit, else a raised nice level (allowed by RLIMIT_NICE,
// or from RealtimeKit).
void AskRealtimeKitFor(int tid) {
    rlimit budget{};
    if (getrlimit(RLIMIT_RTTIME, &budget) == 0 &&
        (budget.rlim_max == RLIM_INFINITY || budget.rlim_max > RealtimeBudgetUs)) {
        budget.rlim_cur = budget.rlim_max = RealtimeBudgetUs;
        setrlimit(RLIMIT_RTTIME, &budget);
    }
    if (AskRealtimeKit("MakeThreadRealtime", tid, WantedPriority))
        Report("real-time round-robin, priority", WantedPriority, " (from RealtimeKit)");
    else if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), WantedNice) == 0)
        Report("nice", WantedNice, "");
    else if (AskRealtimeKit("MakeThreadHighPriority", tid, WantedNice))
        Report("nice", WantedNice, " (from RealtimeKit)");
    else {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (errno == 0) Report("ordinary scheduling, nice", nice, ""); // else: the thread ended
    }
}

} // namespace

void WatchDeviceThread() {
    AttachAudioMixedProcessor(OnMixed);
}

void ForgetDeviceThread() {
    deviceThread.store(0, std::memory_order_release);
    raisedThread = 0;
}

void RaiseNewDeviceThread() {
    const int tid = deviceThread.load(std::memory_order_acquire);
    if (tid == 0 || tid == raisedThread) return;
    raisedThread = tid;
    if (RaiseThread(tid)) return;
    std::thread([tid] {
        pthread_setname_np(pthread_self(), "foldtone-rtkit");
        AskRealtimeKitFor(tid);
    }).detach();
}
