// The tone generator against the reference transcription (bit for bit), on every path it
// has for computing the partial sums, and both against facts about the sound worked out on
// paper rather than taken from either implementation.
#include "choice.h"
#include "oracle.h"
#include "partials.h"
#include "state.h"
#include "tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int Width = WindowWidth;
constexpr int Height = WindowHeight;
constexpr float BaseFrequency = 107.66f;
constexpr double Pi = std::numbers::pi;
const float BelowPi = std::nextafter(static_cast<float>(Pi), 0.0f); // largest float under pi

struct Pointer {
    int x;
    int y;
};

// The generator reads the pointer through plain function pointers, so the position and window
// width the tests script live here; Aim sets them.
Pointer pointerAt{0, 0};
int windowWidth = Width;
int PointerX() {
    return pointerAt.x;
}
int PointerY() {
    return pointerAt.y;
}
int PointerAreaWidth() {
    return windowWidth;
}
int PointerAreaHeight() {
    return Height;
}
constexpr PointerSource FixedPointer{PointerY, PointerAreaHeight, PointerX, PointerAreaWidth};

void Aim(Pointer pointer, int width = Width) {
    pointerAt = pointer;
    windowWidth = width;
}

using Block = std::array<float, BlockFrames>;

// The paths this processor runs, and a scope that makes the generator use one of them.
std::vector<const ToneKernel *> RunnableKernels() {
    std::vector<const ToneKernel *> kernels;
    for (TonePath path : {TonePath::Scalar, TonePath::Sse2, TonePath::Avx2})
        if (const ToneKernel *kernel = KernelFor(path)) kernels.push_back(kernel);
    return kernels;
}

struct UsingKernel {
    explicit UsingKernel(const ToneKernel &kernel) : previous(ActiveKernel()) { UseKernel(kernel); }
    ~UsingKernel() { UseKernel(previous); }
    const ToneKernel &previous;
};

// Runs `check` once with each path the processor runs, traced with its name.
template <typename Check> void ForEachPath(Check check) {
    for (const ToneKernel *kernel : RunnableKernels()) {
        SCOPED_TRACE(testing::Message() << "path " << kernel->name);
        UsingKernel scope(*kernel);
        check();
    }
}

const char *PathName(TonePath path) {
    switch (path) {
    case TonePath::Scalar:
        return "scalar";
    case TonePath::Sse2:
        return "sse2";
    case TonePath::Avx2:
        return "avx2";
    }
    return "?";
}

Block Generate(float tick, float &phase, Pointer pointer) {
    Block block{};
    Aim(pointer);
    GenerateBlock(block.data(), BlockFrames, phase, tick, SampleRate, FixedPointer);
    return block;
}

Block Reference(float tick, float &phase, Pointer pointer, bool *folded = nullptr) {
    Block block{};
    ReferenceGenerateBlock(block.data(), BlockFrames, phase, tick, SampleRate, pointer.x, pointer.y,
                           Width, Height, folded);
    return block;
}

std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}
std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

// The partial sum of `frequency` at `phase` and `tick` as the active kernel computes it, from
// the partials the generator builds.
float PartialSum(float frequency, float phase, float tick) {
    Partials partials;
    if (!BuildPartials(frequency, tick, partials)) {
        ADD_FAILURE() << "more than " << MaxPartials << " partials of " << frequency;
        return std::numeric_limits<float>::quiet_NaN();
    }
    float sum = 0.0f;
    ActiveKernel().partialSums(partials, &phase, 1, &sum);
    return sum;
}

// Index of the first sample whose bits differ, or -1.
int FirstDifference(const Block &a, const Block &b) {
    for (int k = 0; k < BlockFrames; ++k)
        if (Bits(a[k]) != Bits(b[k])) return k;
    return -1;
}

// --- The two sines -------------------------------------------------------------------------

TEST(ToneSine, KnownAnglesAndNonFiniteArguments) {
    const struct {
        double degrees;
        double sine;
    } degreeCases[] = {{0, 0},
                       {30, 0.5},
                       {90, 1},
                       {-90, -1},
                       {180, 0},
                       {270, -1},
                       {765, 0.5 * std::numbers::sqrt2}};
    for (const auto &c : degreeCases)
        EXPECT_NEAR(DegreeSine(c.degrees), c.sine, 1e-12) << c.degrees;

    const struct {
        double radians;
        double sine;
    } radianCases[] = {{0, 0}, {Pi / 6, 0.5}, {Pi / 2, 1}, {-Pi / 2, -1}, {3 * Pi, 0}};
    for (const auto &c : radianCases)
        EXPECT_NEAR(SineRadians(c.radians), c.sine, 1e-12) << c.radians;

    for (double bad :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(DegreeSine(bad))) << bad;
        EXPECT_TRUE(std::isnan(SineRadians(bad))) << bad;
    }
}

// The radian sine goes through degrees and back; that round trip changes the last bit of some
// results, so a plain std::sin would not do.
TEST(ToneSine, MatchesReferenceIncludingTheDegreeRoundTrip) {
    int roundTripChanges = 0;
    for (double x = -300.0; x < 300.0; x += 0.0371) {
        ASSERT_EQ(Bits(DegreeSine(x)), Bits(ReferenceDegreeSine(x))) << x;
        ASSERT_EQ(Bits(SineRadians(x)), Bits(ReferenceSineRadians(x))) << x;
        if (Bits(SineRadians(x)) != Bits(std::sin(x))) ++roundTripChanges;
    }
    EXPECT_GT(roundTripChanges, 0);
}

// --- Bit-exact agreement with the reference ------------------------------------------------

using BlockCase = std::tuple<TonePath, float, float, Pointer>; // path, tick, start phase, pointer

class ToneBlockMatchesReference : public testing::TestWithParam<BlockCase> {};

TEST_P(ToneBlockMatchesReference, BitForBit) {
    const auto [path, tick, startPhase, pointer] = GetParam();
    const ToneKernel *kernel = KernelFor(path);
    if (kernel == nullptr)
        GTEST_SKIP() << "this processor cannot run the " << PathName(path) << " path";
    UsingKernel scope(*kernel);
    float phase = startPhase;
    float referencePhase = startPhase;
    const Block block = Generate(tick, phase, pointer);
    const Block expected = Reference(tick, referencePhase, pointer);

    const int k = FirstDifference(block, expected);
    ASSERT_EQ(k, -1) << "sample " << k << ": " << block[k] << " vs " << expected[k];
    EXPECT_EQ(Bits(phase), Bits(referencePhase));
    EXPECT_TRUE(std::none_of(block.begin(), block.end(), [](float v) { return std::isnan(v); }));
}

std::string BlockCaseName(const testing::TestParamInfo<BlockCase> &info) {
    const float tick = std::get<1>(info.param);
    const float startPhase = std::get<2>(info.param);
    const Pointer pointer = std::get<3>(info.param);
    auto number = [](int v) { return (v < 0 ? "m" : "") + std::to_string(std::abs(v)); };
    return std::string(PathName(std::get<0>(info.param))) + "_tick" +
           std::to_string(static_cast<long>(tick)) +
           (startPhase == 0.0f ? "_phase0" : "_phaseBelowPi") + "_x" + number(pointer.x) + "_y" +
           number(pointer.y);
}

INSTANTIATE_TEST_SUITE_P(
    TicksPhasesPointers, ToneBlockMatchesReference,
    testing::Combine(testing::Values(TonePath::Scalar, TonePath::Sse2, TonePath::Avx2),
                     testing::Values(0.0f, 1.0f, 22.0f, 23.0f, 45.0f, 90.0f, 1822.0f, 16777216.0f),
                     testing::Values(0.0f, BelowPi),
                     testing::Values(Pointer{0, 0}, Pointer{0, 499}, Pointer{512, 250},
                                     Pointer{1000, 400}, Pointer{1023, 499}, Pointer{281, 499},
                                     Pointer{-300, 900}, Pointer{2000, -40})),
    BlockCaseName);

// The running program draws block after block with the tick counting up and the phase carried
// over; the generator must keep nothing from one block to the next but the phase. Splitting a
// block into shorter calls with the same tick must not change it either.
TEST(ToneBlock, ConsecutiveAndSplitBlocksMatchReference) {
    ForEachPath([] {
        float phase = 0.0f;
        float referencePhase = 0.0f;
        for (float tick = 0.0f; tick < 48.0f; tick += 1.0f) {
            const Block block = Generate(tick, phase, {700, 450});
            const Block expected = Reference(tick, referencePhase, {700, 450});
            ASSERT_EQ(FirstDifference(block, expected), -1) << "tick " << tick;
        }

        const std::vector<int> splits[] = {{1, 2047}, {7, 1000, 1041}, {1024, 1024}, {0, 2048}};
        for (const auto &split : splits) {
            float wholePhase = 1.0f;
            const Block whole = Generate(1822.0f, wholePhase, {1023, 499});
            float pieceWisePhase = 1.0f;
            Block pieces{};
            int offset = 0;
            for (int frames : split) {
                GenerateBlock(pieces.data() + offset, frames, pieceWisePhase, 1822.0f, SampleRate,
                              FixedPointer);
                offset += frames;
            }
            ASSERT_EQ(offset, BlockFrames);
            EXPECT_EQ(FirstDifference(pieces, whole), -1) << "split into " << split.size();
            EXPECT_EQ(Bits(pieceWisePhase), Bits(wholePhase));
        }
    });
}

// Blocks over a sweep of ticks on every path, from one reference block each: every tick of a
// whole period of the bandwidth (90 ticks), then ticks far apart up to 20 000 (the spacing
// repeats only every 31.4 ticks), and a run at tick 0, where the harmonics are whole numbers
// and sums land on float rounding boundaries most often, so the vector paths must redo
// partials with the C library's sine there.
TEST(ToneBlock, EveryPathMatchesReferenceOverASweepOfTicks) {
    std::vector<float> ticks;
    for (int t = 0; t < 90; ++t)
        ticks.push_back(static_cast<float>(t));
    for (int t = 90; t <= 20000; t += 97)
        ticks.push_back(static_cast<float>(t));
    for (int repeat = 0; repeat < 24; ++repeat)
        ticks.push_back(0.0f);

    const std::vector<const ToneKernel *> kernels = RunnableKernels();
    std::vector<float> phases(kernels.size(), 0.0f);
    std::vector<unsigned long long> tickZeroFallbacks(kernels.size(), 0);
    float referencePhase = 0.0f;
    const Pointer pointer{0, Height}; // gain 1 and no fold: each output is a partial sum / 4
    for (float tick : ticks) {
        const Block expected = Reference(tick, referencePhase, pointer);
        for (size_t p = 0; p < kernels.size(); ++p) {
            UsingKernel scope(*kernels[p]);
            const unsigned long long before = ToneFallbacks();
            const Block block = Generate(tick, phases[p], pointer);
            if (tick == 0.0f) tickZeroFallbacks[p] += ToneFallbacks() - before;
            const int k = FirstDifference(block, expected);
            ASSERT_EQ(k, -1) << kernels[p]->name << " tick " << tick << " sample " << k << ": "
                             << block[k] << " vs " << expected[k];
            ASSERT_EQ(Bits(phases[p]), Bits(referencePhase)) << kernels[p]->name;
        }
    }
    for (size_t p = 0; p < kernels.size(); ++p) {
        if (kernels[p]->path == TonePath::Scalar)
            EXPECT_EQ(tickZeroFallbacks[p], 0u);
        else
            EXPECT_GT(tickZeroFallbacks[p], 0u) << kernels[p]->name << " never fell back";
    }
}

// The pointer is read again for every sample, so a pointer that moves during a block shows in
// it sample by sample.
std::string queryLog;
int scriptedSample = 0;
constexpr Pointer Script[] = {{512, 250}, {1000, 400}, {0, 499},  {1023, 499}, {-300, 900},
                              {281, 499}, {2000, -40}, {1023, 0}, {600, 480}};
constexpr int ScriptLength = static_cast<int>(std::size(Script));
int LoggedY() {
    queryLog += 'Y';
    return Script[scriptedSample % ScriptLength].y;
}
int LoggedHeight() {
    queryLog += 'H';
    return Height;
}
int LoggedX() {
    queryLog += 'X';
    return Script[scriptedSample % ScriptLength].x;
}
int LoggedWidth() {
    queryLog += 'W';
    ++scriptedSample; // the last query of a sample
    return Width;
}

TEST(ToneBlock, ReadsThePointerOncePerSampleInOrder) {
    ForEachPath([] {
        constexpr int Frames = 3 * ScriptLength;
        queryLog.clear();
        scriptedSample = 0;
        std::array<float, Frames> block{};
        float phase = 0.0f;
        GenerateBlock(block.data(), Frames, phase, 1822.0f, SampleRate,
                      PointerSource{LoggedY, LoggedHeight, LoggedX, LoggedWidth});

        std::string expectedLog;
        for (int k = 0; k < Frames; ++k)
            expectedLog += "YHXW";
        EXPECT_EQ(queryLog, expectedLog);

        float referencePhase = 0.0f;
        for (int k = 0; k < Frames; ++k) {
            const Pointer p = Script[k % ScriptLength];
            float expected = 0.0f;
            ReferenceGenerateBlock(&expected, 1, referencePhase, 1822.0f, SampleRate, p.x, p.y,
                                   Width, Height);
            EXPECT_EQ(Bits(block[k]), Bits(expected)) << "sample " << k;
        }
    });
}

// 4400 / 3 in float is a little below a third of the tick-0 bandwidth limit of 4400, but three
// times it rounds to 4400 in float, so the third harmonic is left out.
TEST(TonePartialSum, MatchesReferenceForOtherFrequencies) {
    const float frequencies[] = {BaseFrequency, 55.0f, 220.5f, 1000.0f, 4400.0f / 3.0f, 9000.0f};
    const float ticks[] = {0.0f,    23.0f,       67.5f,
                           1822.0f, 16777216.0f, std::numeric_limits<float>::infinity()};
    ForEachPath([&] {
        for (float frequency : frequencies)
            for (float tick : ticks)
                for (float phase = -3.1f; phase < 3.14f; phase += 0.197f)
                    ASSERT_EQ(Bits(PartialSum(frequency, phase, tick)),
                              Bits(ReferencePartialSum(frequency, phase, tick)))
                        << "frequency " << frequency << " tick " << tick << " phase " << phase;
    });
}

// Rounding the product and then the sum, against one fused multiply-add: in double the two
// differ now and then, but only rarely does that reach the float sum (about once in 10^9
// samples), so a scan of ordinary blocks cannot tell them apart. These block start phases were
// found by searching for samples where it does; the test first checks that they still do.
TEST(TonePartialSum, RoundsProductAndSumSeparately) {
    ForEachPath([] {
        const struct {
            float tick;
            float start; // phase before the first sample
        } cases[] = {{0.0f, 0x1.45156cp+0f}, {0.0f, -0x1.4cefecp+0f}};
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "tick " << c.tick << " start " << c.start);
            const float phase = ReferenceAdvancePhase(c.start, SampleRate);
            const float separate = ReferencePartialSum(BaseFrequency, phase, c.tick);
            const float fused =
                ReferencePartialSum(BaseFrequency, phase, c.tick, Accumulation::Fused);
            ASSERT_NE(Bits(separate), Bits(fused));

            EXPECT_EQ(Bits(PartialSum(BaseFrequency, phase, c.tick)), Bits(separate));
            float blockPhase = c.start;
            float sample = 0.0f;
            Aim({0, Height}); // gain 1, no fold: the sample is the sum over 4
            GenerateBlock(&sample, 1, blockPhase, c.tick, SampleRate, FixedPointer);
            EXPECT_EQ(Bits(sample), Bits(separate * 0.25f));
            EXPECT_NE(Bits(sample), Bits(fused * 0.25f));
        }
    });
}

// --- Facts about the sound -----------------------------------------------------------------

// At tick 0 the bandwidth limit is 1.1 x 4000 = 4400 Hz and the spacing is exactly 1, so the
// sum is the first 40 harmonics (40 x 107.66 = 4306 < 4400 < 4414 = 41 x 107.66) of
// sin(n phase) / n. Checked at phases where the 40th and 41st terms are both large enough to
// tell 39, 40 and 41 harmonics apart.
TEST(ToneFacts, TickZeroSumsTheFirstFortyHarmonics) {
    EXPECT_EQ(ReferencePartialCount(BaseFrequency, 0.0f), 40);
    int checked = 0;
    for (float phase = -3.1f; phase < 3.1f; phase += 0.0113f) {
        const double x = phase;
        if (std::abs(std::sin(40 * x) / 40) < 0.01 || std::abs(std::sin(41 * x) / 41) < 0.01)
            continue;
        double expected = 0;
        for (int n = 1; n <= 40; ++n)
            expected += std::sin(n * x) / n;
        ASSERT_NEAR(PartialSum(BaseFrequency, phase, 0.0f), expected, 2e-5) << phase;
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

TEST(ToneFacts, PartialCountStaysBetweenTwoAndSeventyEight) {
    int fewest = 1000;
    int most = 0;
    for (float tick = 0.0f; tick <= 2000.0f; tick += 1.0f) {
        const int count = ReferencePartialCount(BaseFrequency, tick);
        fewest = std::min(fewest, count);
        most = std::max(most, count);
    }
    EXPECT_GE(fewest, 2);
    EXPECT_LE(most, 78);
    EXPECT_EQ(ReferencePartialCount(BaseFrequency, 1822.0f), 77);
}

TEST(ToneFacts, FirstBlockStartsAsExpected) {
    ForEachPath([] {
        const struct {
            Pointer pointer;
            std::vector<float> firstOutputs; // to within 0.005
            int firstFold;                   // -1: no sample of the block folds
        } cases[] = {
            {{512, 250}, {0.075f, 0.14f, 0.19f, 0.22f, 0.23f}, -1},
            {{1000, 400}, {0.12f, -0.20f}, 1},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "pointer " << c.pointer.x << "," << c.pointer.y);
            float phase = 0.0f;
            const Block block = Generate(0.0f, phase, c.pointer);
            for (size_t k = 0; k < c.firstOutputs.size(); ++k)
                EXPECT_NEAR(block[k], c.firstOutputs[k], 0.005) << "sample " << k;

            std::array<bool, BlockFrames> folded{};
            float referencePhase = 0.0f;
            Reference(0.0f, referencePhase, c.pointer, folded.data());
            const auto fold = std::find(folded.begin(), folded.end(), true);
            EXPECT_EQ(fold == folded.end() ? -1 : static_cast<int>(fold - folded.begin()),
                      c.firstFold);
        }
    });
}

// The fold takes |x / width x s| strictly above one half. Around the pointer positions where
// that product is near 0.5, each sample must be folded exactly when the product (in float)
// is above 0.5, and not when it is 0.5 exactly. The product only lands on 0.5 exactly with
// very wide windows, where x / width takes fine enough steps.
TEST(ToneFacts, FoldsOnlyAboveOneHalf) {
    ForEachPath([] {
        int exactHalves = 0;
        int aboveHalf = 0;
        float phase = 0.0f;
        for (int k = 0; k < BlockFrames; ++k) {
            const float before = phase;
            phase = ReferenceAdvancePhase(phase, SampleRate);
            const float s = PartialSum(BaseFrequency, phase, 0.0f); // gain 1 below: y = height
            if (std::abs(s) < 0.5f) continue;
            for (int width : {1 << 24, 10000019}) {
                const int nearest = static_cast<int>(std::lround(0.5 / s * width));
                for (int x = nearest - 3; x <= nearest + 3; ++x) {
                    const float q = static_cast<float>(x) / static_cast<float>(width) * s;
                    exactHalves += std::abs(q) == 0.5f;
                    aboveHalf += std::abs(q) > 0.5f;
                    float samplePhase = before;
                    float sample = 0.0f;
                    Aim({x, Height}, width);
                    GenerateBlock(&sample, 1, samplePhase, 0.0f, SampleRate, FixedPointer);
                    const float expected = std::abs(q) > 0.5f
                                               ? static_cast<float>(SineRadians(-s)) * 0.25f
                                               : s * 0.25f;
                    ASSERT_EQ(Bits(sample), Bits(expected))
                        << "sample " << k << " width " << width << " x " << x << " q " << q;
                }
            }
        }
        Aim({0, 0});
        EXPECT_GT(exactHalves, 10);
        EXPECT_GT(aboveHalf, 10);
    });
}

// A scan of in-window pointers over the ticks: unfolded outputs stay within 0.46 and folded
// ones within 0.25 (a folded output is a quarter of a sine); the top edge is silent; nothing
// folds with the pointer at the left edge or low enough in the window.
TEST(ToneFacts, InWindowOutputBounds) {
    const int xs[] = {0, 256, 700, 1023};
    const int ys[] = {0, 100, 250, 499};
    int folds = 0;
    float phase = 0.0f;
    for (float tick = 0.0f; tick <= 2000.0f; tick += (tick == 1800.0f ? 22.0f : 200.0f)) {
        float nextPhase = phase;
        for (int x : xs)
            for (int y : ys) {
                std::array<bool, BlockFrames> folded{};
                nextPhase = phase;
                const Block block = Reference(tick, nextPhase, {x, y}, folded.data());
                for (int k = 0; k < BlockFrames; ++k) {
                    auto where = [&] {
                        return testing::Message() << "tick " << tick << " pointer " << x << "," << y
                                                  << " sample " << k;
                    };
                    ASSERT_LE(std::abs(block[k]), folded[k] ? 0.25f : 0.46f) << where();
                    if (y == 0) {
                        ASSERT_EQ(block[k], 0.0f) << where();
                    }
                    if (x == 0 || y <= 100) {
                        ASSERT_FALSE(folded[k]) << where();
                    }
                    folds += folded[k];
                }
            }
        phase = nextPhase;
    }
    EXPECT_GT(folds, 0);
}

TEST(ToneFacts, TopEdgeIsSilentWhereverTheXIs) {
    ForEachPath([] {
        for (float tick : {0.0f, 1822.0f})
            for (int x : {-300, 0, 512, 1023, 2000}) {
                float phase = 0.5f;
                const Block block = Generate(tick, phase, {x, 0});
                EXPECT_TRUE(
                    std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; }))
                    << "tick " << tick << " x " << x;
            }
    });
}

// The phase steps by 2 pi x 107.66 / rate and wraps by one 2 pi when it passes pi. The float
// nearest pi lies above pi, so the phase never exceeds pi, and a wrap lands just above -pi.
TEST(TonePhase, StaysWithinMinusPiToPi) {
    ForEachPath([] {
        // A start from which the first step lands exactly on the float nearest pi, which must wrap.
        const double step44100 = 2 * Pi * 107.66 / 44100;
        float ontoPi = static_cast<float>(Pi - step44100);
        while (static_cast<float>(step44100 + ontoPi) < static_cast<float>(Pi))
            ontoPi = std::nextafter(ontoPi, 4.0f);
        while (static_cast<float>(step44100 + ontoPi) > static_cast<float>(Pi))
            ontoPi = std::nextafter(ontoPi, 0.0f);
        ASSERT_EQ(static_cast<float>(step44100 + ontoPi), static_cast<float>(Pi));

        const struct {
            unsigned sampleRate;
            float start;
        } cases[] = {{44100, 0.0f},  {44100, BelowPi}, {44100, ontoPi},
                     {48000, -3.0f}, {8000, 1.0f},     {96000, 0.0f}};
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "rate " << c.sampleRate << " start " << c.start);
            const double step = 2 * Pi * 107.66 / c.sampleRate; // 107.66 Hz
            float phase = c.start;
            int wraps = 0;
            for (int k = 0; k < 2000; ++k) {
                const float before = phase;
                float sample = 0.0f;
                Aim({512, 250});
                // 67.5 x 4 = 270 degrees puts the bandwidth at its lowest: two partials per sample.
                GenerateBlock(&sample, 1, phase, 67.5f, c.sampleRate, FixedPointer);
                ASSERT_EQ(Bits(phase), Bits(ReferenceAdvancePhase(before, c.sampleRate))) << k;
                ASSERT_LE(static_cast<double>(phase), Pi) << k;
                ASSERT_GT(static_cast<double>(phase), -Pi) << k;
                if (phase < before) {
                    ++wraps;
                    ASSERT_LT(static_cast<double>(phase), -Pi + step + 1e-6) << k;
                } else {
                    ASSERT_NEAR(static_cast<double>(phase), before + step, 1e-6) << k;
                }
            }
            EXPECT_GT(wraps, 0);
        }
    });
}

// The wrap is one subtraction, not a reduction into range: at sample rates below about 108 Hz
// a step is more than 2 pi, and the phase can stay above pi after it.
TEST(TonePhase, WrapsAtMostOncePerSample) {
    ForEachPath([] {
        for (unsigned sampleRate : {1u, 50u, 100u}) {
            float phase = 0.0f;
            float sample = 0.0f;
            Aim({512, 250});
            GenerateBlock(&sample, 1, phase, 67.5f, sampleRate, FixedPointer);
            const float advanced = static_cast<float>(2 * Pi * 107.66 / sampleRate);
            const float once = static_cast<float>(static_cast<double>(advanced) - 2 * Pi);
            EXPECT_EQ(Bits(phase), Bits(once)) << sampleRate;
        }
    });
}

} // namespace
