// The program's lines and the audio library's log lines, in the one buffered standard
// output they share, each line whole whichever thread writes it.
#pragma once

#include <cstdarg>

// Writes a line of the program's own, CR LF ended, and flushes standard output.
void WriteLine(const char *text);

// The audio library's log callback: "LEVEL: message" and a line feed on standard output, in
// the same buffered stream as the program's lines. An error or fatal line ends the process
// with status 1, from whichever thread reported it.
void LogLine(int level, const char *text, va_list args);

// While held, log lines are kept back instead of written; ReleaseLogLines writes them
// (keep) or drops them. An error line releases and keeps them before it ends the process.
void HoldLogLines();
void ReleaseLogLines(bool keep);
