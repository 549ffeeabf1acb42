/*
 * Checks a sample ring whose length is a power of two and whose mask is that length minus one, so
 * running indexes fold into range. Each test builds its own buffer, drives it through At and the
 * sizing calls, then reads the raw samples or sizes back. Resize and Allocate answer false when
 * they succeed and true when they refuse a size.
 */
#include "core/circular_buffer.h"

#include <gtest/gtest.h>

namespace {

using Orlo::Audio::DSP::Algorithm::CCircularAudioBuffer;

struct SizeCase
{
    int requested;
    int size;
    int mask;
};

// A request of 1 still gives 2 samples, so the mask is 1 and not 0. 1024 is kept as it is, while
// 1000 goes up to it.
constexpr SizeCase kSizeCases[] = {
    {1, 2, 1}, {2, 2, 1}, {3, 4, 3}, {5, 8, 7}, {1000, 1024, 1023}, {1024, 1024, 1023},
};

TEST(CircularAudioBuffer, RoundsTheSizeUpToAPowerOfTwoAndStartsCleared)
{
    for (const auto& c : kSizeCases) {
        SCOPED_TRACE(c.requested);
        CCircularAudioBuffer buffer(c.requested);
        ASSERT_NE(buffer.GetSamples(), nullptr);
        EXPECT_EQ(buffer.GetSize(), c.size);
        EXPECT_EQ(buffer.GetMask(), c.mask);
        for (int i = 0; i < buffer.GetSize(); ++i)
            EXPECT_EQ(buffer.GetSamples()[i], 0.0f);
    }
}

TEST(CircularAudioBuffer, RunningIndexesWrapAround)
{
    CCircularAudioBuffer buffer(5); // 8 samples
    for (int i = 0; i < 8; ++i)
        buffer.At(i) = static_cast<float>(i);
    EXPECT_EQ(buffer.At(8), 0.0f);
    // 8003 & 7 is 3, and -1 & 7 is 7.
    EXPECT_EQ(buffer.At(8 * 1000 + 3), 3.0f);
    EXPECT_EQ(buffer.At(-1), 7.0f);
    // 13 & 7 is 5, so the write lands in raw slot 5.
    buffer.At(13) = 42.0f;
    EXPECT_EQ(buffer.GetSamples()[5], 42.0f);
}

TEST(CircularAudioBuffer, ResizeGrowsOnly)
{
    CCircularAudioBuffer buffer(4);
    buffer.At(1) = 1.5f;
    const float* before = buffer.GetSamples();
    EXPECT_FALSE(buffer.Resize(4));
    EXPECT_FALSE(buffer.Resize(2));
    EXPECT_EQ(buffer.GetSamples(), before);
    EXPECT_EQ(buffer.At(1), 1.5f);

    EXPECT_FALSE(buffer.Resize(9));
    EXPECT_EQ(buffer.GetSize(), 16);
    EXPECT_EQ(buffer.GetMask(), 15);
    buffer.Clear();
    EXPECT_EQ(buffer.At(1), 0.0f);
}

TEST(CircularAudioBuffer, EmptyOrRefusedSizesLeaveNoSamples)
{
    CCircularAudioBuffer empty(0);
    EXPECT_EQ(empty.GetSamples(), nullptr);
    EXPECT_EQ(empty.GetSize(), 0);
    // Clearing must also work while there are no samples.
    empty.Clear();
    EXPECT_TRUE(empty.Allocate(-3));
    EXPECT_TRUE(empty.Allocate((1 << 30) + 1)); // would need 2^31 samples
    EXPECT_EQ(empty.GetSize(), 0);

    EXPECT_FALSE(empty.Allocate(3));
    EXPECT_EQ(empty.GetSize(), 4);
    EXPECT_FALSE(empty.Allocate(6)); // a second allocation replaces the first without leaking
    EXPECT_EQ(empty.GetSize(), 8);
}

} // namespace
