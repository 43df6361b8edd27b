// The waveform view: each refilled block drawn as a trace across the window.
#pragma once

// Draws every second sample of SampleBlock as a vertical segment per column, presents the
// frame, clears the back buffer for the next one and advances tick.
void DrawWaveform();
