/*
 * Defines the shared tone state, zeroed before main runs.
 */
#include "state.h"

float SampleBlock[BlockFrames] = {};
float phase = 0.0f;
float tick = 0.0f;
