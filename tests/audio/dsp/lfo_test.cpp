/*
 * Checks a table-driven oscillator through its public fields and return values: how long the table
 * becomes, how a waveform function fills it, and how the phase moves. Phase and increment are both
 * counted in table points, so the table length is the modulus for every wrap. The tests write
 * m_phase and m_increment directly before a call, which makes each expected number plain
 * arithmetic.
 */
#include "audio/dsp/lfo.h"

#include <gtest/gtest.h>

namespace {

using Orlo::Audio::DSP::Algorithm::CLFO;

TEST(LFO, TableLengthIsTheRequestRoundedUpToAPowerOfTwo)
{
    struct Case
    {
        int requested, length;
    };
    for (const Case& c : {Case{1000, 1024}, Case{1024, 1024}, Case{1, 2}, Case{0, 0}}) {
        SCOPED_TRACE(c.requested);
        CLFO lfo(c.requested);
        EXPECT_EQ(lfo.GetTableSize(), c.length);
        EXPECT_EQ(lfo.m_phase, 0.0);
        EXPECT_EQ(lfo.m_increment, 0.0);
    }
}

TEST(LFO, WaveformFillsTheTableFromTheNormalisedPhase)
{
    CLFO lfo(8);
    lfo.SetWaveform([](double x) { return x; });
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lfo.GetTable()[i], i / 8.0f);
    lfo.SetWaveform(nullptr); // ignored
    EXPECT_EQ(lfo.GetTable()[3], 3 / 8.0f);
}

TEST(LFO, PhaseAdvancesWrapsAndResets)
{
    CLFO lfo(1024);
    lfo.m_increment = 2.5;
    EXPECT_EQ(lfo.Advance(1000), 452.0); // 2500 mod 1024

    lfo.m_increment = 0.5;
    // ResetPhase replaces the 452 left by Advance with 10000 * 0.5; WrapPhase then leaves 5000 - 4
    // * 1024 = 904.
    EXPECT_EQ(lfo.ResetPhase(10000), 5000.0); // not wrapped
    EXPECT_EQ(lfo.WrapPhase(), 904.0);

    lfo.m_phase = -10; // fmod keeps the sign of a negative phase
    EXPECT_EQ(lfo.WrapPhase(), -10.0);
}

TEST(LFO, TimeInCycleCountsSamplesSinceTheCycleStarted)
{
    CLFO lfo(1024);
    lfo.m_phase = 256;
    lfo.m_increment = 2;
    EXPECT_EQ(lfo.GetTimeInCycle(0), 128.0);
    EXPECT_EQ(lfo.GetTimeInCycle(400), 16.0); // 256 + 800 wraps to 32 points
    // A phase that never moves has no start time to divide out, so the answer is 0 rather than
    // infinity.
    lfo.m_increment = 0;
    EXPECT_EQ(lfo.GetTimeInCycle(10), 0.0);
}

TEST(LFO, WithoutATablePhaseOperationsStayNumbers)
{
    CLFO lfo(0);
    lfo.m_increment = 1;
    lfo.m_phase = 3;
    EXPECT_EQ(lfo.WrapPhase(), 3.0);
    // With no length to wrap by, Advance leaves the phase at 3 instead of moving it to 8.
    EXPECT_EQ(lfo.Advance(5), 3.0);
    EXPECT_EQ(lfo.GetTimeInCycle(0), 0.0);
}

} // namespace
