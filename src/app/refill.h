// The refill step: when the audio stream has a free sub-buffer, the next block is computed,
// handed to the stream and drawn.
#pragma once

#include "raylib.h"

extern AudioStream stream; // the one stream, created at start-up

// Fills SampleBlock with the next block of the tone, reading the pointer sample by sample.
void FillBlock();

// Refills and draws one block if the stream has a free sub-buffer; returns whether it did.
// Never waits: with no free sub-buffer it returns at once and draws nothing.
bool RefillStep();
