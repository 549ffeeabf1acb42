/*
 * Checks a multi-channel sample-rate converter built on libsamplerate, from the choice of
 * converter to the samples it writes. Streams describe their memory by pointer, count, offset and
 * stride, and Process reads and writes through them block by block. Reserve takes the block size
 * and ratio beforehand, so that the processing afterwards can run without allocating. Output is
 * judged only after several blocks, because a sinc filter needs some input before its level
 * settles.
 */
#include "audio/dsp/resampler.h"

#include <samplerate.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/allocation_guard.h"

using namespace Orlo::Audio::DSP;

TEST(Resampler, QualityChoosesTheSincConverter)
{
    const int cases[][2] = {{0, SRC_SINC_FASTEST}, {1, SRC_SINC_MEDIUM_QUALITY}, {2, SRC_SINC_BEST_QUALITY},
                            {7, SRC_SINC_MEDIUM_QUALITY}, {-1, SRC_SINC_MEDIUM_QUALITY}};
    // Numbers other than 0, 1 and 2 select the medium converter, while the resampler still reports
    // the number it was given.
    for (const auto& c : cases)
        EXPECT_EQ(CMultiChannelResampler::GetConverterType(c[0]), c[1]) << c[0];
    CMultiChannelResampler resampler(2, 7);
    EXPECT_TRUE(resampler.IsValid());
    EXPECT_EQ(resampler.GetQuality(), 7);
}

TEST(Resampler, MeasuresADelayOnTheStackForUpAndDownSampling)
{
    for (double ratio : {2.0, 0.5, 16.0, 1.0 / 16}) {
        SCOPED_TRACE(ratio);
        CMultiChannelResampler resampler(2, 0);
        // Created after the resampler, so the converters' own set-up does not count, only what
        // MeasureLatency does.
        Orlo::Test::CAllocationGuard guard;
        const double latency = resampler.MeasureLatency(ratio);
        EXPECT_EQ(guard.GetAllocations(), 0);
        EXPECT_GT(latency, 0.0);
        EXPECT_LT(latency, 4096.0);
    }
    // No channels gives a latency of 0, which callers can tell apart from the -1 of a refused
    // ratio.
    EXPECT_EQ(CMultiChannelResampler(0, 1).MeasureLatency(2.0), 0.0);
    // Outside the library's range, also ratios whose frame counts overflow an integer.
    for (double ratio : {1000.0, 0.0, -2.0, 1e300, std::nan(""), HUGE_VAL})
        EXPECT_EQ(CMultiChannelResampler(1, 1).MeasureLatency(ratio), -1.0) << ratio;
}

TEST(Resampler, ConvertsAConstantLevelAfterTheConvertersSettle)
{
    CMultiChannelResampler resampler(1, 1);
    resampler.Reserve(64, 2.0);
    std::vector<float> in(64, 0.5f), out(128, 0.0f);
    CAudioStream input(in.data(), 64), output(out.data(), 128);
    CAudioStreams inputs(1, &input, false), outputs(1, &output, false);
    int produced = 0;
    for (int block = 0; block < 100; ++block)
        produced = resampler.Process(inputs, outputs, 64, 2.0);
    EXPECT_EQ(produced, 128);
    for (float x : out)
        EXPECT_NEAR(x, 0.5f, 1e-3f); // sinc ripple on a settled DC level
}

TEST(Resampler, NeverOverrunsShortOrStridedOutputsOrConstantInputs)
{
    CMultiChannelResampler resampler(2, 0);
    resampler.Reserve(100, 2.0);
    float constant = 0.0f;
    // With stride 0 every read lands on the same float, so code that copied 100 contiguous samples
    // would run past it.
    CAudioStream silentConstant(&constant, 100, 0, 0); // one value standing for 100 samples
    std::vector<float> in(100, 0.25f);
    CAudioStream plain(in.data(), 100);
    CAudioStream inputStreams[] = {CAudioStream(silentConstant), CAudioStream(plain)};
    CAudioStreams inputs(2, inputStreams, false);

    // The eleventh element is a sentinel: 200 frames are produced per block, but this stream can
    // take only 10.
    std::vector<float> shortOut(11, 7.0f);   // the stream has 10 of them
    std::vector<float> interleaved(400, 7.0f); // channel 1 of two, 200 frames
    // Offset 1 and stride 2 put this channel on the odd indexes, the last of its 200 frames at 1 +
    // 199 * 2 = 399.
    CAudioStream outputStreams[] = {CAudioStream(shortOut.data(), 10), CAudioStream(interleaved.data(), 200, 1, 2)};
    CAudioStreams outputs(2, outputStreams, false);

    Orlo::Test::CAllocationGuard guard;
    for (int block = 0; block < 20; ++block)
        resampler.Process(inputs, outputs, 100, 2.0);
    EXPECT_EQ(guard.GetAllocations(), 0);
    EXPECT_EQ(shortOut[10], 7.0f);
    for (std::size_t k = 0; k < interleaved.size(); k += 2)
        ASSERT_EQ(interleaved[k], 7.0f) << k; // channel 0 of the block untouched
    EXPECT_NEAR(interleaved[399], 0.25f, 1e-2f);
}

TEST(Resampler, ConvertsOnlyTheChannelsAllSidesHave)
{
    CMultiChannelResampler resampler(2, 0);
    std::vector<float> in(32, 0.5f), out0(64, 7.0f), out1(64, 7.0f);
    CAudioStream input(in.data(), 32);
    CAudioStream outputStreams[] = {CAudioStream(out0.data(), 64), CAudioStream(out1.data(), 64)};
    CAudioStreams inputs(1, &input, false), outputs(2, outputStreams, false);
    // There is one input for two converters and two outputs, so just channel 0 is converted.
    // Process also has to work here without an earlier Reserve.
    for (int block = 0; block < 10; ++block)
        resampler.Process(inputs, outputs, 32, 2.0);
    EXPECT_NE(out0[63], 7.0f);
    EXPECT_EQ(out1, std::vector<float>(64, 7.0f));
}
