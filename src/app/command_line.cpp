#include "command_line.h"

#include "version.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int UsageError = 2;

constexpr const char *Usage =
    "Usage: foldtone [OPTION]\n"
    "Play an additive tone on the default audio output and draw each block of it in a\n"
    "window.\n"
    "\n"
    "Move the pointer over the window: down to make the tone louder (it is silent at the\n"
    "top edge), right to fold it through a sine (nothing is folded at the left edge).\n"
    "Press Escape to quit; the window's close button does not end the program.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "Environment:\n"
    "  DISPLAY, WAYLAND_DISPLAY  the X display, else the Wayland compositor, to open\n"
    "                            the window on\n"
    "  FOLDTONE_TONE_PATH        scalar, sse2 or avx2: force a path of the tone generator\n"
    "\n"
    "Exit status:\n"
    "  0    Escape was pressed, or --help or --version answered\n"
    "  1    no window could be opened, the display was lost, the audio library\n"
    "       reported an error, or standard output could not be written\n"
    "  2    an unknown option or an unexpected argument\n"
    "  255  no audio output device could be opened (No Audio)\n"
    "\n"
    "The audio library's log lines (INFO: ...) on standard output are normal.\n"
    "See foldtone(1) for more.\n";

constexpr const char *Version = "foldtone " FOLDTONE_VERSION "\n";

// Prints an answer and ends with status 0, or with 1 when standard output cannot take it
// (a closed pipe, a full disk), so that a failed write is not mistaken for success.
[[noreturn]] void Answer(const char *text) {
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "foldtone: cannot write to standard output: %s\n",
                     std::strerror(errno));
        std::exit(1);
    }
    std::exit(0);
}

// Characters of a refused argument quoted back: enough to recognise it, short enough for a
// line (an argument can be as long as the system allows, megabytes).
constexpr int QuotedCharacters = 80;

// Bytes of `argument` that hold its first QuotedCharacters characters of UTF-8: a cut comes
// before a lead byte, never inside a character.
std::size_t QuotedLength(const char *argument) {
    std::size_t end = 0;
    int characters = 0;
    for (; argument[end] != '\0'; ++end) {
        const bool continuation = (static_cast<unsigned char>(argument[end]) & 0xC0) == 0x80;
        if (!continuation && characters++ == QuotedCharacters) break;
    }
    return end;
}

[[noreturn]] void Refuse(const char *what, const char *argument) {
    const std::size_t quoted = QuotedLength(argument);
    std::fprintf(stderr, "foldtone: %s '%.*s%s'; try 'foldtone --help'\n", what,
                 static_cast<int>(quoted), argument, argument[quoted] != '\0' ? "…" : "");
    std::exit(UsageError);
}

} // namespace

void HandleCommandLine(int argc, char **argv) {
    // Left to right, as getopt does: the first option answers, the first error refuses.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!optionsEnded && std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded &&
                   (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            Answer(Usage);
        } else if (!optionsEnded &&
                   (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0)) {
            Answer(Version);
        } else if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
            Refuse("unknown option", arg);
        } else {
            Refuse("unexpected argument", arg);
        }
    }
}
