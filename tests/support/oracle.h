// Reference tone generator: the algorithm written out one operation at a time, recomputing
// everything on every pass, with its own constants. Tests hold the production generator to
// it bit for bit; the benchmark measures how much the production one saves; the oracle tool
// writes its blocks for the end-to-end capture checks.
#pragma once

// How the partial sum adds each weighted partial: multiply then add, each rounded (the
// algorithm), or as one fused multiply-add (what contraction would do, kept to show that the
// tests can tell the two apart).
enum class Accumulation { Separate, Fused };

double ReferenceDegreeSine(double degrees);
double ReferenceSineRadians(double radians);

// One sample's phase advance: step, then at most one wrap.
float ReferenceAdvancePhase(float phase, unsigned sampleRate);

// Partial sum of `frequency` at `phase` for block counter `tick`. When `partials` is given it
// receives the number of partials summed.
float ReferencePartialSum(float frequency, float phase, float tick,
                          Accumulation accumulation = Accumulation::Separate,
                          int *partials = nullptr);

// Number of partials a sample sums at `tick` (the same for every phase).
int ReferencePartialCount(float frequency, float tick);

// Writes `frames` samples for a pointer fixed at (mouseX, mouseY) in a width x height window,
// advancing `phase`. When `folded` is given, folded[k] tells whether sample k was folded.
void ReferenceGenerateBlock(float *block, int frames, float &phase, float tick, unsigned sampleRate,
                            int mouseX, int mouseY, int width, int height, bool *folded = nullptr);
