/*
 * Checks how CVST3TransportInfo answers from a host's ProcessContext, whose state flags say which
 * fields count. One context serves the whole test and is changed in place: the reader built on it
 * is expected to follow later changes, so it must look through the pointer at each call. The steps
 * therefore depend on order, since the flags set midway stay in force for the frame rates and odd
 * values after them.
 */
#include "formats/vst3/plugin/transport_info.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace Orlo::VST3;
using OrloExt::VST3Plugin::CVST3TransportInfo;

TEST(VST3TransportInfo, ReadsOnlyWhatTheHostMarksValid)
{
    // Zero-initialised, so state holds no flag; the fields below get non-zero values so that a 0
    // read back shows the missing flag at work.
    ProcessContext context{};
    context.sampleRate = 48000.0;
    context.projectTimeSamples = 48000;
    context.tempo = 120.0;
    context.timeSigNumerator = 6;
    context.timeSigDenominator = 8;
    context.projectTimeMusic = 2.5;
    context.barPositionMusic = 1.5;
    context.cycleStartMusic = 4.0;
    context.cycleEndMusic = 8.0;
    context.smpteOffsetSubframes = 40;
    context.frameRate = {30, FrameRate::kDropRate};
    const CVST3TransportInfo invalid(&context);
    EXPECT_EQ(invalid.GetTempo(), 0.0);
    EXPECT_EQ(invalid.GetTimeSigNumerator(), 0);
    EXPECT_EQ(invalid.GetTimeSigDenominator(), 0);
    EXPECT_EQ(invalid.GetPositionInQuarterNotes(), 0.0);
    EXPECT_EQ(invalid.GetBarStartInQuarterNotes(), 0.0);
    EXPECT_EQ(invalid.GetCycleStartInQuarterNotes(), 0.0);
    EXPECT_EQ(invalid.GetSMPTEFrameRate(), 0);
    EXPECT_EQ(invalid.GetSMPTEOffsetFrames(), 0.0);
    EXPECT_FALSE(invalid.IsPlaying());
    // The sample position carries no flag.
    EXPECT_EQ(invalid.GetPositionInSamples(), 48000);
    // 48000 samples at 48000 Hz make 1 second.
    EXPECT_EQ(invalid.GetPositionInSeconds(), 1.0);

    // Must follow the checks above, because the first reader points at this same context.
    context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid | ProcessContext::kProjectTimeMusicValid |
                    ProcessContext::kBarPositionValid | ProcessContext::kCycleValid | ProcessContext::kSmpteValid |
                    ProcessContext::kPlaying | ProcessContext::kCycleActive | ProcessContext::kRecording;
    const CVST3TransportInfo valid(&context);
    EXPECT_EQ(valid.GetTempo(), 120.0);
    EXPECT_EQ(valid.GetTimeSigNumerator(), 6);
    EXPECT_EQ(valid.GetTimeSignatureDenominator(), 8);
    EXPECT_EQ(valid.GetPositionInQuarterNotes(), 2.5);
    EXPECT_EQ(valid.GetBarStartInQuarterNotes(), 1.5);
    EXPECT_EQ(valid.GetCycleStartInQuarterNotes(), 4.0);
    EXPECT_EQ(valid.GetCycleEndInQuarterNotes(), 8.0);
    // A frame has 80 subframes, so 40 of them are 0.5 frame.
    EXPECT_EQ(valid.GetSMPTEOffsetFrames(), 0.5);
    EXPECT_TRUE(valid.IsPlaying());
    EXPECT_TRUE(valid.IsCycleActive());
    EXPECT_TRUE(valid.IsRecording());

    // Pull-down at 30 gives the same code as plain 30, while 48 has no code and reads as 0.
    const std::pair<FrameRate, int> rates[] = {
        {{24, 0}, 1}, {{25, 0}, 2}, {{30, 0}, 5}, {{30, FrameRate::kDropRate}, 6}, {{30, FrameRate::kPullDownRate}, 5},
        {{60, 0}, 10}, {{48, 0}, 0}};
    for (const auto& [rate, code] : rates) {
        context.frameRate = rate;
        EXPECT_EQ(valid.GetSMPTEFrameRate(), code) << rate.framesPerSecond << "/" << rate.flags;
    }

    // Values no host means read as not given.
    for (const double odd : {std::nan(""), double(INFINITY), -120.0, 1e308}) {
        SCOPED_TRACE(odd);
        context.tempo = odd;
        // For -120 only the tempo is odd; the positions keep ordinary values.
        context.projectTimeMusic = odd == -120.0 ? 2.5 : odd;
        context.cycleEndMusic = odd == -120.0 ? 8.0 : odd;
        EXPECT_EQ(valid.GetTempo(), 0.0);
        EXPECT_TRUE(std::isfinite(valid.GetPositionInQuarterNotes()));
        EXPECT_TRUE(std::isfinite(valid.GetCycleEndInQuarterNotes()));
    }

    // The position is still 48000 samples, so dividing by this rate would give infinity.
    context.sampleRate = 0.0;
    EXPECT_EQ(valid.GetPositionInSeconds(), 0.0);
    const CVST3TransportInfo none(nullptr);
    EXPECT_EQ(none.GetTempo(), 0.0);
    EXPECT_EQ(none.GetPositionInSamples(), 0);
    EXPECT_FALSE(none.IsPlaying());
}

} // namespace
