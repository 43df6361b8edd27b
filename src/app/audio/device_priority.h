// Raised scheduling for the audio device's thread, which the sound server waits on: real-time
// round-robin where the system allows it (RLIMIT_RTPRIO or the privilege to), else through
// the desktop's RealtimeKit service, else a raised nice level by either way; where none is
// allowed the thread keeps its ordinary scheduling. One INFO log line says what it got.
#pragma once

// Called from the refill loop: raises a device thread not yet raised (a reopened device has
// a new one; see device_thread.h). The system call is made at once; requests to RealtimeKit
// run on a short-lived thread of their own, so the loop never waits on the bus.
void RaiseNewDeviceThread();
