/*
 * Checks a sample counter that tells when the next output is due: the period is the sample rate
 * divided by the refresh rate, Advance adds samples, and Reset starts the count again.
 */
#include "audio/dsp/output_data_sync.h"

#include <limits>

#include <gtest/gtest.h>

using namespace Orlo::Audio::DSP;

TEST(OutputDataSync, DueAfterAPeriodOfSamples)
{
    COutputDataSync sync;
    sync.SetRefreshRate(50.0);
    sync.SetSampleRate(48000.0);
    EXPECT_EQ(sync.GetPeriod(), 960);
    EXPECT_TRUE(sync.IsDue()); // right after a sample-rate change
    sync.Reset();
    sync.Advance(512);
    EXPECT_FALSE(sync.IsDue());
    sync.Advance(512);
    EXPECT_TRUE(sync.IsDue());

    sync.SetRefreshRate(30.0); // period recomputed, count kept
    EXPECT_EQ(sync.GetPeriod(), 1600);
    // The 1024 samples counted so far exceed the old period of 960 but not the new one of 1600.
    EXPECT_FALSE(sync.IsDue());
    EXPECT_EQ(sync.GetRefreshRate(), 30.0);
}

TEST(OutputDataSync, ZeroRefreshRateMakesEveryCheckDueAndCountsSaturate)
{
    COutputDataSync sync;
    sync.SetSampleRate(44100.0);
    sync.SetRefreshRate(0.0);
    sync.Reset();
    EXPECT_TRUE(sync.IsDue());

    sync.SetRefreshRate(1.0);
    sync.Reset();
    // The sum is beyond an int's range, yet the count must still read as past the 44100-sample
    // period.
    for (int i = 0; i < 3; ++i)
        sync.Advance(std::numeric_limits<int>::max());
    EXPECT_TRUE(sync.IsDue());
}
