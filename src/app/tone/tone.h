// The additive tone: sine partials over 107.66 Hz whose bandwidth and spacing drift with the
// block counter, scaled by the pointer's height and folded by its horizontal position.
// Pure arithmetic over explicit inputs, so tests and benchmarks can drive it without a
// window or an audio device.
#pragma once

// Where the generator reads the pointer and the window size. Queried once per sample,
// after the partial sum, in field order.
struct PointerSource {
    int (*mouseY)();
    int (*clientHeight)();
    int (*mouseX)();
    int (*clientWidth)();
};

// Writes `frames` samples into `block`, advancing `phase` once per sample.
void GenerateBlock(float *block, int frames, float &phase, float tick, unsigned sampleRate,
                   const PointerSource &pointer);

// Partials taken again with the C library's sine since the program started (see tiles.h).
unsigned long long ToneFallbacks();
