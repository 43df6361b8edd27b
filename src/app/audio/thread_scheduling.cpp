/*
 * Wraps Linux scheduling and resource-limit calls, reporting failure as false or 0, or not at all
 * for the budget.
 */
#include "thread_scheduling.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

namespace {

bool SetRealtime(int tid, int priority) {
    if (priority < 1) return false;
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

int RealtimeLimit(int wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return 0;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(wanted)));
}

} // namespace

int SetRealtimeWithin(int tid, int wanted) {
    // With 4 wanted and a limit of 2, 4 is tried first, as privilege can override the limit, then
    // 2.
    for (const int priority : {wanted, RealtimeLimit(wanted)})
        if (SetRealtime(tid, priority)) return priority;
    return 0;
}

bool SetNice(int tid, int nice) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

bool CurrentNice(int tid, int &nice) {
    // -1 is both a valid nice level and the error return, so errno, cleared first, tells them
    // apart.
    errno = 0;
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno == 0;
}

void LimitRealtimeBudget(long budgetUs) {
    const rlim_t budget = static_cast<rlim_t>(budgetUs);
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return;
    // A hard limit already this low bounds the soft one too, so both stay as they are.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= budget) return;
    limit.rlim_cur = limit.rlim_max = budget;
    setrlimit(RLIMIT_RTTIME, &limit);
}
