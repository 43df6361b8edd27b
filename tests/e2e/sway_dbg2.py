import contextlib, os, sys, time
from collections import Counter
from harness.display import display
from harness.program import started_program
from harness.sound import sound_server
from harness.picture import find_flat_trace, split_ppm
from harness.wlr_screencopy import output_pixels
for name in sys.argv[1:]:
  with contextlib.ExitStack() as stack:
    screen = stack.enter_context(display(name=name))
    sound = stack.enter_context(sound_server())
    screen.move_pointer(*screen.rest)
    program, window = started_program(stack.enter_context, screen, sound)
    time.sleep(1)
    full = output_pixels(screen.socket)
    (w, h), raw = split_ppm(full)
    print(name, "area units", screen._area(window), "origin px", screen.window_origin(window), "size", screen._window_pixels(window), "image", (w, h), "flat trace at", find_flat_trace(full))
    print(" colours", Counter(raw[i] for i in range(0, len(raw), 3)).most_common(6))
    ox, oy = screen.window_origin(window)
    for r in range(oy-1, oy+3):
        print(" r", r, [raw[(r*w + c)*3] for c in range(ox-2, ox+4)])
