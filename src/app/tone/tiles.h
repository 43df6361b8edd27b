// The vector kernels' algorithm, written once: a tile of samples in groups of T::Lanes, each
// partial's sine by the kernel's own sine (tile_sine.h). Each group carries two chains of sums
// through the partials, from the low and the high end of every term's interval (rounding.h);
// where they end as the same float, that is the plain sum. A group whose chains end apart is
// summed again step by step, each step decided by the rounding test or redone with the C
// library's sine. The groups go through the partials T::GroupsAtOnce at a time, each partial's
// sines taken for all of them together, so that the long chains of dependent operations of the
// groups overlap.
//
// T, a kernel's instruction-set traits, is a struct in an anonymous namespace of that
// kernel's file, so every function here is instantiated with internal linkage in each file
// compiled for its instruction set, and the linker cannot hand one kernel's code to another.
// T provides: Lanes; GroupsAtOnce (a divisor of the tile's groups) and SineWidth (how many
// vectors the own sine steps through together, tile_sine.h), as its registers allow; Doubles (Lanes
// doubles) and Floats (a vector holding at least Lanes floats); Set, Load, Store; Add, Sub, Mul,
// MulAdd (a x b + c, fused where FusedMulAdd), Xor; LowBitToSign (bit 0 of each lane moved to its
// sign bit); Products(harmonic, phases), the lanes' double(float(harmonic x phase)), and
// RoundTrip(products), those to degrees and back as PartialArgument forms the argument; ToFloats,
// FromFloats, LoadFloats, StoreFloats (4 floats); SameFloats (a lane mask, set where both hold the
// same float bit for bit), NonZeroFloats (set where a lane is not +0 or -0), AndFloats, MaskBits
// (bit j from lane j of a mask).
#pragma once

#include "kernel.h"
#include "partials.h"
#include "rounding.h"
#include "tile_sine.h"

static_assert(TileFrames <= 32, "a tile's lanes are the bits of one unsigned");

// sines[i] = the kernel's own sine of radians[i] (the folded samples' sines, and tests), a
// tile's worth of lanes at a time so that their chains overlap.
template <typename T> void TileSines(const double *radians, int count, double *sines) {
    constexpr int Vectors = TileFrames / T::Lanes;
    alignas(32) double lanes[TileFrames];
    for (int i = 0; i < count; i += TileFrames) {
        for (int j = 0; j < TileFrames; ++j)
            lanes[j] = i + j < count ? radians[i + j] : 0.0;
        typename T::Doubles in[Vectors], out[Vectors];
#pragma GCC unroll 16
        for (int v = 0; v < Vectors; ++v)
            in[v] = T::Load(lanes + v * T::Lanes);
        TileSine<T>(in, in, out);
#pragma GCC unroll 16
        for (int v = 0; v < Vectors; ++v)
            T::Store(lanes + v * T::Lanes, out[v]);
        for (int j = 0; j < TileFrames && i + j < count; ++j)
            sines[i + j] = lanes[j];
    }
}

// The lanes of one group whose bits are set in `undecided` take the step again with the C
// library's sine, from their sums in `sum`; `next` holds the group's new sums. Returns how many
// it redid. Kept out of line, so that the loop that calls it holds no call of its own.
template <typename T>
[[gnu::noinline]] int Redo(unsigned undecided, const double (&sum)[T::Lanes], float (&next)[4],
                           float harmonic, double weight, const float *phases) {
    int redone = 0;
    for (int j = 0; j < T::Lanes; ++j) {
        if ((undecided & (1u << j)) == 0) continue;
        next[j] = AddPartial(static_cast<float>(sum[j]), harmonic, weight, phases[j]);
        ++redone;
    }
    return redone;
}

// The sums of one group of lanes, step by step: each step is taken with the own sine where the
// rounding test decides it, and again with the C library's sine in the lanes set in `redo` where
// it does not. The group's sums go to `sums` (4 floats); returns how many steps were redone.
template <typename T>
[[gnu::noinline, gnu::cold]] int StepwiseGroup(const Partials &partials, const float *phases,
                                               unsigned redo, float *sums) {
    constexpr unsigned LaneBits = (1u << T::Lanes) - 1;
    auto sum = T::Set(0.0);
    int redone = 0;
    for (int i = 0; i < partials.count; ++i) {
        const float harmonic = partials.harmonics[i];
        const double weight = partials.weights[i];
        typename T::Doubles products[1] = {T::Products(harmonic, phases)};
        typename T::Doubles arguments[1] = {T::RoundTrip(products[0])}, sines[1];
        TileSine<T>(arguments, products, sines);
        typename T::Floats next;
        const auto decided = DecidedStep<T>(sum, T::Mul(T::Set(weight), sines[0]),
                                            TermBound<T>(weight, TileSineErrorBound), next);
        const unsigned undecided = ~T::MaskBits(decided) & LaneBits & redo;
        if (undecided != 0) [[unlikely]] {
            alignas(32) double before[T::Lanes];
            alignas(16) float after[4];
            T::Store(before, sum);
            T::StoreFloats(after, next);
            redone += Redo<T>(undecided, before, after, harmonic, weight, phases);
            next = T::LoadFloats(after);
        }
        sum = T::FromFloats(next);
    }
    T::StoreFloats(sums, T::ToFloats(sum));
    return redone;
}

// The end of one group's two chains: where both give the same nonzero float in a lane that
// holds a sample (`valid`, from bit 0), that float is the sum; otherwise the group is summed
// again step by step. Writes the first `frames` lanes' sums to `sums`; returns how many steps
// were redone with the C library's sine.
template <typename T>
[[gnu::always_inline]] inline int EndGroup(const Partials &partials, const float *phases,
                                           typename T::Doubles low, typename T::Doubles high,
                                           unsigned valid, int frames, float *sums) {
    constexpr unsigned LaneBits = (1u << T::Lanes) - 1;
    const auto lows = T::ToFloats(low);
    const auto same = T::AndFloats(T::SameFloats(lows, T::ToFloats(high)), T::NonZeroFloats(lows));
    alignas(16) float groupSums[4];
    int redone = 0;
    if ((~T::MaskBits(same) & LaneBits & valid) != 0) [[unlikely]]
        redone = StepwiseGroup<T>(partials, phases, LaneBits & valid, groupSums);
    else
        T::StoreFloats(groupSums, lows);
    for (int j = 0; j < T::Lanes && j < frames; ++j)
        sums[j] = groupSums[j];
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

    constexpr int Batch = T::GroupsAtOnce;
    static_assert(Groups % Batch == 0);
    int fellBack = 0;
    for (int first = 0; first < Groups; first += Batch) {
        const float *batchPhases = lanePhases + first * Lanes;
        typename T::Doubles low[Batch], high[Batch];
#pragma GCC unroll 16
        for (int g = 0; g < Batch; ++g)
            low[g] = high[g] = T::Set(0.0);
        for (int i = 0; i < partials.count; ++i) {
            const float harmonic = partials.harmonics[i];
            const auto weights = T::Set(partials.weights[i]);
            const auto bound = TermBound<T>(partials.weights[i], TileSineErrorBound);
            typename T::Doubles products[Batch], arguments[Batch], sines[Batch];
#pragma GCC unroll 16
            for (int g = 0; g < Batch; ++g) {
                products[g] = T::Products(harmonic, batchPhases + g * Lanes);
                arguments[g] = T::RoundTrip(products[g]);
            }
            TileSine<T>(arguments, products, sines);
#pragma GCC unroll 16
            for (int g = 0; g < Batch; ++g) {
                low[g] = ChainStep<T>(low[g], LowTerm<T>(weights, sines[g], bound));
                high[g] = ChainStep<T>(high[g], HighTerm<T>(weights, sines[g], bound));
            }
        }
#pragma GCC unroll 16
        for (int g = 0; g < Batch; ++g) {
            const int lane = (first + g) * Lanes;
            fellBack += EndGroup<T>(partials, lanePhases + lane, low[g], high[g], valid >> lane,
                                    frames - lane, sums + lane);
        }
    }
    return fellBack;
}
