// The refill step: when the audio stream has a free sub-buffer, the next block is computed,
// handed to the stream and drawn.
#pragma once

#include "raylib.h"

extern AudioStream stream; // the one stream, created at start-up

// Fills SampleBlock with the next block of the tone, reading the pointer sample by sample.
void FillBlock();

// Pauses the playing stream until the next two refills have put a block in each of its
// sub-buffers; a paused stream keeps what is written to it. So the device takes nothing
// before both blocks are in, even when the first present is slow (the drawing path's
// set-up, a busy display): the sound starts that much later, instead of silence after the
// first block and a third block due one block after a late second.
void HoldStreamUntilFull();

// Refills and draws one block if the stream has a free sub-buffer; returns whether it did.
// Never waits: with no free sub-buffer it returns at once and draws nothing.
bool RefillStep();
