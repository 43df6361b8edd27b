// Opening the audio device, with a word when it keeps the user waiting.
#pragma once

// How long opening the device may take before the waiting line is written.
inline constexpr int WaitWordMs = 2000;

// The line, written once (CR LF ended, on standard output) while the device is not open yet.
inline constexpr const char *WaitWord =
    "foldtone: the sound server does not answer yet; waiting for it";

// Calls InitAudioDevice. The library waits there, saying nothing, for a sound server that
// takes the connection but does not answer it: a hung PulseAudio daemon, or pipewire-pulse
// without a session manager, which never confirms the playback stream; libpulse gives up
// after 30 s. When the call has not returned within WaitWordMs, WaitWord says so.
void InitAudioDeviceSayingWait();
