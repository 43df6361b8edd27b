// The rounding test that lets a vector kernel's own sine stand in for the C library's: it
// takes the accumulation step for both ends of the interval the C library's result must lie
// in, and accepts the step only where both ends round to the same float. Templates over a
// kernel's instruction-set traits (tiles.h), so each instruction set's copy stays private.
#pragma once

// Why the test is exact. Let c be the C library's sine of a partial's argument and v the
// kernel's, |v - c| <= e (the kernel's sine error bound), and w > 0 the weight. The plain step
// is float(s + rnd(w c)); the vector step has t = rnd(w v). Each product is within 2^-53 of
// w |c| or w |v| (both below 1 + 2^-46) of the exact one, so |rnd(w c) - t| <= w (e + 2^-51)
// =: B. Rounding to double and to float is monotonic, and rnd(w c) is a double, so
//   float(s + rnd(t - B)) <= float(s + rnd(w c)) <= float(s + rnd(t + B)).
// When the two ends are the same float, bit for bit (so +0 and -0 differ), so is the plain
// step. Otherwise the partial is taken again with the C library's sine. No value here is ever
// NaN or infinite: the kernels give their sine only arguments inside its domain (tiles.h).
template <typename T> double TermBound(double weight, double sineErrorBound) {
    return weight * (sineErrorBound + 0x1p-51);
}

// One step for a group of lanes: `sum` (each lane a float's value held as a double) plus
// `term` = rnd(w v), within `bound` of the plain step's product. `next` gets the new sums;
// the result is a mask of the lanes where the test decides (all bits of a float lane set).
template <typename T>
[[gnu::always_inline]] inline typename T::Floats
DecidedStep(typename T::Doubles sum, typename T::Doubles term, typename T::Doubles bound,
            typename T::Floats &next) {
    const auto low = T::ToFloats(T::Add(sum, T::Sub(term, bound)));
    const auto high = T::ToFloats(T::Add(sum, T::Add(term, bound)));
    next = low;
    return T::SameFloats(low, high);
}
