// The standard streams as the program finds them at start-up.
#pragma once

// First thing at start-up: opens any of descriptors 0-2 that is closed on /dev/null, so no
// file or connection opened later takes its number, and ignores SIGPIPE, so a line that
// cannot be written (a pipe without a reader, a full disk) is dropped instead of ending the
// program.
void GuardStandardStreams();
