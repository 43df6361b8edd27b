// The input method's compose table, which this program has no use for: it reads keys, never
// text.
#pragma once

// Points XCOMPOSEFILE at a table with no sequences, so that SDL's input method (libX11's on
// X11, xkbcommon's on Wayland) does not parse the locale's whole table while the video
// starts: half a megabyte, about 12 ms of processor time before the window can open. Call
// before SDL's video starts. Where no table can be made the variable is left as it is.
void LeaveComposeTableEmpty();
