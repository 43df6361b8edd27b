// The vector kernels' algorithm, written once: a tile of samples in groups of T::Lanes, one
// chain of sums per group, each partial's sine by the kernel's own sine (tile_sine.h) and the
// step decided by the rounding test (rounding.h), or redone with the C library's sine. The
// groups go through the partials T::GroupsAtOnce at a time: each partial's sines are taken for
// all of them together, and the test decides for all of them with one branch, so that the long
// chains of dependent operations of the groups overlap.
//
// T, a kernel's instruction-set traits, is a struct in an anonymous namespace of that
// kernel's file, so every function here is instantiated with internal linkage in each file
// compiled for its instruction set, and the linker cannot hand one kernel's code to another.
// T provides: Lanes; GroupsAtOnce (a divisor of the tile's groups) and SineWidth (how many
// vectors the own sine steps through together, tile_sine.h), as its registers allow; Doubles (Lanes
// doubles) and Floats (a vector holding at least Lanes floats); Set, Load, Store; Add, Sub, Mul,
// MulAdd (a x b + c, fused where FusedMulAdd), Xor; LowBitToSign (bit 0 of each lane moved to its
// sign bit); Arguments(harmonic, phases), the lanes' double(float(harmonic x phase)) to degrees and
// back as PartialArgument forms it; ToFloats, FromFloats, LoadFloats, StoreFloats (4 floats);
// SameFloats (a lane mask, set where both hold the same float bit for bit), AndFloats, MaskBits
// (bit j from lane j of a mask).
#pragma once

#include "kernel.h"
#include "partials.h"
#include "rounding.h"
#include "tile_sine.h"

static_assert(TileFrames <= 32, "a tile's lanes are the bits of one unsigned");

// sines[i] = the kernel's own sine of radians[i], for tests.
template <typename T> void TileSines(const double *radians, int count, double *sines) {
    alignas(32) double lanes[T::Lanes];
    for (int i = 0; i < count; i += T::Lanes) {
        for (int j = 0; j < T::Lanes; ++j)
            lanes[j] = i + j < count ? radians[i + j] : 0.0;
        typename T::Doubles in[1] = {T::Load(lanes)}, out[1];
        TileSine<T>(in, out);
        T::Store(lanes, out[0]);
        for (int j = 0; j < T::Lanes && i + j < count; ++j)
            sines[i + j] = lanes[j];
    }
}

// The lanes set in `undecided` take the step again with the C library's sine, from their sums
// in `sum`, into `next`. Returns how many it redid.
template <typename T>
int Redo(unsigned undecided, typename T::Doubles sum, typename T::Floats &next, float harmonic,
         double weight, const float *phases) {
    alignas(32) double before[T::Lanes];
    alignas(16) float after[4];
    T::Store(before, sum);
    T::StoreFloats(after, next);
    int redone = 0;
    for (int j = 0; j < T::Lanes; ++j) {
        if ((undecided & (1u << j)) == 0) continue;
        after[j] = AddPartial(static_cast<float>(before[j]), harmonic, weight, phases[j]);
        ++redone;
    }
    next = T::LoadFloats(after);
    return redone;
}

// The partial sums of a tile. Its arguments must lie inside the own sine's domain: a tile
// with a phase of magnitude above TileSineDomain / (1.024 x the highest harmonic), or a NaN
// phase, is summed the plain way. The program's tone never has one at a real sample rate: its
// phases stay within pi after the wrap, and its harmonics below 78.1 (256 / (1.024 x 78.1) >
// 3.2); only lower frequencies, with more partials, can.
template <typename T>
int TilePartialSums(const Partials &partials, const float *phases, int frames, float *sums) {
    constexpr int Lanes = T::Lanes;
    constexpr int Groups = TileFrames / Lanes;
    static_assert(Groups * Lanes == TileFrames);
    if (partials.count == 0 || frames <= 0) return PlainPartialSums(partials, phases, frames, sums);

    // float(h x phase) and the degree round trip stay within 1.024 x h x |phase|.
    const float highestPhase =
        static_cast<float>(TileSineDomain / 1.024) / partials.harmonics[partials.count - 1];
    alignas(32) float lanePhases[TileFrames];
    for (int j = 0; j < TileFrames; ++j) {
        // Padding repeats the last phase, so that it decides like a real lane; its sums are
        // dropped.
        lanePhases[j] = phases[j < frames ? j : frames - 1];
        if (!(lanePhases[j] <= highestPhase && lanePhases[j] >= -highestPhase))
            return PlainPartialSums(partials, phases, frames, sums);
    }
    const unsigned valid = frames >= 32 ? ~0u : (1u << frames) - 1;
    constexpr unsigned LaneBits = (1u << Lanes) - 1;

    constexpr int Batch = T::GroupsAtOnce;
    static_assert(Groups % Batch == 0);
    int fellBack = 0;
    for (int first = 0; first < Groups; first += Batch) {
        const float *batchPhases = lanePhases + first * Lanes;
        typename T::Doubles acc[Batch];
        for (auto &a : acc)
            a = T::Set(0.0);
        for (int i = 0; i < partials.count; ++i) {
            const float harmonic = partials.harmonics[i];
            const double weight = partials.weights[i];
            const auto weights = T::Set(weight);
            const auto bound = T::Set(TermBound<T>(weight, TileSineErrorBound));
            typename T::Doubles arguments[Batch], sines[Batch];
#pragma GCC unroll 16
            for (int g = 0; g < Batch; ++g)
                arguments[g] = T::Arguments(harmonic, batchPhases + g * Lanes);
            TileSine<T>(arguments, sines);
            typename T::Floats next[Batch], decided[Batch];
#pragma GCC unroll 16
            for (int g = 0; g < Batch; ++g)
                decided[g] = DecidedStep<T>(acc[g], T::Mul(weights, sines[g]), bound, next[g]);
            auto all = decided[0];
#pragma GCC unroll 16
            for (int g = 1; g < Batch; ++g)
                all = T::AndFloats(all, decided[g]);
            if ((T::MaskBits(all) & LaneBits) != LaneBits) [[unlikely]] {
                for (int g = 0; g < Batch; ++g) {
                    const unsigned undecided =
                        ~T::MaskBits(decided[g]) & LaneBits & (valid >> ((first + g) * Lanes));
                    if (undecided != 0)
                        fellBack += Redo<T>(undecided, acc[g], next[g], harmonic, weight,
                                            batchPhases + g * Lanes);
                }
            }
#pragma GCC unroll 16
            for (int g = 0; g < Batch; ++g)
                acc[g] = T::FromFloats(next[g]);
        }
        for (int g = 0; g < Batch; ++g) {
            alignas(32) double out[Lanes];
            T::Store(out, acc[g]);
            for (int j = 0; j < Lanes && (first + g) * Lanes + j < frames; ++j)
                sums[(first + g) * Lanes + j] = static_cast<float>(out[j]);
        }
    }
    return fellBack;
}
