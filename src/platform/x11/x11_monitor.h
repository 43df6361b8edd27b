// Where the window opens on an X display: centred on one monitor. SDL centres a
// window on its display, an RandR output or the whole screen, and an X screen can hold
// several monitors side by side on one output (one wide screen split in two, as RandR 1.5
// monitors describe it); centred on the screen the window would then straddle the seam.
#pragma once

struct MonitorArea {
    int x, y, width, height;
};

// The monitor the window goes on: the first of `count` that holds the pointer at (pointerX,
// pointerY), else the primary one (index `primary`, -1 for none), else the first.
// `count` > 0.
const MonitorArea &ChooseMonitor(const MonitorArea *monitors, int count, int primary, int pointerX,
                                 int pointerY);

// The top-left corner of a width x height drawing area centred on `monitor`.
void CentreOn(const MonitorArea &monitor, int width, int height, int &x, int &y);

// When SDL's video runs on X11 and the server describes its monitors (RandR 1.5): sets
// (x, y) to the corner that centres a width x height window on the chosen monitor and
// returns true. Otherwise leaves them and returns false.
bool CentreOnX11Monitor(int width, int height, int &x, int &y);
