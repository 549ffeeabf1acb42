/*
 * Compares exact output samples of a bypass that delays the dry input by a plugin's latency. Each
 * test configures the lines, sets a delay and runs blocks from CBlock, whose outputs start at -9
 * so that a sample left unwritten fails the comparison. The lines keep their contents between
 * calls, so the order of Feed and ProcessBypassed decides what comes out, and a block without
 * inputs drains what is still held. Further tests cover silence marks, buffer lengths and
 * allocations.
 */
#include "audio/pluginhost/bypass_delay_lines.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/dsp/audio_stream.h"
#include "tests/support/allocation_guard.h"

namespace {

using namespace Orlo::Audio;
using PluginHost::BypassDelayLines;

// Channels of plain float memory and the context over them.
struct CBlock
{
    CBlock(std::vector<std::vector<float>> in, int outputCount, int samples)
        : inputData(std::move(in)),
          outputData(size_t(outputCount), std::vector<float>(size_t(samples), -9.0f))
    {
        // The streams point straight into the channel vectors, so neither may be resized once this
        // has run. The containers below are built after the last emplace_back, because growing a
        // stream vector can move its array.
        for (auto& channel : inputData)
            inputStreams.emplace_back(channel.data(), int(channel.size()));
        for (auto& channel : outputData)
            outputStreams.emplace_back(channel.data(), int(channel.size()));
        inputs = std::make_unique<DSP::CAudioStreams>(int(inputStreams.size()), inputStreams.data(), false);
        outputs =
            std::make_unique<DSP::CAudioStreams>(int(outputStreams.size()), outputStreams.data(), false);
        // An empty input list gives a null inputs pointer, not a container of zero channels; the
        // tail blocks rely on this.
        context.inputs = inputData.empty() ? nullptr : inputs.get();
        context.outputs = outputs.get();
        context.samplesCount = samples;
    }

    std::vector<std::vector<float>> inputData;
    std::vector<std::vector<float>> outputData;
    std::vector<DSP::CAudioStream> inputStreams;
    std::vector<DSP::CAudioStream> outputStreams;
    std::unique_ptr<DSP::CAudioStreams> inputs;
    std::unique_ptr<DSP::CAudioStreams> outputs;
    Plugin::AudioProcessContext context;
};

TEST(BypassDelayLines, DelaysTheDryInputByTheLatency)
{
    struct Case
    {
        int delay;
        std::vector<float> expected;
        bool staysCleared;
    };
    // A delay of 3 on five samples gives three zeros, then 1 and 2. Zero and negative delays pass
    // the input straight through and leave the line's cleared flag set.
    const Case cases[] = {
        {3, {0, 0, 0, 1, 2}, false},
        {1, {0, 1, 2, 3, 4}, false},
        {0, {1, 2, 3, 4, 5}, true},
        {-5, {1, 2, 3, 4, 5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        BypassDelayLines lines;
        lines.Configure(0, 1);
        lines.SetDelay(c.delay);
        CBlock block({{1, 2, 3, 4, 5}}, 1, 5);
        lines.ProcessBypassed(block.context);
        EXPECT_EQ(block.outputData[0], c.expected);
        EXPECT_EQ(lines.GetLine(0).cleared, c.staysCleared);
    }
}

TEST(BypassDelayLines, FeedingWhileProcessingKeepsTheBypassInTime)
{
    BypassDelayLines lines;
    lines.Configure(0, 1);
    lines.SetDelay(2);
    CBlock fed({{1, 2, 3}}, 1, 3);
    lines.Feed(fed.context);
    CBlock bypassed({{4, 5, 6}}, 1, 3);
    lines.ProcessBypassed(bypassed.context);
    // The joined input runs from 1 to 6 with a delay of 2: the block begins with the fed 2 and 3
    // and ends with its own 4.
    EXPECT_EQ(bypassed.outputData[0], (std::vector<float>{2, 3, 4}));
    // Without inputs the lines play out what they hold, then silence.
    CBlock tail({}, 1, 4);
    lines.ProcessBypassed(tail.context);
    EXPECT_EQ(tail.outputData[0], (std::vector<float>{5, 6, 0, 0}));
}

TEST(BypassDelayLines, OutputsWithoutInputAreMarkedSilent)
{
    BypassDelayLines lines;
    lines.Configure(0, 4);
    lines.SetDelay(1);
    CBlock block({{1, 2}, {3, 4}}, 4, 2);
    // The marks are taken off first, so a stream that is silent afterwards was marked by
    // ProcessBypassed.
    for (auto& stream : block.outputStreams)
        stream.SetSilent(false);
    lines.ProcessBypassed(block.context);
    EXPECT_EQ(block.outputData[0], (std::vector<float>{0, 1}));
    EXPECT_EQ(block.outputData[1], (std::vector<float>{0, 3}));
    EXPECT_FALSE(block.outputStreams[1].IsSilent());
    EXPECT_TRUE(block.outputStreams[2].IsSilent());
    EXPECT_TRUE(block.outputStreams[3].IsSilent());
}

TEST(BypassDelayLines, LengthsArePowersOfTwoAndTheLatencyIsCapped)
{
    BypassDelayLines lines;
    lines.Configure(64, 2);
    EXPECT_EQ(lines.GetLine(0).buffer.GetSize(), 64);
    // Pairs of latency and expected buffer length: 100 rounds up to 128, 128 stays, and 1 falls
    // back to the configured minimum of 64, which also shows that a buffer gets shorter again.
    const int cases[][2] = {{100, 128},
                            {128, 128},
                            {1, 64},
                            {(1 << 30) + 7, BypassDelayLines::kMaxDelay},
                            {0x7fffffff, BypassDelayLines::kMaxDelay}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        lines.SetDelay(c[0]);
        EXPECT_EQ(lines.GetLine(1).buffer.GetSize(), c[1]);
        EXPECT_LE(lines.GetLine(1).delay, BypassDelayLines::kMaxDelay);
    }
    BypassDelayLines small;
    // A negative minimum is stored as 0, yet the buffer still has 2 samples.
    small.Configure(-3, 1);
    EXPECT_EQ(small.GetMinimumLength(), 0);
    EXPECT_EQ(small.GetLine(0).buffer.GetSize(), 2);
    small.Configure(1, 1);
    EXPECT_EQ(small.GetLine(0).buffer.GetSize(), 2);
    small.Configure(5, -1); // keeps the line
    EXPECT_EQ(small.GetLinesCount(), 1);
    EXPECT_EQ(small.GetLine(0).buffer.GetSize(), 8);
}

TEST(BypassDelayLines, BlocksAllocateNothing)
{
    BypassDelayLines lines;
    lines.Configure(0, 2);
    lines.SetDelay(300);
    CBlock block({std::vector<float>(256, 0.5f), std::vector<float>(256, 0.25f)}, 2, 256);
    CBlock tail({}, 2, 256);
    // Created after the lines and blocks, whose setup does allocate. Setting the unchanged delay
    // of 300 again is part of what must not allocate.
    Orlo::Test::CAllocationGuard guard;
    for (int k = 0; k < 4; ++k) {
        lines.SetDelay(300);
        lines.Feed(block.context);
        lines.ProcessBypassed(block.context);
        lines.ProcessBypassed(tail.context);
    }
    EXPECT_TRUE(guard.IsClean());
}

} // namespace
