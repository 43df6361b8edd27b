// foldtone_tone_probe: prints the tone path chosen at start-up (FOLDTONE_TONE_PATH applies,
// and what the choice reports goes to standard error as in the program) and a digest of the
// C library's sine over every partial argument of a block at tick 1822, which tells the
// library's sine variants apart. The unit tests start it as a child.
#include "choice.h"
#include "constants.h"
#include "partials.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

int main() {
    std::uint64_t digest = 1469598103934665603u;
    float phase = 0.0f;
    for (int k = 0; k < BlockFrames; ++k) {
        phase = static_cast<float>(676.4477301709543 / SampleRate + static_cast<double>(phase));
        if (static_cast<double>(phase) > 3.141592653589793)
            phase = static_cast<float>(static_cast<double>(phase) - 6.283185307179586);
        for (float harmonic = 1.0f; harmonic < 78.5f; harmonic += 1.0f)
            digest = (digest ^
                      std::bit_cast<std::uint64_t>(std::sin(PartialArgument(harmonic, phase)))) *
                     1099511628211u;
    }
    std::printf("path: %s\nsine digest: %016llx\n", ActiveKernel().name,
                static_cast<unsigned long long>(digest));
    return 0;
}
