#!/usr/bin/env python3
"""Checks that the program defines no function of the window system's libraries.

    check_window_functions.py PROGRAM [STATIC-LIBRARY...]

A STATIC-LIBRARY is one of those libraries that the program is linked with on purpose (SDL3
built statically where no libsdl3 is packaged): its own functions are the library itself.

Every call the window layer makes to SDL, Xlib, Wayland, libdecor, EGL or GL must reach the
library itself. A function of theirs defined in the program (brought in by a static
library, as a raylib built with a window platform of its own brings SDL_EventState over
SDL 3) takes the program's calls instead, and the window layer silently misses what the
real one does.
"""
import re
import subprocess
import sys

# The libraries' function names: SDL, GLFW, Xlib and its extensions, XCB, Wayland, libdecor,
# xkbcommon, EGL, GL.
WINDOW_FUNCTION = re.compile(r"^(SDL_|_?glfw|_?X[A-Z]|xcb_|wl_|libdecor_|xkb_|egl[A-Z]|gl[A-Z])")
# The one the program takes over on purpose (src/platform/libdecor_guard.h).
TAKEN_OVER = {"wl_display_dispatch_pending"}


def defined_functions(path):
    out = subprocess.run(["nm", "--defined-only", "-P", path], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[1] in "TtWwi":
            yield fields[0]


def main(path, libraries):
    functions = list(defined_functions(path))
    own = set(TAKEN_OVER)
    for library in libraries:
        own.update(defined_functions(library))
    found = sorted(name for name in functions if WINDOW_FUNCTION.match(name) and name not in own)
    for name in found:
        print(f"{path} defines {name}")
    print(f"checked {len(functions)} functions of {path}: {len(found)} of the window libraries'")
    return 1 if found or not functions else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
