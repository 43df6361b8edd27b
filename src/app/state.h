// Module-level state shared by the refill loop, the tone generator and the waveform view.
// Created once at start-up and kept for the whole run.
#pragma once

inline constexpr int BlockFrames = 2048;

extern float SampleBlock[BlockFrames]; // the block being refilled, +0.0 at start
extern float phase;                    // oscillator phase in radians, 0 at start
extern float tick;                     // blocks drawn so far, 0 at start
