// The refill step allocates nothing: every block reuses the same storage. Counted by
// replacing the global allocation functions for this test binary.

#include "recording_platform.h"
#include "scripted_stream.h"

#include "refill.h"
#include "state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

void *operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}

namespace {

TEST(Allocation, RefillingBlocksAllocatesNothing) {
    stream.sampleRate = SampleRate;
    recordingPlatform.mouseX = 1000;
    recordingPlatform.mouseY = 400;
    scriptedStream.freeScript.assign(20, true);
    // The recorders keep what they see; make room first so that only the step is counted.
    recordingPlatform.calls.clear();
    recordingPlatform.calls.reserve(16 * 1024);
    scriptedStream.updates.clear();
    scriptedStream.updates.reserve(32);
    scriptedStream.updateSources.reserve(32);

    ASSERT_TRUE(RefillStep()); // the first block may set up whatever it needs
    const long before = allocations.load();
    for (int block = 0; block < 10; ++block) {
        recordingPlatform.calls.clear();
        ASSERT_TRUE(RefillStep());
    }
    // The scripted stream copies each block into a vector of its own: 10 allocations that
    // are the recorder's, not the step's.
    EXPECT_EQ(allocations.load() - before, 10);
}

} // namespace
