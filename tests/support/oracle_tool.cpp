// foldtone_oracle_tool X Y COUNT [FIRST_TICK]
// Writes COUNT consecutive reference blocks of 2048 float32 little-endian samples to standard
// output for a pointer fixed at (X, Y) in a 1024 x 500 window at 44100 Hz. Block j is drawn
// with tick FIRST_TICK + j. The phase starts at 0 before tick 0 and carries from block to
// block, so the blocks before FIRST_TICK are generated (not written) to bring it there.
#include "oracle.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int Frames = 2048;
constexpr int Width = 1024;
constexpr int Height = 500;
constexpr unsigned SampleRate = 44100;

bool ParseInteger(const char *text, long long low, long long high, long long &value) {
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: foldtone_oracle_tool X Y COUNT [FIRST_TICK]\n"
                         "  X, Y        pointer position in the 1024 x 500 window (integers)\n"
                         "  COUNT       number of 2048-sample blocks to write (>= 0)\n"
                         "  FIRST_TICK  tick of the first block written (>= 0, default 0)\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) return Usage();
    long long x = 0, y = 0, count = 0, firstTick = 0;
    if (!ParseInteger(argv[1], INT_MIN, INT_MAX, x) ||
        !ParseInteger(argv[2], INT_MIN, INT_MAX, y) ||
        !ParseInteger(argv[3], 0, LLONG_MAX, count) ||
        (argc == 5 && !ParseInteger(argv[4], 0, LLONG_MAX, firstTick)))
        return Usage();

    std::vector<float> block(Frames);
    std::vector<unsigned char> bytes(Frames * sizeof(float));
    float phase = 0.0f;
    float tick = 0.0f;

    // The phase does not depend on the pointer, so only the phase advance is needed here.
    for (long long j = 0; j < firstTick; ++j) {
        for (int k = 0; k < Frames; ++k)
            phase = ReferenceAdvancePhase(phase, SampleRate);
        tick += 1.0f;
    }

    for (long long j = 0; j < count; ++j) {
        ReferenceGenerateBlock(block.data(), Frames, phase, tick, SampleRate, static_cast<int>(x),
                               static_cast<int>(y), Width, Height);
        for (int k = 0; k < Frames; ++k) {
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(block[k]);
            for (int b = 0; b < 4; ++b)
                bytes[k * 4 + b] = static_cast<unsigned char>(bits >> (8 * b));
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
            std::perror("foldtone_oracle_tool: write");
            return 1;
        }
        tick += 1.0f;
    }
    if (std::fflush(stdout) != 0) {
        std::perror("foldtone_oracle_tool: write");
        return 1;
    }
    return 0;
}
