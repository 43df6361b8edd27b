// A thread's scheduling as this process may set it itself, within its resource limits.
#pragma once

// Real-time round-robin at `wanted`, else at the most RLIMIT_RTPRIO allows; the priority
// set, or 0 when neither may be set. SCHED_RESET_ON_FORK: a child would start ordinary.
int SetRealtimeWithin(int tid, int wanted);

// Nice level `nice` for thread `tid`, as RLIMIT_NICE (or the privilege to) allows.
bool SetNice(int tid, int nice);

// Thread `tid`'s nice level; false when the thread has ended.
bool CurrentNice(int tid, int &nice);

// Lowers this process's RLIMIT_RTTIME (CPU time a real-time thread may use without
// blocking) to at most `budgetUs`, as RealtimeKit requires of whom it lends real-time to.
void LimitRealtimeBudget(long budgetUs);
