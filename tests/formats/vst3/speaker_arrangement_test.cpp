/*
 * Checks the speaker bit mask chosen for a channel count, with one table row per count.
 */
#include "formats/vst3/speaker_arrangement.h"

#include <gtest/gtest.h>

#include "formats/vst3/component_interfaces.h"

namespace {

TEST(GetDefaultSpeakerArrangement, GivesTheUsualLayoutsAndLowBitsForOtherCounts)
{
    struct Case { int channels; Orlo::VST3::SpeakerArrangement expected; };
    // 15 has no layout of its own and takes the 15 lowest bits, 0x7FFF.
    const Case cases[] = {
        {0, 0},         {1, Orlo::VST3::SpeakerArr::kMono}, {2, Orlo::VST3::SpeakerArr::kStereo},
        {6, 0x3F},      {8, 0xFF},  {9, 0x2D037}, {14, 0x2FE3F}, {24, 0x7307FFFF},
        {15, 0x7FFF},   {16, 0xFFFF}, {31, 0x7FFFFFFF}, {32, 0}, {33, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const auto arrangement = OrloExt::VST3Plugin::GetDefaultSpeakerArrangement(c.channels);
        EXPECT_EQ(arrangement, c.expected);
        // 32 and 33 are left out because their expected masks hold 0 bits and 1 bit.
        if (c.channels <= 31 && c.channels != 0) {
            EXPECT_EQ(Orlo::VST3::SpeakerArr::GetChannelCount(arrangement), c.channels);
        }
    }
}

} // namespace
