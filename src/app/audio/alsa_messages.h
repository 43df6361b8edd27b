// The ALSA library's own diagnostics (failed device probes, mostly), which it writes to
// standard error unless given a handler.
#pragma once

// Sends them into the audio library's log, as warning lines ("WARNING: ALSA: ..."), instead
// of to standard error. Call after the log callback is set. Does nothing without ALSA.
void RouteAlsaMessages();
