// A client of the desktop's RealtimeKit service on the system bus, which lends real-time
// scheduling or a raised nice level to a thread of a process that may not set them itself.
// Each call opens a private connection, waits up to 2 s for the answer and closes it again.
#pragma once

// Real-time round-robin at `priority` for thread `tid`; false on any failure or refusal.
bool RealtimeKitMakeRealtime(int tid, int priority);

// Nice level `nice` for thread `tid`; false on any failure or refusal.
bool RealtimeKitRaiseNice(int tid, int nice);
