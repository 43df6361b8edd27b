// Finding the audio device's thread: the library starts it with the device and says nothing
// of it, so a processor attached to the mixer learns its id from inside.
#pragma once

// Names the device's thread "foldtone-audio" and learns its id the first time it mixes.
// Call once, with the device open; the processor stays attached across reopened devices.
void WatchDeviceThread();

// The device thread's id when it has not been handed out yet, else 0 (not known yet, or
// handed out already): each device thread is handed out once.
int TakeNewDeviceThread();

// After the device is closed: its thread has ended and is not to be handed out.
void ForgetDeviceThread();
