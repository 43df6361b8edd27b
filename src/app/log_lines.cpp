#include "log_lines.h"

#include "program_exit.h"

#include "raylib.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Guarded by standard output's own lock (flockfile), which also keeps each line whole
// among the other writers of the stream.
struct LogLines {
    bool holding = false; // lines are kept back
    std::string held;     // the lines kept back, each ending in a line feed
};
LogLines logLines;

const char *LevelPrefix(int level) {
    switch (level) {
    case LOG_TRACE:
        return "TRACE: ";
    case LOG_DEBUG:
        return "DEBUG: ";
    case LOG_INFO:
        return "INFO: ";
    case LOG_WARNING:
        return "WARNING: ";
    case LOG_ERROR:
        return "ERROR: ";
    case LOG_FATAL:
        return "FATAL: ";
    default:
        return "";
    }
}

// Keeps one formatted line back, cut at 1023 bytes.
void HoldLine(const char *prefix, const char *format, va_list args) {
    char text[1024];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0) return;
    logLines.held += prefix;
    logLines.held.append(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
    logLines.held += '\n';
}

} // namespace

void WriteLine(const char *text) {
    std::fputs(text, stdout);
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
}

void LogLine(int level, const char *text, va_list args) {
    flockfile(stdout);
    if (logLines.holding) {
        HoldLine(LevelPrefix(level), text, args);
    } else {
        std::fputs(LevelPrefix(level), stdout);
        std::vprintf(text, args);
        std::fputc('\n', stdout);
    }
    funlockfile(stdout);
    if (level >= LOG_ERROR) {
        ReleaseLogLines(true);
        std::fflush(stdout);
        EndProgram(1);
    }
}

void HoldLogLines() {
    flockfile(stdout);
    logLines.holding = true;
    funlockfile(stdout);
}

void ReleaseLogLines(bool keep) {
    flockfile(stdout);
    logLines.holding = false;
    if (keep) std::fputs(logLines.held.c_str(), stdout);
    logLines.held.clear();
    funlockfile(stdout);
}
