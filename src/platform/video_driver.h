// Which of SDL's video drivers the window goes on: only those that put a window on a desktop
// the user can see and type into. SDL alone would fall back to an invisible offscreen window
// when no display is reachable.
#pragma once

// Starts SDL's video on the X display or the Wayland one (see the rule in the .cpp); the
// SDL_VIDEODRIVER environment variable still chooses one by hand. False with SDL's error
// set to why no desktop display could be used.
bool InitDesktopVideo();

// Whether the video started on a Wayland display that tells windows their scale in 120ths
// (it announced wp_fractional_scale_manager_v1 to the probe); false on X11 and before.
bool WaylandScalesIn120ths();
