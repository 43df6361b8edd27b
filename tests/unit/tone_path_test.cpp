// The generator's paths for the partial sums: which one runs, the rounding test that lets a
// vector sine stand in for the C library's, and the results following the C library's sine
// when another variant of it is chosen for the process.
#include "tone.h"
#include "tone_path.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}
std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

std::vector<const ToneKernel *> VectorKernels() {
    std::vector<const ToneKernel *> kernels;
    for (TonePath path : {TonePath::Sse2, TonePath::Avx2})
        if (const ToneKernel *kernel = KernelFor(path)) kernels.push_back(kernel);
    return kernels;
}

// Every partial argument of a block at tick 1822 (77 partials) from phase 0, as the generator
// forms them.
std::vector<double> BlockArguments() {
    std::vector<double> arguments;
    float phase = 0.0f;
    for (int k = 0; k < 2048; ++k) {
        phase = static_cast<float>(676.4477301709543 / 44100.0 + static_cast<double>(phase));
        if (static_cast<double>(phase) > 3.141592653589793)
            phase = static_cast<float>(static_cast<double>(phase) - 6.283185307179586);
        for (float harmonic = 1.0f; harmonic < 78.5f; harmonic += 1.0f)
            arguments.push_back(PartialArgument(harmonic, phase));
    }
    return arguments;
}

// A digest of the C library's sine over those arguments: it tells its variants apart.
std::uint64_t SineDigest() {
    std::uint64_t digest = 1469598103934665603u;
    for (double x : BlockArguments())
        digest = (digest ^ Bits(std::sin(x))) * 1099511628211u;
    return digest;
}

struct ChildRun {
    int status; // exit status, -1 if it did not exit
    std::string output;
};

// This test program run again with `environment` (NAME=value ...) and a test filter.
ChildRun RunSelf(const std::string &environment, const std::string &filter) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {-1, "cannot find this program"};
    self[length] = '\0';
    const std::string command = "env FOLDTONE_TONE_CHILD=1 " + environment + " '" +
                                std::string(self) + "' --gtest_filter='" + filter + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "cannot start " + command};
    ChildRun run{-1, ""};
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

std::string Field(const std::string &output, const std::string &name) {
    const size_t at = output.find(name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 2;
    return output.substr(start, output.find('\n', start) - start);
}

// Run only inside a child started by the tests below: tells which path the child chose at
// start-up and the digest of its C library's sine.
TEST(ToneChild, ReportsPathAndSine) {
    if (std::getenv("FOLDTONE_TONE_CHILD") == nullptr) GTEST_SKIP() << "only in a child run";
    std::printf("path: %s\nsine digest: %016llx\n", ActiveKernel().name,
                static_cast<unsigned long long>(SineDigest()));
    std::fflush(stdout);
}

TEST(TonePaths, ChoiceAndForcing) {
    const ToneKernel *fastest = ChooseKernel(nullptr);
    ASSERT_NE(fastest, nullptr);
    EXPECT_EQ(ChooseKernel(""), fastest);
    EXPECT_EQ(ChooseKernel("no-such-path"), fastest);
    for (TonePath path : {TonePath::Avx2, TonePath::Sse2, TonePath::Scalar}) {
        const ToneKernel *kernel = KernelFor(path);
        if (kernel == nullptr) continue;
        EXPECT_EQ(kernel->path, path);
        EXPECT_EQ(ChooseKernel(kernel->name), kernel) << kernel->name;
    }
    if (Avx2Kernel() != nullptr) {
        EXPECT_EQ(fastest, Avx2Kernel());
    }
    ASSERT_NE(ScalarKernel(), nullptr);
#if defined(__x86_64__)
    EXPECT_NE(Sse2Kernel(), nullptr) << "SSE2 is part of x86-64";
#endif
}

TEST(TonePaths, EnvironmentForcesThePathAtStartUp) {
    for (TonePath path : {TonePath::Scalar, TonePath::Sse2, TonePath::Avx2}) {
        const ToneKernel *kernel = KernelFor(path);
        if (kernel == nullptr) continue;
        const ChildRun run =
            RunSelf(std::string("FOLDTONE_TONE_PATH=") + kernel->name, "ToneChild.*");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(Field(run.output, "path"), kernel->name) << run.output;
    }
    const ChildRun unforced = RunSelf("", "ToneChild.*");
    EXPECT_EQ(Field(unforced.output, "path"), ChooseKernel(nullptr)->name) << unforced.output;
}

// The premise of the rounding test: over a block's arguments, each vector sine stays within
// what its documentation and the C library's promise (4 + 1 ulp, at most 5 x 2^-52 for values
// up to 1), well inside the bound the test uses.
TEST(TonePaths, VectorSinesStayWithinTheirBound) {
    const std::vector<double> arguments = BlockArguments();
    for (const ToneKernel *kernel : VectorKernels()) {
        std::vector<double> sines(arguments.size());
        kernel->sine(arguments.data(), static_cast<int>(arguments.size()), sines.data());
        double worst = 0.0;
        for (size_t i = 0; i < arguments.size(); ++i)
            worst = std::max(worst, std::abs(sines[i] - std::sin(arguments[i])));
        EXPECT_LE(worst, 5 * 0x1p-52) << kernel->name;
        EXPECT_LT(5 * 0x1p-52, kernel->sineErrorBound / 8) << kernel->name;
    }
}

// A partial whose weighted sine lies on a float rounding boundary: the weight is chosen so
// that the C library's sine and the vector sine of the same argument round to different
// floats. Every lane must then take the C library's result, and be counted.
TEST(TonePaths, RoundingBoundaryFallsBackToTheLibrarySine) {
    const double midpoint = (0.75 + static_cast<double>(std::nextafter(0.75f, 1.0f))) / 2;
    for (const ToneKernel *kernel : VectorKernels()) {
        SCOPED_TRACE(kernel->name);
        int found = 0;
        for (float phase = 0.6f; phase < 2.5f && found < 3; phase = std::nextafter(phase, 3.0f)) {
            const double argument = PartialArgument(1.0f, phase);
            double vector = 0.0;
            kernel->sine(&argument, 1, &vector);
            const double library = std::sin(argument);
            if (vector == library) continue;
            Partials partials{};
            partials.count = 1;
            partials.harmonics[0] = 1.0f;
            partials.weights[0] = midpoint / ((vector + library) / 2);
            const double weight = partials.weights[0];
            const float byLibrary = static_cast<float>(0.0 + weight * library);
            const float byVector = static_cast<float>(0.0 + weight * vector);
            if (Bits(byLibrary) == Bits(byVector)) continue; // not across the boundary
            ASSERT_EQ(Bits(byLibrary), Bits(AddPartial(0.0f, 1.0f, weight, phase)));
            ++found;

            for (int frames : {1, 3, TileFrames}) {
                std::vector<float> phases(TileFrames, phase);
                std::vector<float> sums(TileFrames, -1.0f);
                const int fellBack =
                    kernel->partialSums(partials, phases.data(), frames, sums.data());
                EXPECT_EQ(fellBack, frames) << "phase " << phase;
                for (int j = 0; j < frames; ++j)
                    EXPECT_EQ(Bits(sums[j]), Bits(byLibrary)) << "phase " << phase << " lane " << j;
            }
        }
        EXPECT_EQ(found, 3) << "no argument whose two sines round apart";
    }
}

// The generator follows whatever sine the C library in the process has: run the block tests
// in a child whose C library is told (GLIBC_TUNABLES) to take its sine variant for a processor
// without AVX2 and FMA, which rounds some results differently. The reference in the child
// uses that same sine.
TEST(TonePaths, ResultsFollowTheLibrarySineVariant) {
    const std::string tunables = "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA";
    const ChildRun run = RunSelf(tunables, "ToneChild.*:*ToneBlockMatchesReference*:ToneBlock.*");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
    char own[32];
    std::snprintf(own, sizeof own, "%016llx", static_cast<unsigned long long>(SineDigest()));
    const std::string child = Field(run.output, "sine digest");
    ASSERT_FALSE(child.empty()) << run.output;
    if (child == own)
        GTEST_SKIP() << "the C library's sine is the same variant under " << tunables
                     << " on this processor; the child's blocks passed all the same";
}

} // namespace
