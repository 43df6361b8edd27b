"""Machinery for the end-to-end tests: the real program against private servers it starts
itself, each a context manager that stops what it started when it is left, so a test that
enters them through unittest's enterContext / enterClassContext / enterModuleContext leaves
nothing running, however it ends.

  procs       process utilities: the scrubbed base environment, children tied to this
              process, polling, the started-on-entry base class
  program     the program under test: its known output, its environment, its runner
  choice      the kind of a server a run uses, named by an environment variable
  display     the Display shape and the choice of one per run (FOLDTONE_E2E_DISPLAY);
              xvfb, sway, weston, mutter, kwin, cage: one module per display (nested and
              picture: what the compositors on an Xvfb of their own and those found in
              pictures share; wire: a Wayland client of the tests' own, under wlr_input,
              sway's virtual pointer and keyboard, and wlr_screencopy, its output's pixels;
              screencast and display_config: mutter's remote desktop, screen cast and
              monitor scale)
  sound       the SoundServer shape and the choice of one per run (FOLDTONE_E2E_SOUND);
              pulseaudio, pipewire: one module per sound server
  recorder    the sink's monitor recorded to a file
  events      the sound server's event stream
  stalls      the stall meter: stretches in which nothing ran on a core

`python3 -m harness [WIDTHxHEIGHT] [-- COMMAND ...]` (from tests/e2e) starts a display and
a sound server of the chosen kinds, runs COMMAND (default: $SHELL) under them, and stops
both (scripts/test-servers.sh).
"""

import sys

try:
    import Xlib  # noqa: F401
except ImportError:
    # Debian's python3-xlib, where the interpreter running the tests is not Debian's own (a
    # pyenv or virtual environment first on the PATH): pure Python, it works from any 3.x.
    sys.path.append("/usr/lib/python3/dist-packages")
