// The generator's kernels for the partial sums: which one runs, the vector kernels' own sine
// and the rounding test that lets it stand in for the C library's, and the results following
// the C library's sine when another variant of it is chosen for the process.
//
// Children of these tests (the tone probe, or this program again) start under the same
// emulator as this program when FOLDTONE_TEST_EMULATOR names one (the emulated runs of the
// suite set it), so they see the same processor.
#include "choice.h"
#include "partials.h"
#include "tile_sine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

std::vector<const ToneKernel *> VectorKernels() {
    std::vector<const ToneKernel *> kernels;
    for (TonePath path : {TonePath::Sse2, TonePath::Avx2})
        if (const ToneKernel *kernel = KernelFor(path)) kernels.push_back(kernel);
    return kernels;
}

struct ChildRun {
    int status; // exit status, -1 if it did not exit
    std::string output;
};

// `program` and `arguments`, with `environment` (NAME=value ...) added, under the emulator
// this program runs under if any; standard error is kept apart from standard output when
// `errors` is given.
ChildRun RunChild(const std::string &environment, const std::string &program,
                  const std::string &arguments, std::string *errors = nullptr) {
    const char *emulator = std::getenv("FOLDTONE_TEST_EMULATOR");
    char errorFile[] = "/tmp/foldtone-tone-child-XXXXXX";
    int errorFd = -1;
    if (errors != nullptr && (errorFd = mkstemp(errorFile)) < 0) return {-1, "mkstemp failed"};
    const std::string command = "env " + environment + " " + (emulator ? emulator : "") + " '" +
                                program + "' " + arguments +
                                (errors != nullptr ? " 2>" + std::string(errorFile) : " 2>&1");
    ChildRun run{-1, ""};
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            run.output.append(buffer, got);
        const int status = pclose(pipe);
        if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    } else {
        run.output = "cannot start " + command;
    }
    if (errorFd >= 0) {
        errors->clear();
        char buffer[4096];
        ssize_t got;
        while ((got = read(errorFd, buffer, sizeof buffer)) > 0)
            errors->append(buffer, static_cast<size_t>(got));
        close(errorFd);
        unlink(errorFile);
    }
    return run;
}

ChildRun RunProbe(const std::string &environment, std::string *errors = nullptr) {
    return RunChild(environment, FOLDTONE_TONE_PROBE, "", errors);
}

std::string Self() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "";
    self[length] = '\0';
    return self;
}

std::string Field(const std::string &output, const std::string &name) {
    const size_t at = output.find(name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 2;
    return output.substr(start, output.find('\n', start) - start);
}

TEST(TonePaths, ChoiceAndForcing) {
    const ToneKernel *fastest = ChooseKernel(nullptr);
    ASSERT_NE(fastest, nullptr);
    EXPECT_EQ(ChooseKernel(""), fastest);
    for (TonePath path : {TonePath::Avx2, TonePath::Sse2, TonePath::Scalar}) {
        const ToneKernel *kernel = KernelFor(path);
        if (kernel == nullptr) continue;
        EXPECT_EQ(kernel->path, path);
        EXPECT_EQ(ChooseKernel(kernel->name), kernel) << kernel->name;
    }
    if (const ToneKernel *avx2 = KernelFor(TonePath::Avx2)) {
        EXPECT_EQ(fastest, avx2);
    }
    ASSERT_NE(KernelFor(TonePath::Scalar), nullptr);
#if defined(__x86_64__)
    EXPECT_NE(KernelFor(TonePath::Sse2), nullptr) << "SSE2 is part of x86-64";
    EXPECT_EQ(KernelFor(TonePath::Avx2) != nullptr, __builtin_cpu_supports("avx2") != 0);
#endif
}

// FOLDTONE_TONE_PATH chooses the path in a fresh process, before main: a path the processor
// runs is taken silently; one it cannot run is reported as such, and an unknown value as
// unknown with the values it takes; both then get the fastest path.
TEST(TonePaths, EnvironmentForcesThePathAtStartUp) {
    const std::string fastest = ChooseKernel(nullptr)->name;
#if defined(FOLDTONE_X86_PATHS)
    const std::string known = "scalar, sse2, avx2";
#else
    const std::string known = "scalar";
#endif
    struct Case {
        std::string value;
        std::string path;
        std::string message; // empty: nothing on standard error
    };
    std::vector<Case> cases = {
        {"", fastest, ""},
        {"no-such-path", fastest,
         "foldtone: FOLDTONE_TONE_PATH=no-such-path is unknown (it takes " + known + "); using " +
             fastest + "\n"},
        {"AVX2", fastest,
         "foldtone: FOLDTONE_TONE_PATH=AVX2 is unknown (it takes " + known + "); using " + fastest +
             "\n"},
    };
    for (TonePath path : {TonePath::Scalar, TonePath::Sse2, TonePath::Avx2}) {
        const char *name = path == TonePath::Scalar ? "scalar"
                           : path == TonePath::Sse2 ? "sse2"
                                                    : "avx2";
        if (KernelFor(path) != nullptr)
            cases.push_back({name, name, ""});
        else if (known.find(name) != std::string::npos)
            cases.push_back({name, fastest,
                             "foldtone: FOLDTONE_TONE_PATH=" + std::string(name) +
                                 " cannot run here; using " + fastest + "\n"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE("FOLDTONE_TONE_PATH='" + c.value + "'");
        std::string errors;
        const ChildRun run = RunProbe("FOLDTONE_TONE_PATH='" + c.value + "'", &errors);
        ASSERT_EQ(run.status, 0) << run.output << errors;
        EXPECT_EQ(Field(run.output, "path"), c.path) << run.output;
        EXPECT_EQ(errors, c.message);
    }
}

// The vector kernels' own sine against the C library's, within the bound the rounding test
// relies on (tile_sine.h proves it): a dense sweep over the arguments the generator can form
// and beyond, the arguments where the reduction turns (around multiples of pi / 2, where the
// polynomial is furthest out and the rounded quotient can go either way) out to the domain's
// edge, and tiny and signed zero arguments.
TEST(TonePaths, OwnSineStaysWithinItsBound) {
    std::vector<double> arguments;
    const double domain = TileSineDomain;
    for (int i = 0; i <= (1 << 21); ++i)
        arguments.push_back(
            std::clamp(-domain + 2 * domain * i / (1 << 21) + 1e-7 * (i % 7), -domain, domain));
    const int turns = static_cast<int>(domain / (std::numbers::pi / 2)); // the last inside
    for (int n = -turns; n <= turns; ++n) {
        const double turn = n * (std::numbers::pi / 2);
        double x = turn;
        for (int step = 0; step < 8; ++step)
            x = std::nextafter(x, -1e9);
        for (int step = 0; step < 16; ++step, x = std::nextafter(x, 1e9))
            arguments.push_back(x);
        arguments.push_back(turn * (1 + 0x1p-40));
        arguments.push_back(turn * (1 - 0x1p-40));
    }
    for (double x : {0.0, -0.0, 5e-324, -5e-324, 1e-300, 0x1p-30, -0x1p-30, domain, -domain})
        arguments.push_back(x);

    for (const ToneKernel *kernel : VectorKernels()) {
        SCOPED_TRACE(kernel->name);
        std::vector<double> sines(arguments.size());
        kernel->sine(arguments.data(), static_cast<int>(arguments.size()), sines.data());
        double worst = 0.0;
        double worstAt = 0.0;
        for (size_t i = 0; i < arguments.size(); ++i) {
            const double error = std::abs(sines[i] - std::sin(arguments[i]));
            ASSERT_FALSE(std::isnan(error)) << arguments[i];
            if (error > worst) worst = error, worstAt = arguments[i];
        }
        EXPECT_LE(worst, kernel->sineErrorBound) << "at " << worstAt;
    }
}

// A tile whose arguments would leave the own sine's domain (phases the program's tone never
// has at a real sample rate), or with a NaN or infinite phase, is summed the plain way, with
// the same bits, NaN included.
TEST(TonePaths, TilesOutsideTheSineDomainAreSummedThePlainWay) {
    Partials partials;
    ASSERT_TRUE(BuildPartials(107.66f, 1822.0f, partials));
    ASSERT_EQ(partials.count, 77);
    const float highest = partials.harmonics[partials.count - 1];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> odd[] = {{float(TileSineDomain) / highest, 0.5f},
                                      {-float(TileSineDomain) / highest},
                                      {670.0f, -3.0f, 1.0f},
                                      {nan, 0.25f},
                                      {0.25f, infinity},
                                      {-infinity}};
    for (const ToneKernel *kernel : VectorKernels()) {
        SCOPED_TRACE(kernel->name);
        for (const std::vector<float> &values : odd) {
            std::vector<float> phases(TileFrames);
            for (int j = 0; j < TileFrames; ++j)
                phases[j] = j % 3 == 0 ? values[(j / 3) % values.size()] : 0.1f * j - 1.5f;
            for (int frames : {1, 5, TileFrames}) {
                std::vector<float> sums(TileFrames, -1.0f), plain(TileFrames, -1.0f);
                kernel->partialSums(partials, phases.data(), frames, sums.data());
                PlainPartialSums(partials, phases.data(), frames, plain.data());
                for (int j = 0; j < frames; ++j)
                    ASSERT_EQ(Bits(sums[j]), Bits(plain[j]))
                        << "phase " << phases[j] << " lane " << j << " of " << frames;
            }
        }
    }
}

// A partial whose weighted sine lies on a float rounding boundary: the weight is chosen so
// that the C library's sine and the kernel's own sine of the same argument round to different
// floats. Every lane must then take the C library's result, and be counted.
TEST(TonePaths, RoundingBoundaryFallsBackToTheLibrarySine) {
    const double midpoint = (0.75 + static_cast<double>(std::nextafter(0.75f, 1.0f))) / 2;
    for (const ToneKernel *kernel : VectorKernels()) {
        SCOPED_TRACE(kernel->name);
        int found = 0;
        for (float phase = 0.6f; phase < 2.5f && found < 3; phase = std::nextafter(phase, 3.0f)) {
            const double argument = PartialArgument(1.0f, phase);
            double own = 0.0;
            kernel->sine(&argument, 1, &own);
            const double library = std::sin(argument);
            if (own == library) continue;
            Partials partials{};
            partials.count = 1;
            partials.harmonics[0] = 1.0f;
            partials.weights[0] = midpoint / ((own + library) / 2);
            const double weight = partials.weights[0];
            const float byLibrary = static_cast<float>(0.0 + weight * library);
            const float byOwn = static_cast<float>(0.0 + weight * own);
            if (Bits(byLibrary) == Bits(byOwn)) continue; // not across the boundary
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

// The folded samples' sines, taken with a kernel's own sine, count only where its bound proves
// the float: a stand-in sine that is off by most of a wide bound (so that it often rounds to
// another float than the C library's) must still give the plain outputs, folded or not.
constexpr double LooseBound = 1e-9;
void LooseSine(const double *radians, int count, double *sines) {
    for (int i = 0; i < count; ++i)
        sines[i] = std::sin(radians[i]) + (i % 2 == 0 ? 0.9 : -0.9) * LooseBound;
}

TEST(TonePaths, FoldedSamplesTakeTheOwnSineOnlyWhereItsBoundDecides) {
    const ToneKernel loose{TonePath::Sse2,   "loose",   NoFeatures,
                           PlainPartialSums, LooseSine, LooseBound};
    int apart = 0;
    for (int tile = 0; tile < 200; ++tile) {
        float gained[TileFrames];
        bool folds[TileFrames];
        double arguments[TileFrames], own[TileFrames];
        for (int j = 0; j < TileFrames; ++j) {
            gained[j] = (tile % 2 == 0 ? 1.0f : -1.0f) * (0.3f + 0.0004f * (tile * TileFrames + j));
            folds[j] = j % 5 != 2;
            arguments[j] = (static_cast<double>(-gained[j]) * DegreesPerRadian) * RadiansPerDegree;
        }
        LooseSine(arguments, TileFrames, own);
        float out[TileFrames];
        ShapeTile(loose, gained, folds, TileFrames, out);
        for (int j = 0; j < TileFrames; ++j) {
            const float library = static_cast<float>(SineRadians(static_cast<double>(-gained[j])));
            apart += folds[j] && Bits(static_cast<float>(own[j])) != Bits(library);
            ASSERT_EQ(Bits(out[j]), Bits((folds[j] ? library : gained[j]) * 0.25f))
                << "sample " << j << " of tile " << tile;
        }
    }
    EXPECT_GT(apart, 10) << "the stand-in sine never rounds apart from the C library's";
}

// The generator follows whatever sine the C library in the process has: run the block tests
// in a child whose C library is told (GLIBC_TUNABLES) to take its sine variant for a processor
// without AVX2 and FMA, which rounds some results differently. The reference in the child
// uses that same sine. Premise: that variant differs from this process's; where the processor
// lacks AVX2 or FMA it is the one every process already has, and the block tests of this
// process already are that run.
TEST(TonePaths, ResultsFollowTheLibrarySineVariant) {
    const std::string tunables = "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA";
    const ChildRun own = RunProbe("");
    const ChildRun other = RunProbe(tunables);
    ASSERT_EQ(own.status, 0) << own.output;
    ASSERT_EQ(other.status, 0) << other.output;
    ASSERT_FALSE(Field(own.output, "sine digest").empty()) << own.output;
    if (Field(other.output, "sine digest") == Field(own.output, "sine digest"))
        GTEST_SKIP() << "the C library's sine is the same variant under " << tunables
                     << " on this processor";

    const ChildRun blocks =
        RunChild(tunables, Self(), "--gtest_filter='*ToneBlockMatchesReference*:ToneBlock.*'");
    ASSERT_EQ(blocks.status, 0) << blocks.output;
    ASSERT_NE(blocks.output.find("[  PASSED  ]"), std::string::npos) << blocks.output;
}

} // namespace
