// The program's module-level state: the block being refilled, written by the refill step
// (through the tone generator, which takes them as explicit inputs) and read by the waveform
// view, and the oscillator phase and block counter carried from one block to the next.
// Created once at start-up and kept for the whole run.
#pragma once

#include "constants.h"

extern float SampleBlock[BlockFrames]; // the block being refilled, +0.0 at start
extern float phase;                    // oscillator phase in radians, 0 at start
extern float tick;                     // blocks drawn so far, 0 at start
