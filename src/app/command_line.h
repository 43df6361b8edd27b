// The command line. The program takes no options of its own beyond the usual two: --help
// and --version answer on standard output and end the process before the window or the
// audio device is opened, so they work without a display or a sound server. Any other
// argument is a usage error (status 2), also before anything is opened.
#pragma once

// Returns when the program is to run as usual (no arguments); otherwise ends the process.
void HandleCommandLine(int argc, char **argv);
