// The waveform view and the refill step, over a recording window layer and a scripted
// audio stream.

#include "recording_platform.h"
#include "scripted_stream.h"

#include "oracle.h"
#include "refill.h"
#include "state.h"
#include "waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Works out at 1024 with the call counts checked below: column n shows sample 2n.
constexpr int Columns = BlockFrames / 2; // one segment per even sample

class View : public ::testing::Test {
  protected:
    // The platform, stream, sample block, phase and tick are globals that outlive a test, so each
    // one is put back here; otherwise calls and phase from an earlier test would leak into the
    // next. The refill test computes its reference at SampleRate, so the stream has to carry that
    // rate too.
    void SetUp() override {
        recordingPlatform = {};
        scriptedStream = {};
        std::fill(std::begin(SampleBlock), std::end(SampleBlock), 0.0f);
        phase = 0.0f;
        tick = 0.0f;
        stream.sampleRate = SampleRate;
    }

    // Keeps the recorded order, so element n is the n-th segment drawn, whatever other calls lie
    // between.
    static std::vector<PlatformCall> Lines() {
        std::vector<PlatformCall> lines;
        for (const auto &call : recordingPlatform.calls)
            if (call.kind == PlatformCall::Line) lines.push_back(call);
        return lines;
    }
};

// Row a sample is drawn at, computed here independently: the scaling rounds to float before
// the offset is added.
float Row(float sample) {
    // The volatile store forces the product to a real float and keeps the compiler from fusing it
    // with the addition, which would round once instead of twice and could miss the exact
    // comparisons. For example 0.5 gives 250 + 250 = 500 and -0.5 gives 0.
    volatile float scaled = sample * 500.0f;
    return scaled + 250.0f;
}

TEST_F(View, DrawsEachEvenSampleAsASegmentFromThePreviousOne) {
    // A ramp from -0.04 to 0.056 that repeats every 97 samples, so rows stay between about 230 and
    // 278. Neighbouring samples lie at least half a row apart, enough for the exact comparison to
    // tell an odd sample from the even one expected.
    for (int i = 0; i < BlockFrames; ++i)
        SampleBlock[i] = 0.001f * static_cast<float>(i % 97) - 0.04f;
    DrawWaveform();

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(Columns));
    float previous = 0.0f; // every frame starts from the top edge
    for (int column = 0; column < Columns; ++column) {
        const PlatformCall &line = lines[column];
        // Column 3, for instance, reads sample 6, about -0.034, and so ends near row 233.
        const float y = Row(SampleBlock[2 * column]);
        EXPECT_EQ(line.x1, static_cast<float>(column));
        EXPECT_EQ(line.x2, static_cast<float>(column));
        EXPECT_EQ(line.y1, previous) << column;
        EXPECT_EQ(line.y2, y) << column;
        EXPECT_EQ(line.arg, 1) << "last pixel drawn";
        // The segments form one chain: each starts on the row where the one before it ended.
        previous = y;
    }
}

TEST_F(View, SilentBlockIsAFlatLineAtMidHeight) {
    DrawWaveform();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(Columns));
    // Only the first segment is not flat: it drops from row 0 to the middle, because the starting
    // row is fixed and not taken from a sample.
    EXPECT_EQ(lines[0].y1, 0.0f);
    EXPECT_EQ(lines[0].y2, 250.0f);
    for (int column = 1; column < Columns; ++column) {
        EXPECT_EQ(lines[column].y1, 250.0f);
        EXPECT_EQ(lines[column].y2, 250.0f);
    }
}

TEST_F(View, HalfScaleReachesTheEdgesAndOddSamplesAreNeverDrawn) {
    // Even samples alternate between 0.5 and -0.5, so column 0 ends on row 500 and column 1 on row
    // 0. Every odd sample is 0.3, which would show up as row 400.
    for (int i = 0; i < BlockFrames; ++i)
        SampleBlock[i] = (i % 2 == 1) ? 0.3f : (i % 4 == 0 ? 0.5f : -0.5f);
    DrawWaveform();
    for (const auto &line : Lines()) {
        EXPECT_TRUE(line.y2 == 500.0f || line.y2 == 0.0f) << line.y2;
        EXPECT_NE(line.y2, Row(0.3f));
    }
}

TEST_F(View, PresentsThenClearsOncePerFrameAndCountsTheBlock) {
    DrawWaveform();
    // 1024 segments, one Flip and one Cls. The count is asserted first because the indexing below
    // relies on it.
    ASSERT_EQ(recordingPlatform.calls.size(), 1026u);
    // The Flip has to follow the last segment and precede the Cls; clearing first would present an
    // empty frame.
    EXPECT_EQ(recordingPlatform.calls[Columns].kind, PlatformCall::Flip);
    EXPECT_EQ(recordingPlatform.calls[Columns].arg, -1);
    EXPECT_EQ(recordingPlatform.calls[1025].kind, PlatformCall::Cls);
    // Drawing alone advances the counter, with no refill involved.
    EXPECT_EQ(tick, 1.0f);
    DrawWaveform();
    EXPECT_EQ(tick, 2.0f);
}

TEST_F(View, TheBlockCounterStopsAtTwoToThe24th) {
    // A float has 24 significant bits, so 16777215 + 1 is still exact, but 16777216 + 1 falls
    // halfway between two floats and rounds back to 16777216. From there the counter stays put.
    tick = 16777215.0f;
    DrawWaveform();
    EXPECT_EQ(tick, 16777216.0f);
    DrawWaveform();
    EXPECT_EQ(tick, 16777216.0f);
}

TEST_F(View, RefillsAndDrawsOnlyWhenASubBufferIsFree) {
    // The same position is handed to the reference generator below, so both compute the same tone.
    recordingPlatform.mouseX = 512;
    recordingPlatform.mouseY = 250;
    const bool script[] = {true, true, false, false, false, true, false};
    scriptedStream.freeScript.assign(std::begin(script), std::end(script));

    // Declared outside the loop so that the reference phase spans the blocks, and left alone on
    // steps that find nothing free.
    float oraclePhase = 0.0f;
    int refills = 0;
    for (bool free : script) {
        // Cleared on each step so that the call indices below count from its start. The stream's
        // updates are not cleared, which is why their expected number grows with refills.
        recordingPlatform.calls.clear();
        EXPECT_EQ(RefillStep(), free);
        if (!free) {
            EXPECT_TRUE(recordingPlatform.calls.empty())
                << "nothing is queried or drawn while polling";
            continue;
        }
        // The block handed over is the next block of the tone, from SampleBlock itself.
        ASSERT_EQ(scriptedStream.updates.size(), static_cast<size_t>(refills + 1));
        EXPECT_EQ(scriptedStream.updateSources.back(), static_cast<const void *>(SampleBlock));
        std::vector<float> expected(BlockFrames);
        // The block number passed is the count before this refill: 0 for the first block, while
        // tick reads 1 once that block has been drawn.
        ReferenceGenerateBlock(expected.data(), BlockFrames, oraclePhase,
                               static_cast<float>(refills), SampleRate, 512, 250, WindowWidth,
                               WindowHeight);
        // Compared byte by byte, so even a difference in the last bit of one sample fails.
        EXPECT_EQ(0, std::memcmp(scriptedStream.updates.back().data(), expected.data(),
                                 sizeof(float) * BlockFrames));
        // Queries (two per sample) come before the drawing, which ends with one present.
        ASSERT_EQ(recordingPlatform.calls.size(), 2u * BlockFrames + 1026u);
        EXPECT_EQ(recordingPlatform.calls[0].kind, PlatformCall::MouseY);
        EXPECT_EQ(recordingPlatform.calls[1].kind, PlatformCall::MouseX);
        // With 2048 samples the queries fill indices 0 to 4095, and the first segment sits at
        // 4096.
        EXPECT_EQ(recordingPlatform.calls[2 * BlockFrames].kind, PlatformCall::Line);
        EXPECT_EQ(std::count_if(recordingPlatform.calls.begin(), recordingPlatform.calls.end(),
                                [](const PlatformCall &c) { return c.kind == PlatformCall::Flip; }),
                  1);
        ++refills;
        EXPECT_EQ(tick, static_cast<float>(refills));
    }
    EXPECT_EQ(refills, 3);
    EXPECT_TRUE(scriptedStream.resumedAfter.empty()) << "a stream not held is never resumed";
    EXPECT_TRUE(scriptedStream.raisedAfter.empty());
}

TEST_F(View, AHeldStreamSoundsOnceItsFirstTwoBlocksAreIn) {
    // Twice: the new stream of a reopened device is held again.
    for (int round = 0; round < 2; ++round) {
        // The scripted stream's lists keep growing across rounds, so expectations are relative to
        // these counts. The first round makes three updates and one resume, so the second starts
        // from 3 and 1 and expects its resume after update 5.
        const size_t before = scriptedStream.updates.size();
        const size_t resumes = scriptedStream.resumedAfter.size();
        HoldStreamUntilFull();
        EXPECT_EQ(scriptedStream.pausedAfter.back(), before);
        const bool script[] = {true, false, true, true};
        scriptedStream.freeScript.assign(std::begin(script), std::end(script));
        // One step consumes one script entry; the false entry shows that it is filled blocks that
        // count, not steps.
        RefillStep(); // the first block
        RefillStep(); // nothing free
        EXPECT_EQ(scriptedStream.resumedAfter.size(), resumes)
            << "not resumed before the second block";
        RefillStep(); // the second block
        ASSERT_EQ(scriptedStream.resumedAfter.size(), resumes + 1);
        EXPECT_EQ(scriptedStream.resumedAfter.back(), before + 2);
        // The device may start only with that resume; its thread is raised there and then.
        ASSERT_EQ(scriptedStream.raisedAfter.size(), resumes + 1);
        EXPECT_EQ(scriptedStream.raisedAfter.back(), before + 2);
        RefillStep(); // a third
        EXPECT_EQ(scriptedStream.resumedAfter.size(), resumes + 1) << "resumed once only";
    }
}

} // namespace
