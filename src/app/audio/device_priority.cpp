#include "device_priority.h"

#include "device_thread.h"
#include "realtimekit.h"
#include "thread_scheduling.h"

#include "raylib.h"

#include <pthread.h>

#include <thread>

namespace {

// Real-time priority asked for: above every ordinary thread, below the sound servers' own
// real-time threads (PipeWire's run at 83 and more, PulseAudio's at 5 or more when it has
// them), and within RealtimeKit's usual limit.
constexpr int WantedPriority = 4;
// Nice level asked for when real-time is refused, RealtimeKit's usual floor.
constexpr int WantedNice = -11;
// RealtimeKit lends real-time only to a process whose RLIMIT_RTTIME is at most its limit
// (200 ms unless configured otherwise).
constexpr long RealtimeBudgetUs = 200000;

// One log line saying what the thread got.
void Report(const char *what, int level, const char *how) {
    TraceLog(LOG_INFO, "AUDIO: Device thread: %s %d%s", what, level, how);
}

// When the process may not set real-time itself: real-time from RealtimeKit, else a raised
// nice level (allowed by RLIMIT_NICE, or from RealtimeKit), else the line says what it has.
void AskRealtimeKitFor(int tid) {
    LimitRealtimeBudget(RealtimeBudgetUs);
    int nice = 0;
    if (RealtimeKitMakeRealtime(tid, WantedPriority))
        Report("real-time round-robin, priority", WantedPriority, " (from RealtimeKit)");
    else if (SetNice(tid, WantedNice))
        Report("nice", WantedNice, "");
    else if (RealtimeKitRaiseNice(tid, WantedNice))
        Report("nice", WantedNice, " (from RealtimeKit)");
    else if (CurrentNice(tid, nice))
        Report("ordinary scheduling, nice", nice, ""); // else: the thread ended
}

} // namespace

void RaiseNewDeviceThread() {
    const int tid = TakeNewDeviceThread();
    if (tid == 0) return;
    if (const int priority = SetRealtimeWithin(tid, WantedPriority); priority > 0) {
        Report("real-time round-robin, priority", priority, "");
        return;
    }
    std::thread([tid] {
        pthread_setname_np(pthread_self(), "foldtone-rtkit");
        AskRealtimeKitFor(tid);
    }).detach();
}
