/*
 * Scalar help for the vector sums: spare lanes get phase zero, and undecided lanes repeat one step
 * from the sum before it.
 */
#include "tone_vector.h"
#include "tone_path.h"

void PadPhases(const float *phases, int frames, float *lanePhases) {
    for (int j = 0; j < TileFrames; ++j)
        lanePhases[j] = j < frames ? phases[j] : 0.0f;
}

int RedoLanes(unsigned lanes, const double *before, float *after, float harmonic, double weight,
              const float *phases, int count) {
    int redone = 0;
    for (int j = 0; j < count; ++j) {
        if ((lanes & (1u << j)) == 0) continue;
        // The cast loses nothing, since before[j] holds a float's value.
        after[j] = AddPartial(static_cast<float>(before[j]), harmonic, weight, phases[j]);
        ++redone;
    }
    return redone;
}
