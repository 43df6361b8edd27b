// How the program reports and ends: its own lines and the audio library's log lines on
// standard output, and the exit action that closes the audio device.
#pragma once

#include <cstdarg>

// First thing at start-up: opens any of descriptors 0-2 that is closed on /dev/null, so no
// file or connection opened later takes its number, and ignores SIGPIPE, so a line that
// cannot be written (a pipe without a reader, a full disk) is dropped instead of ending the
// program.
void GuardStandardStreams();

// Ends the process with `status`; the exit actions registered so far run, last first.
[[noreturn]] void EndProgram(int status);

// Writes a line of the program's own, CR LF ended, and flushes standard output.
void WriteLine(const char *text);

// The audio library's log callback: "LEVEL: message" and a line feed on standard output, in
// the same buffered stream as the program's lines. An error or fatal line ends the process
// with status 1, from whichever thread reported it.
void LogLine(int level, const char *text, va_list args);

// Sends the ALSA library's own diagnostics (failed device probes, mostly) into the same log
// stream, as warning lines, instead of to standard error. Does nothing without ALSA.
void RouteAlsaMessages();

// Registers the exit action that closes the audio device with `closeDevice`. The calling
// thread is the program's thread: the action closes the device only when the process ends
// there, and gives up waiting for it after a short while.
void RegisterAudioClose(void (*closeDevice)());

// While held, log lines (the audio library's and ALSA's) are kept back instead of written;
// ReleaseLogLines writes them (keep) or drops them. An error line releases and keeps them
// before it ends the process.
void HoldLogLines();
void ReleaseLogLines(bool keep);
