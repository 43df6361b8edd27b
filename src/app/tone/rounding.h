// How a vector kernel's own sine stands in for the C library's: every term is known only to
// lie in a small interval, and a sum counts only where the rounding makes that interval's width
// vanish. Templates over a kernel's instruction-set traits (tiles.h), so each instruction set's
// copy stays private.
#pragma once

// The term's interval. Let c be the C library's sine of a partial's argument and v the
// kernel's, |v - c| <= e (the kernel's sine error bound), and w > 0 the weight. The plain step
// is float(s + rnd(w c)). With B = rnd(w (e + 2^-51)) (at least w (e + 2^-51)(1 - 2^-53)):
//   |w v - rnd(w c)| <= w e + 2^-53 w |c| < B - 2^-53 w (1 + e),
// so w v - B and w v + B, and rnd(w v) - B and rnd(w v) + B (rnd(w v) is within 2^-53 w (1 + e)
// of w v), lie on either side of the double rnd(w c); rounding is monotonic, so the low end
// rnd(w v - B) (where the multiply-add is fused, else rnd(rnd(w v) - B)) is at most rnd(w c),
// and the high end at least.
//
// The step test. float(rnd(s + u)) is monotonic in u, so
//   float(s + low) <= float(s + rnd(w c)) <= float(s + high),
// and where both ends are the same float, bit for bit (so +0 and -0 differ), so is the plain
// step; otherwise the partial is taken again with the C library's sine.
//
// The chains. float(rnd(s + u)) is monotonic in s as well, so a chain of sums taken from the
// low ends, l' = float(l + low), stays at or below the plain sum at every step, and one from the
// high ends at or above (both start at the plain sum's 0). Where the two chains end as the same
// float, so does the plain sum, unless that float is 0: +0 and -0 compare equal, so a zero sum
// is never decided this way. The chains may part at a step and meet again; only their ends
// count. No value here is ever NaN or infinite: the kernels give their sine only arguments
// inside its domain (tiles.h).
template <typename T> typename T::Doubles TermBound(double weight, double sineErrorBound) {
    return T::Set(weight * (sineErrorBound + 0x1p-51));
}

// The ends of a term's interval from the own sine `sine`, the weight and TermBound.
template <typename T>
[[gnu::always_inline]] inline typename T::Doubles
LowTerm(typename T::Doubles weights, typename T::Doubles sine, typename T::Doubles bound) {
    return T::MulAdd(weights, sine, T::Sub(T::Set(0.0), bound));
}
template <typename T>
[[gnu::always_inline]] inline typename T::Doubles
HighTerm(typename T::Doubles weights, typename T::Doubles sine, typename T::Doubles bound) {
    return T::MulAdd(weights, sine, bound);
}

// One step of a chain: float(sum + term), held as a double.
template <typename T>
[[gnu::always_inline]] inline typename T::Doubles ChainStep(typename T::Doubles sum,
                                                            typename T::Doubles term) {
    return T::FromFloats(T::ToFloats(T::Add(sum, term)));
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
