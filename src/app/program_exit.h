// How the process ends: with a status, its exit actions run last-registered first, the one
// of them that closes the audio device given a time limit.
#pragma once

// Ends the process with `status`; the exit actions registered so far run, last first.
[[noreturn]] void EndProgram(int status);

// Registers CloseAudioAtExit, the exit action that closes the audio device by calling
// `closeDevice`. The calling thread is the program's thread: the action closes the device
// only when the process ends there, and gives up waiting for it after CloseTimeoutMs.
void RegisterCloseAudioAtExit(void (*closeDevice)());

// How long closing the audio device may hold up the exit before the process leaves without
// it: a sound server that went away can leave the device's thread stuck for good.
inline constexpr long CloseTimeoutMs = 500;
