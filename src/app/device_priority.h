// Raised scheduling for the audio device's thread, which the sound server waits on: real-time
// round-robin where the system allows it (RLIMIT_RTPRIO or the privilege to), else through
// the desktop's RealtimeKit service, else a raised nice level by either way; where none is
// allowed the thread keeps its ordinary scheduling. One INFO log line says what it got.
#pragma once

// Names the device's thread and learns its id from inside the device's callback. Call once,
// with the device open; the processor stays attached across reopened devices.
void WatchDeviceThread();

// Called from the refill loop: raises a device thread not yet raised (a reopened device has
// a new one). The system call is made at once; a request to RealtimeKit runs on a short-lived
// thread of its own, so the loop never waits on the bus.
void RaiseNewDeviceThread();

// After the device is closed: its thread has ended and is not to be raised.
void ForgetDeviceThread();
