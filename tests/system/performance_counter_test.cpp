/*
 * Checks the conversions between ticks and milliseconds at the edges of their ranges, then the
 * watch that reports elapsed time in both units. The watch first runs on a counter advanced by
 * hand, so its readings can be compared exactly. On its default counter only the frequency and the
 * order of readings can be relied on.
 */
#include "system/performance_counter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/system/thread_test_support.h"

namespace Orlo::System {
namespace {

TEST(TicksToMilliseconds, StaysExactWhereTicksTimesAThousandWouldOverflow)
{
    constexpr int64_t kNanosecondsPerSecond = 1000000000;
    // About 1.728e16 ticks; times 1000 that is 1.728e19, past the int64_t maximum of about
    // 9.22e18. The added 500000 ns must survive as the final 0.5 ms.
    const int64_t twoHundredDays = int64_t{200} * 24 * 3600 * kNanosecondsPerSecond + 500000;
    EXPECT_DOUBLE_EQ(TicksToMilliseconds(twoHundredDays, kNanosecondsPerSecond),
                     200.0 * 24 * 3600 * 1000 + 0.5);
    EXPECT_DOUBLE_EQ(TicksToMilliseconds(1500, 1000), 1500.0);
    EXPECT_EQ(TicksToMilliseconds(5, 0), 0.0);
}

TEST(MillisecondsToTicks, TruncatesAndBoundsOddPeriods)
{
    EXPECT_EQ(MillisecondsToTicks(20.0, 1000000), 20000);
    // 0.0015 ms at 1000000 ticks a second is 1.5 ticks, cut to 1.
    EXPECT_EQ(MillisecondsToTicks(0.0015, 1000000), 1);
    EXPECT_EQ(MillisecondsToTicks(-5.0, 1000000), 0);
    EXPECT_EQ(MillisecondsToTicks(std::nan(""), 1000000), 0);
    EXPECT_GT(MillisecondsToTicks(1.0e300, 1000000000), int64_t{1} << 60);
}

TEST(CPreciseCPUWatch, ReadsZeroUntilStartedAndFreezesWhenStopped)
{
    Testing::CManualCounter counter;
    CPreciseCPUWatch watch(&counter);
    EXPECT_TRUE(watch.IsFrequencyValid());
    EXPECT_EQ(watch.GetElapsedTicks(), 0);
    watch.Start();
    counter.AdvanceMs(30);
    EXPECT_DOUBLE_EQ(watch.GetElapsedMilliseconds(), 30.0);
    watch.Stop();
    counter.AdvanceMs(30);
    EXPECT_DOUBLE_EQ(watch.GetElapsedMilliseconds(), 30.0);
    watch.Start(); // restarts
    counter.AdvanceMs(5);
    EXPECT_DOUBLE_EQ(watch.GetElapsedMilliseconds(), 5.0);
    watch.Reset();
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_EQ(watch.GetElapsedTicks(), 0);
}

TEST(CPreciseCPUWatch, OnTheSystemCounterTimeOnlyMovesForward)
{
    CPreciseCPUWatch watch;
    EXPECT_EQ(watch.GetFrequency(), 1000000000);
    watch.Start();
    const int64_t first = watch.GetElapsedTicks();
    EXPECT_GE(watch.GetElapsedTicks(), first);
}

} // namespace
} // namespace Orlo::System
