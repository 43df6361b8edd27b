// The audio device and the program's one stream on it: opened at start-up, and opened again
// when the device stops by itself (its sound server went away) and a server answers again.
#pragma once

// Loads the mono float stream on the open device, sets its volumes and plays it, held
// silent until the refill loop has written its first two blocks (see refill.h).
void StartStream();

// The close that the exit action CloseAudioAtExit runs (see program_exit.h): raylib's
// CloseAudioDevice, if the device is open (it is not while a lost device waits for its
// server to come back).
void CloseDeviceIfOpen();

// Called once per pass of the refill loop. When the device has stopped by itself, closes it
// and then tries to open it again, at most once per RetryIntervalMs, with the stream
// continuing from the next block. Log lines of a failed try are dropped. Does nothing with
// a raylib that cannot tell a lost device (see docs/audio.md). A new device thread gets raised
// scheduling (see device_priority.h).
void TendAudioDevice();

inline constexpr int RetryIntervalMs = 250;
