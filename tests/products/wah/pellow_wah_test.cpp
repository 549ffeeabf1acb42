#include "products/wah/pellow_wah.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>

#include "tests/products/wah/wah_test_support.h"
#include "tests/support/allocation_guard.h"

namespace {

using namespace WahTest;

constexpr double kFs = 48000;

std::vector<float> Noise(int n, float amplitude, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(rng);
    return v;
}

std::vector<float> Impulse(int n, float height = 1.0f)
{
    std::vector<float> v(n, 0.0f);
    v[0] = height;
    return v;
}

double MaxDifference(const Channels& a, const Channels& b)
{
    double worst = 0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            worst = std::max(worst, std::fabs(double(a[c][i]) - double(b[c][i])));
    return worst;
}

// Renders blocks of the given sizes through the filter and through the reference.
struct Render
{
    Channels wah, reference;
};

Render RenderBoth(double fs, const Values& params, const Channels& input, const std::vector<int>& blocks,
                  CTransport* transport = nullptr)
{
    CRig rig(fs);
    rig.SetParams(params);
    CReferenceWah ref(fs, 2);
    ref.SetParams(params);
    Render r{Channels(2), Channels(2)};
    size_t at = 0;
    for (size_t b = 0; at < input[0].size(); ++b) {
        const size_t n = std::min<size_t>(blocks[b % blocks.size()], input[0].size() - at);
        Channels block(2);
        for (int c = 0; c < 2; ++c)
            block[c].assign(input[c].begin() + at, input[c].begin() + at + n);
        Channels out = rig.Process(block, transport);
        ref.Process(block, transport);
        for (int c = 0; c < 2; ++c) {
            r.wah[c].insert(r.wah[c].end(), out[c].begin(), out[c].end());
            r.reference[c].insert(r.reference[c].end(), block[c].begin(), block[c].end());
        }
        if (transport)
            transport->quarterNotes += n * transport->tempo / 60 / fs;
        at += n;
    }
    return r;
}

// The peaking section built independently: normalised by a0 and run in transposed direct form II.
std::vector<double> PeakingImpulse(double fs, double freq, double octaves, double peakDb, double gainDb,
                                   int n)
{
    const double w = 2 * std::numbers::pi * freq / fs;
    const double A = std::pow(10.0, peakDb / 40);
    const double alpha = std::sin(w) * octaves / 2;
    const double a0 = 1 + alpha / A;
    const double b[3] = {(1 + alpha * A) / a0, -2 * std::cos(w) / a0, (1 - alpha * A) / a0};
    const double a[3] = {1, -2 * std::cos(w) / a0, (1 - alpha / A) / a0};
    const double g = std::pow(10.0, gainDb / 20);
    std::vector<double> out(n);
    double z1 = 0, z2 = 0;
    for (int i = 0; i < n; ++i) {
        const double x = i == 0 ? 1.0 : 0.0;
        const double y = b[0] * x + z1;
        z1 = b[1] * x - a[1] * y + z2;
        z2 = b[2] * x - a[2] * y;
        out[i] = g * y;
    }
    return out;
}

TEST(PellowWah, WithEveryPeakAndGainAtZeroDecibelsTheInputComesBack)
{
    CRig rig(kFs);
    Values v = Defaults();
    v[kWahLoBW] = 0.01; // even the narrowest band cancels exactly
    rig.SetParams(v);
    const Channels in{Noise(1000, 0.9f, 1), Noise(1000, 0.9f, 2)};
    const Channels out = rig.Process(in);
    EXPECT_LT(MaxDifference(in, out), 1e-6);
}

TEST(PellowWah, PositionEndsGiveTheLoAndHiPeakingSections)
{
    struct Case
    {
        double position;
        double freq, octaves, peak, gain;
    };
    const Case cases[] = {{0, 400, 1, 12, -6}, {100, 2200, 0.5, -9, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Values v = Defaults();
        v[kWahPosition] = c.position;
        v[kWahLoFreq] = 400, v[kWahLoBW] = 1, v[kWahLoPeak] = 12, v[kWahLoGain] = -6;
        v[kWahHiFreq] = 2200, v[kWahHiBW] = 0.5, v[kWahHiPeak] = -9, v[kWahHiGain] = 3;
        CRig rig(kFs);
        rig.SetParams(v);
        const Channels out = rig.Process({Impulse(2000, 0.5f), Impulse(2000, 0.25f)});
        const std::vector<double> expected = PeakingImpulse(kFs, c.freq, c.octaves, c.peak, c.gain, 2000);
        for (int i = 0; i < 2000; ++i) {
            // lo * (hi / lo)^1 is not bit-equal to hi, and floats carry the output.
            ASSERT_NEAR(out[0][i], 0.5 * expected[i], 1e-7) << i;
            ASSERT_NEAR(out[1][i], 0.25 * expected[i], 1e-7) << i;
        }
    }
}

TEST(PellowWah, ProcessesTheSmallerOfTheConnectedInputAndOutputCounts)
{
    struct Case
    {
        int inputs, outputs;
    };
    Values v = Defaults();
    v[kWahLoPeak] = 10;
    const std::vector<double> expected = PeakingImpulse(kFs, 400, 1, 10, 0, 64);
    for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{1, 2}}) {
        SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out");
        CRig rig(kFs, c.inputs, c.outputs);
        rig.SetParams(v);
        Channels in{Impulse(64)};
        if (c.inputs == 2)
            in.push_back(Noise(64, 1, 3)); // ignored
        const Channels out = rig.Process(in);
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR(out[0][i], expected[i], 1e-7);
        if (c.outputs == 2) {
            EXPECT_EQ(out[1], std::vector<float>(64, 0.0f));
        }
    }
}

TEST(PellowWah, ManualModeMatchesThePlainLoopBitForBit)
{
    Values v = Defaults();
    v[kWahPosition] = 37, v[kWahLoPeak] = 40, v[kWahHiPeak] = -40, v[kWahLoBW] = 0.01, v[kWahHiGain] = 20;
    v[kWahInGain] = -20;
    const Channels in{Noise(3000, 0.001f, 4), Noise(3000, 0.001f, 5)};
    const Render r = RenderBoth(kFs, v, in, {64, 512, 37});
    EXPECT_EQ(r.wah, r.reference);
}

// Ramps run in chunks of frames, within a millionth of the reference: in manual mode, and in the
// automatic modes about each frame's pedal position. An LFO whose own settings move takes the
// per-frame loop and matches it exactly.
TEST(PellowWah, RampsMoveEverySettingSampleBySampleAndEndOnTheEndValues)
{
    struct Mode
    {
        const char* name;
        std::vector<std::pair<int, double>> settings;
        bool exact;
    };
    const Mode modes[] = {
        {"manual", {}, false},
        {"envelope", {{kWahAutoMode, 1}, {kWahDepth, 80}, {kWahSensitivity, 60}, {kWahAttack, 1}}, false},
        {"envelope, negative depth", {{kWahAutoMode, 1}, {kWahDepth, -70}, {kWahRelease, 20}}, false},
        {"LFO", {{kWahAutoMode, 1}, {kWahAutoType, 1}, {kWahDepth, 90}, {kWahRate, 8}, {kWahSwing, 40}}, false},
        {"LFO, rate moving", {{kWahAutoMode, 1}, {kWahAutoType, 1}, {kWahDepth, -60}, {kWahRate, 8}}, true},
    };
    for (const Mode& mode : modes) {
        const bool automatic = mode.name[0] != 'm';
        SCOPED_TRACE(mode.name);
        Values start = Defaults(), end = Defaults();
        for (const auto& [index, value] : mode.settings)
            start[index] = end[index] = value;
        if (mode.exact)
            end[kWahRate] = 3;
        start[kWahPosition] = 20, end[kWahPosition] = 80;
        start[kWahHiFreq] = 3000, end[kWahHiFreq] = 1000;
        start[kWahLoFreq] = 300, end[kWahLoFreq] = 600;
        start[kWahLoPeak] = 10, end[kWahLoPeak] = 20;
        start[kWahHiPeak] = 30, end[kWahHiPeak] = 25;
        start[kWahLoBW] = 0.2, end[kWahLoBW] = 0.1;
        start[kWahHiBW] = 0.5, end[kWahHiBW] = 2;
        start[kWahLoGain] = -6, end[kWahLoGain] = 3;
        start[kWahHiGain] = 2, end[kWahHiGain] = -4;
        start[kWahInGain] = -3, end[kWahInGain] = 3;
        start[kWahOutGain] = 1, end[kWahOutGain] = -2;
        // Longer than a chunk, and not a whole number of vectors.
        const int n = 301;
        Values increments(kWahParamCount, 0.0);
        for (int i = 0; i < kWahParamCount; ++i)
            increments[i] = (end[i] - start[i]) / n;

        CRig rig(kFs);
        rig.SetParams(start);
        CBlockChanges changes(*rig.filter, start, end, {increments});
        const Channels in{Noise(n, 0.5f, 6), Noise(n, 0.5f, 7)};
        const Channels out = rig.Process(in, nullptr, &changes);

        CReferenceWah ref(kFs, 2);
        ref.SetParams(start);
        Channels expected = in;
        ref.Process(expected, nullptr, increments);
        if (mode.exact) {
            EXPECT_EQ(out, expected);
        } else {
            EXPECT_LT(MaxDifference(out, expected), 1e-6);
        }

        // After the block the end values are in force exactly, whatever the ramp accumulated.
        rig.filter->UpdateOutputParams();
        if (!automatic) {
            EXPECT_EQ(rig.filter->GetPrivateOutputParamsValues().GetAt(0), 80.0);
        }
        ref.SetParams(end);
        const Channels next{Noise(n, 0.5f, 17), Noise(n, 0.5f, 18)};
        Channels nextExpected = next;
        ref.Process(nextExpected);
        const Channels nextOut = rig.Process(next);
        if (mode.exact) {
            EXPECT_EQ(nextOut, nextExpected);
        } else {
            EXPECT_LT(MaxDifference(nextOut, nextExpected), 1e-6);
        }
    }
}

// Host automation, a MIDI controller or the slope limit moving the pedal alone, in every block
// (a vector path of its own), and a ramp of another setting beside it (the per-frame loop).
TEST(PellowWah, APedalRampFollowsTheReferenceWithinAMillionth)
{
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "position alone" : "with Hi Freq");
        Values start = Defaults();
        start[kWahLoPeak] = 30, start[kWahHiPeak] = 20, start[kWahLoBW] = 0.05, start[kWahHiGain] = -6;
        CRig rig(kFs);
        rig.SetParams(start);
        CReferenceWah ref(kFs, 2);
        ref.SetParams(start);
        double worst = 0;
        unsigned seed = 40;
        for (const int n : {64, 61, 512, 1000, 64, 128, 7}) {
            Values end = start;
            end[kWahPosition] =
                start[kWahPosition] > 50 ? start[kWahPosition] - 37 : start[kWahPosition] + 41;
            if (!alone)
                end[kWahHiFreq] = start[kWahHiFreq] * 1.1;
            Values increments(kWahParamCount, 0.0);
            for (int i = 0; i < kWahParamCount; ++i)
                increments[i] = (end[i] - start[i]) / n;
            CBlockChanges changes(*rig.filter, start, end, {increments});
            const Channels in{Noise(n, 0.5f, seed), Noise(n, 0.5f, seed + 1)};
            seed += 2;
            const Channels out = rig.Process(in, nullptr, &changes);
            Channels expected = in;
            ref.Process(expected, nullptr, increments);
            worst = std::max(worst, MaxDifference(out, expected));
            ref.SetParams(end);
            start = end;
        }
        EXPECT_LT(worst, 1e-6);
        rig.filter->UpdateOutputParams();
        EXPECT_EQ(rig.filter->GetPrivateOutputParamsValues().GetAt(0), start[kWahPosition]);
    }
}

// One block of ramps through the wah and the plain loop alike, the first increment list moving
// the reference; start goes on to the block's end.
struct CRampBlock
{
    Channels out, expected;
};

CRampBlock RampBlock(CRig& rig, CReferenceWah& ref, Values& start, const std::vector<Values>& lists,
                     const Channels& in, bool plainArrays = true)
{
    const Values& increments = lists.front();
    const int n = static_cast<int>(in[0].size());
    Values end = start;
    for (int i = 0; i < kWahParamCount; ++i)
        end[i] += increments[i] * n;
    CBlockChanges changes(*rig.filter, start, end, lists);
    changes.plainArrays = plainArrays;
    CRampBlock block{rig.Process(in, nullptr, &changes), in};
    ref.Process(block.expected, nullptr, increments);
    ref.SetParams(end);
    start = end;
    return block;
}

// Increments read as a plain array or value by value, and gain increments repeated from block to
// block (their factors are kept) or changed: the per-frame loop of a moving LFO rate matches the
// reference exactly either way.
TEST(PellowWah, IncrementsAsAnArrayOrByCallsAndRepeatedMatchTheReferenceExactly)
{
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "array" : "calls");
        Values start = Defaults();
        start[kWahAutoMode] = 1, start[kWahAutoType] = 1, start[kWahDepth] = 70, start[kWahRate] = 4;
        CRig rig(kFs);
        rig.SetParams(start);
        CReferenceWah ref(kFs, 2);
        ref.SetParams(start);
        unsigned seed = 60;
        const double gainSteps[] = {0.02, 0.02, -0.05};
        for (const double step : gainSteps) {
            const int n = 100;
            Values increments(kWahParamCount, 0.0);
            increments[kWahRate] = 0.01;
            for (int i : {kWahInGain, kWahOutGain, kWahLoGain, kWahHiGain, kWahLoPeak, kWahHiPeak})
                increments[i] = step;
            const Channels in{Noise(n, 0.5f, seed), Noise(n, 0.5f, seed + 1)};
            seed += 2;
            const CRampBlock block = RampBlock(rig, ref, start, {increments}, in, plain);
            EXPECT_EQ(block.out, block.expected);
        }
    }
}

// The chunked ramps work from the logarithm of a gain's increment factor alone; the per-frame loop
// (two increment lists) later needs the factor itself, as the plain loop computes it. Silent first
// blocks leave the filter at rest, so the last compares bit for bit.
TEST(PellowWah, AGainFactorLeftToTheChunksIsExactWhenThePerFrameLoopNeedsIt)
{
    Values start = Defaults();
    start[kWahPosition] = 30, start[kWahLoPeak] = 12;
    CRig rig(kFs);
    rig.SetParams(start);
    CReferenceWah ref(kFs, 2);
    ref.SetParams(start);
    const int n = 100;
    Values increments(kWahParamCount, 0.0), none(kWahParamCount, 0.0);
    for (int i : {kWahInGain, kWahOutGain, kWahLoGain, kWahHiGain, kWahLoPeak, kWahHiPeak})
        increments[i] = 0.03;
    for (const int lists : {1, 1, 2}) {
        const Channels in = lists == 1 ? Channels{std::vector<float>(n), std::vector<float>(n)}
                                       : Channels{Noise(n, 0.5f, 81), Noise(n, 0.5f, 82)};
        const CRampBlock block = RampBlock(
            rig, ref, start, lists == 1 ? std::vector<Values>{increments} : std::vector<Values>{increments, none},
            in);
        EXPECT_EQ(block.out, block.expected) << lists << " lists";
    }
}

// The chunks keep each gain's factor while its increment stays, also across blocks where it stands
// still: a ramp that stops and goes on at the same slope moves again.
TEST(PellowWah, AGainRampThatStopsAndGoesOnAtTheSameSlopeMovesAgain)
{
    Values start = Defaults();
    start[kWahPosition] = 30, start[kWahLoPeak] = 12;
    CRig rig(kFs);
    rig.SetParams(start);
    CReferenceWah ref(kFs, 2);
    ref.SetParams(start);
    const int n = 100;
    unsigned seed = 90;
    for (const double step : {0.03, 0.0, 0.03}) {
        Values increments(kWahParamCount, 0.0);
        increments[kWahPosition] = 0.1, increments[kWahLoFreq] = 1;
        for (int i : {kWahInGain, kWahOutGain, kWahLoGain, kWahHiGain, kWahLoPeak, kWahHiPeak})
            increments[i] = step;
        const Channels in{Noise(n, 0.5f, seed), Noise(n, 0.5f, seed + 1)};
        seed += 2;
        const CRampBlock block = RampBlock(rig, ref, start, {increments}, in);
        EXPECT_LT(MaxDifference(block.out, block.expected), 1e-6) << "step " << step;
    }
}

TEST(PellowWah, MoreIncrementListsThanParameterSetsAreIgnored)
{
    Values start = Defaults(), end = Defaults();
    end[kWahPosition] = 50;
    Values inc(kWahParamCount, 0.0), none(kWahParamCount, 0.0);
    inc[kWahPosition] = 50.0 / 64;
    const Channels in{Noise(64, 0.5f, 8), Noise(64, 0.5f, 9)};
    CRig two(kFs), four(kFs);
    two.SetParams(start);
    four.SetParams(start);
    CBlockChanges twoLists(*two.filter, start, end, {inc, none});
    CBlockChanges fourLists(*four.filter, start, end, {inc, none, inc, inc});
    EXPECT_EQ(two.Process(in, nullptr, &twoLists), four.Process(in, nullptr, &fourLists));
}

// Level of the envelope read back through the pedal: with Sensitivity 0 and Depth 50 % the
// position is ln(1 + level) / ln 2.
double EnvelopeLevel(CPellowWah& wah)
{
    return std::exp(wah.GetCurrentPosition() * std::numbers::ln2) - 1;
}

TEST(PellowWah, EnvelopeClosesNinetyPercentWithinTheAttackAndReleaseTimes)
{
    Values v = Defaults();
    v[kWahAutoMode] = 1, v[kWahDepth] = 50, v[kWahSensitivity] = 0, v[kWahAttack] = 10, v[kWahRelease] = 500;
    CRig rig(kFs);
    rig.SetParams(v);
    rig.Process({std::vector<float>(480, 1.0f), std::vector<float>(480, 1.0f)});
    EXPECT_NEAR(EnvelopeLevel(*rig.filter), 0.9, 1e-9);
    rig.Process({std::vector<float>(24000, 0.0f), std::vector<float>(24000, 0.0f)});
    EXPECT_NEAR(EnvelopeLevel(*rig.filter), 0.09, 1e-9);
}

TEST(PellowWah, OppositePhaseChannelsLeaveTheEnvelopeAtRest)
{
    Values v = Defaults();
    v[kWahAutoMode] = 1, v[kWahDepth] = 100, v[kWahPosition] = 30;
    CRig rig(kFs);
    rig.SetParams(v);
    std::vector<float> left = Noise(4800, 1, 10), right = left;
    for (float& x : right)
        x = -x;
    rig.Process({left, right});
    EXPECT_EQ(rig.filter->GetCurrentPosition(), 0.3);
}

TEST(PellowWah, EnvelopeWithoutAProcessedChannelStaysANumber)
{
    Values v = Defaults();
    v[kWahAutoMode] = 1, v[kWahDepth] = 100;
    CRig rig(kFs, 0, 2);
    rig.SetParams(v);
    rig.Process({}, nullptr, nullptr, 256);
    rig.filter->UpdateOutputParams();
    EXPECT_FALSE(std::isnan(rig.filter->GetPrivateOutputParamsValues().GetAt(0)));
}

TEST(PellowWah, LfoSweepsFromPositionByDepthAndSwingBendsTheWave)
{
    struct Case
    {
        double position, depth, swing;
        int samples; // at 1 Hz and 48 kHz
        double expected;
    };
    const Case cases[] = {
        {0, 100, 0, 0, 1.0},           // starts at the top of the cycle
        {0, 100, 0, 24000, 0.0},       // half a cycle later at Position
        {0, 100, 0, 12000, 0.5},       // a plain cosine in between
        {100, -100, 0, 0, 0.0},        // negative depth reaches down
        {40, 0, 0, 12000, 0.4},        // no depth, no movement
        {0, 100, -100, 12000, 0.0095}, // the peaky wave stays near its bottom
        {0, 100, 100, 12000, 0.9905},  // mirrored and shifted by half a cycle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.position << " " << c.depth << " " << c.swing << " " << c.samples);
        Values v = Defaults();
        v[kWahAutoMode] = 1, v[kWahAutoType] = 1, v[kWahRate] = 1;
        v[kWahPosition] = c.position, v[kWahDepth] = c.depth, v[kWahSwing] = c.swing;
        CRig rig(kFs);
        rig.SetParams(v);
        if (c.samples > 0)
            rig.Process({std::vector<float>(c.samples, 0.0f), std::vector<float>(c.samples, 0.0f)});
        EXPECT_NEAR(rig.filter->GetCurrentPosition(), c.expected, 5e-4);
    }
}

TEST(PellowWah, TempoSyncRunsAtTheNoteValueOfTheHostTempo)
{
    struct Case
    {
        double tempo;
        int denominator;
        double syncRate;
        double expected; // position after a quarter of a second
    };
    const Case cases[] = {
        {120, 4, 13, 0.0}, // "1/4" at 120 bpm in 4/4: 2 cycles per second, half a cycle
        {120, 8, 13, 0.5}, // in 6/8: 1 cycle per second, a quarter cycle
        {120, 4, 10, 1.0}, // "1/8": 4 cycles per second, a whole cycle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " " << c.denominator << " " << c.syncRate);
        Values v = Defaults();
        v[kWahAutoMode] = 1, v[kWahAutoType] = 1, v[kWahSync] = 1, v[kWahDepth] = 100,
        v[kWahSyncRate] = c.syncRate;
        CRig rig(kFs);
        rig.SetParams(v);
        CTransport transport;
        transport.tempo = c.tempo, transport.denominator = c.denominator, transport.playing = false;
        for (int b = 0; b < 12000 / 500; ++b)
            rig.Process({std::vector<float>(500, 0.0f), std::vector<float>(500, 0.0f)}, &transport);
        EXPECT_NEAR(rig.filter->GetCurrentPosition(), c.expected, 1e-3);
    }
}

// Effective time of a "4x" cycle (8 s at 120 bpm) read back through the pedal while it is in the
// first half of the cycle, where the cosine can be inverted.
double CycleTime(const CPellowWah& wah, double cycle)
{
    return cycle * std::acos(2 * wah.GetCurrentPosition() - 1) / (2 * std::numbers::pi);
}

TEST(PellowWah, AHostJumpGlidesNinetyPercentOfTheWayInTwentyMilliseconds)
{
    Values v = Defaults();
    v[kWahAutoMode] = 1, v[kWahAutoType] = 1, v[kWahSync] = 1, v[kWahDepth] = 100, v[kWahSyncRate] = 23;
    CRig rig(kFs);
    rig.SetParams(v);
    CTransport transport;
    transport.quarterNotes = 4; // a quarter of the 16-quarter-note cycle
    const double cycle = 16 * 24000.0;
    const Channels silence{std::vector<float>(96, 0.0f), std::vector<float>(96, 0.0f)};
    for (int b = 0; b < 200; ++b) { // 0.4 s: long settled at the host's position
        rig.Process(silence, &transport);
        transport.quarterNotes += 96 / 24000.0;
    }
    const double settled = CycleTime(*rig.filter, cycle);
    EXPECT_NEAR(settled, std::fmod(transport.quarterNotes * 24000, cycle), 1.0);

    transport.quarterNotes += 1;   // the host jumps 24000 samples ahead
    for (int b = 0; b < 10; ++b) { // 960 samples: 20 ms
        rig.Process(silence, &transport);
        transport.quarterNotes += 96 / 24000.0;
    }
    const double moved = CycleTime(*rig.filter, cycle) - (settled + 960);
    EXPECT_NEAR(moved / 24000, 0.9, 0.005);
}

TEST(PellowWah, InSixEightTheSyncTargetFollowsTheHostWithoutDrifting)
{
    // "4x" in 6/8 at 120 bpm: the rate counts in eighths, 1/16 Hz, a cycle of 768000 samples,
    // while the host's quarter notes last 24000 samples each.
    Values v = Defaults();
    v[kWahAutoMode] = 1, v[kWahAutoType] = 1, v[kWahSync] = 1, v[kWahDepth] = 100, v[kWahSyncRate] = 23;
    CRig rig(kFs);
    rig.SetParams(v);
    CTransport transport;
    transport.denominator = 8;
    transport.quarterNotes = 8;
    const double cycle = 768000;
    const Channels silence{std::vector<float>(96, 0.0f), std::vector<float>(96, 0.0f)};
    for (int b = 0; b < 400; ++b) {
        rig.Process(silence, &transport);
        transport.quarterNotes += 96 / 24000.0;
        if (b % 100 == 99) {
            SCOPED_TRACE(b);
            EXPECT_NEAR(CycleTime(*rig.filter, cycle), std::fmod(transport.quarterNotes * 24000, cycle), 1.0);
        }
    }
}

// The host's tempo and position are followed in every block, also while the envelope moves the
// pedal: switched to the LFO, the oscillator starts at the tempo it knows and glides to a target
// near the one it followed, not the long way round from a stale one.
TEST(PellowWah, TheSyncFollowsTheHostWhileTheEnvelopeRuns)
{
    Values v = Defaults();
    v[kWahAutoMode] = 1, v[kWahDepth] = 100, v[kWahSync] = 1, v[kWahSyncRate] = 13; // "1/4"
    v[kWahLoPeak] = 12, v[kWahHiPeak] = 12;
    CRig rig(kFs);
    rig.SetParams(v);
    CReferenceWah ref(kFs, 2);
    ref.SetParams(v);
    CTransport transport;
    double worst = 0;
    const auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            Channels block{Noise(240, 0.1f, 40 + b), Noise(240, 0.1f, 90 + b)};
            const Channels out = rig.Process(block, &transport);
            ref.Process(block, &transport);
            worst = std::max(worst, MaxDifference(out, block));
            transport.quarterNotes += 240 * transport.tempo / 60 / kFs;
        }
    };
    run(70); // 16800 samples: seven tenths of the 24000-sample cycle at 120 bpm
    v[kWahAutoType] = 1;
    rig.SetParams(v);
    ref.SetParams(v);
    run(20);
    EXPECT_LT(worst, 1e-6);
}

// A new host tempo keeps the oscillator's correction at the same share of a cycle: played at
// 120 bpm, stopped, and played on at 60, the wah stays with the reference.
TEST(PellowWah, ATempoChangeKeepsTheSyncCorrectionsShareOfACycle)
{
    Values v = Defaults();
    v[kWahAutoMode] = 1, v[kWahAutoType] = 1, v[kWahDepth] = 100, v[kWahSync] = 1, v[kWahSyncRate] = 13;
    v[kWahLoPeak] = 12, v[kWahHiPeak] = 12;
    CRig rig(kFs);
    rig.SetParams(v);
    CReferenceWah ref(kFs, 2);
    ref.SetParams(v);
    CTransport transport;
    transport.quarterNotes = 0.3; // the host 7200 samples ahead of the oscillator
    double worst = 0;
    const auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            Channels block{Noise(240, 0.1f, 40 + b), Noise(240, 0.1f, 90 + b)};
            const Channels out = rig.Process(block, &transport);
            ref.Process(block, &transport);
            worst = std::max(worst, MaxDifference(out, block));
            if (transport.playing)
                transport.quarterNotes += 240 * transport.tempo / 60 / kFs;
        }
    };
    run(40); // settled on the host at 120 bpm
    transport.playing = false;
    run(5);
    transport.tempo = 60;
    run(5);
    transport.playing = true;
    run(20);
    EXPECT_LT(worst, 1e-6);
}

TEST(PellowWah, FollowsTheReferenceWithinAMillionthOnExtremeRenders)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, double>> settings;
        float amplitude;
    };
    const Case cases[] = {
        {"narrow loud peaks",
         {{kWahLoBW, 0.01}, {kWahHiBW, 0.01}, {kWahLoPeak, 40}, {kWahHiPeak, 40}},
         1e-3f},
        {"deep cuts and gains",
         {{kWahLoPeak, -40}, {kWahHiPeak, -40}, {kWahLoGain, 40}, {kWahHiGain, -40}},
         3e-3f},
        {"frequency ends",
         {{kWahLoFreq, 20},
          {kWahHiFreq, 22000},
          {kWahLoBW, 5},
          {kWahHiBW, 0.01},
          {kWahLoPeak, 20},
          {kWahHiPeak, -20}},
         0.05f},
        {"gains", {{kWahInGain, 20}, {kWahOutGain, -20}, {kWahLoGain, -40}, {kWahHiGain, 40}}, 0.01f},
    };
    const std::vector<std::pair<int, double>> modes[] = {
        {{kWahPosition, 63}},
        {{kWahAutoMode, 1}, {kWahDepth, 100}, {kWahSensitivity, 100}, {kWahAttack, 0.1}, {kWahRelease, 30}},
        {{kWahAutoMode, 1}, {kWahDepth, -100}, {kWahPosition, 100}, {kWahSensitivity, 20}},
        {{kWahAutoMode, 1}, {kWahAutoType, 1}, {kWahDepth, 100}, {kWahRate, 10}, {kWahSwing, -70}},
        {{kWahAutoMode, 1},
         {kWahAutoType, 1},
         {kWahDepth, -100},
         {kWahPosition, 80},
         {kWahSync, 1},
         {kWahSyncRate, 4},
         {kWahSwing, 100},
         {kWahPhase, 30}},
    };
    for (const Case& c : cases) {
        for (size_t m = 0; m < std::size(modes); ++m) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << m);
            Values v = Defaults();
            for (const auto& [index, value] : c.settings)
                v[index] = value;
            for (const auto& [index, value] : modes[m])
                v[index] = value;
            Channels in{Noise(6000, c.amplitude, 11), Noise(6000, c.amplitude, 12)};
            in[0][3000] = 10 * c.amplitude;
            CTransport transport;
            const Render r = RenderBoth(kFs, v, in, {64, 512, 61, 1000}, &transport);
            // Outputs stay within full scale, so a float's last place is below the bound.
            EXPECT_LT(MaxDifference(r.wah, r.reference), 1e-6);
        }
    }
}

TEST(PellowWah, StaysFiniteWithHiFreqAboveNyquistAtLowSampleRates)
{
    for (double fs : {32000.0, 22050.0}) {
        SCOPED_TRACE(fs);
        Values v = Defaults();
        v[kWahHiFreq] = 22000, v[kWahPosition] = 100, v[kWahHiPeak] = 12;
        CRig rig(fs);
        rig.SetParams(v);
        Channels out;
        for (int b = 0; b < 20; ++b)
            out = rig.Process({Noise(512, 0.5f, b), Noise(512, 0.5f, 100 + b)});
        for (const auto& channel : out)
            for (float x : channel)
                ASSERT_LT(std::fabs(x), 100.0f);
    }
}

// Hosts and other plug-ins hand out NaN and infinity: the output stays finite, one bad sample
// costs at most the block it came in, in every mode, wherever it falls in the block, and the clean
// channel is not touched where the channels do not share the envelope.
TEST(PellowWah, ANonFiniteInputSampleCostsAtMostItsBlock)
{
    constexpr int kBlock = 512;
    constexpr int kBlocks = 4;
    struct Mode
    {
        const char* name;
        double autoMode, autoType;
    };
    const Mode modes[] = {{"manual", 0, 0}, {"envelope", 1, 0}, {"LFO", 1, 1}};
    const float bads[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
    const Channels input = {Noise(kBlock * kBlocks, 0.5f, 7), Noise(kBlock * kBlocks, 0.5f, 8)};
    for (const Mode& mode : modes) {
        Values v = Defaults();
        v[kWahAutoMode] = mode.autoMode, v[kWahAutoType] = mode.autoType;
        v[kWahPosition] = 50, v[kWahDepth] = 50, v[kWahRate] = 2;
        v[kWahLoPeak] = 12, v[kWahHiPeak] = 12;
        auto render = [&](const Channels& in) {
            CRig rig(kFs);
            rig.SetParams(v);
            Channels out(2);
            for (int b = 0; b < kBlocks; ++b) {
                Channels block(2);
                for (int c = 0; c < 2; ++c)
                    block[c].assign(in[c].begin() + b * kBlock, in[c].begin() + (b + 1) * kBlock);
                const Channels processed = rig.Process(block);
                for (int c = 0; c < 2; ++c)
                    out[c].insert(out[c].end(), processed[c].begin(), processed[c].end());
            }
            return out;
        };
        const Channels clean = render(input);
        for (float bad : bads)
            for (int at : {0, 100, kBlock - 1, kBlock + 200}) {
                SCOPED_TRACE(testing::Message() << mode.name << ", " << bad << " at " << at);
                Channels dirty = input;
                dirty[0][size_t(at)] = bad;
                const Channels out = render(dirty);
                const size_t next = size_t((at / kBlock + 1) * kBlock);
                for (int c = 0; c < 2; ++c)
                    for (size_t i = 0; i < next; ++i)
                        ASSERT_TRUE(std::isfinite(out[c][i])) << c << ":" << i;
                for (int c = 0; c < 2; ++c)
                    for (size_t i = next; i < out[c].size(); ++i)
                        ASSERT_TRUE(std::isfinite(out[c][i]) && std::fabs(out[c][i]) < 20) << c << ":" << i;
                // Only the envelope joins the channels.
                if (mode.autoMode == 0 || mode.autoType == 1) {
                    EXPECT_EQ(out[1], clean[1]);
                }
            }
    }
}

TEST(PellowWah, TailCoversTheRingOfTheFilterAlsoInManualMode)
{
    Values v = Defaults();
    v[kWahLoBW] = 0.05, v[kWahLoPeak] = 30;
    CRig rig(kFs);
    rig.SetParams(v);
    const int tail = rig.filter->GetTailSize();
    ASSERT_GT(tail, 1000);
    const Channels out = rig.Process({Impulse(tail + 1), Impulse(tail + 1)});
    float early = 0;
    for (int i = 0; i < 1000; ++i)
        early = std::max(early, std::fabs(out[0][i]));
    EXPECT_LT(std::fabs(out[0][tail]), early * 1e-6);

    Values automatic = v;
    automatic[kWahAutoMode] = 1, automatic[kWahRelease] = 2000;
    rig.SetParams(automatic);
    EXPECT_GE(rig.filter->GetTailSize(), 3 * 96000);
}

// The tail covers the ring of the filter wherever the pedal stands, also where the ends alone
// bound it (poles complex all along the sweep) and where they do not (a bandwidth above the peak).
TEST(PellowWah, TailCoversTheRingAtEveryPedalPosition)
{
    struct Case
    {
        double loFreq, loBW, loPeak, hiFreq, hiBW, hiPeak;
    };
    const Case cases[] = {
        {400, 0.05, 30, 2200, 1, 6},      // complex at both ends
        {100, 0.02, 40, 20000, 0.02, 40}, // narrow, up to the clamp below Nyquist
        {400, 5, -20, 2200, 0.1, 20},     // real poles at the low end
        {300, 4, -40, 3000, 5, -40},      // real at both ends
    };
    for (const Case& c : cases) {
        for (int step = 0; step <= 10; ++step) {
            const double position = step * 10.0;
            Values v = Defaults();
            v[kWahLoFreq] = c.loFreq, v[kWahLoBW] = c.loBW, v[kWahLoPeak] = c.loPeak;
            v[kWahHiFreq] = c.hiFreq, v[kWahHiBW] = c.hiBW, v[kWahHiPeak] = c.hiPeak;
            v[kWahPosition] = position;
            CRig rig(kFs);
            rig.SetParams(v);
            // The section at the pedal, from the settings as the sound defines them.
            const auto sweep = [p = position / 100](double lo, double hi) {
                return lo * std::pow(hi / lo, p);
            };
            const double maxOmega = std::numbers::pi * 0.999;
            const double w = sweep(std::min(c.loFreq * 2 * std::numbers::pi / kFs, maxOmega),
                                   std::min(c.hiFreq * 2 * std::numbers::pi / kFs, maxOmega));
            const double h = sweep(c.loBW * 0.5, c.hiBW * 0.5);
            const double peak = sweep(std::pow(10.0, c.loPeak / 40), std::pow(10.0, c.hiPeak / 40));
            const double a = std::sin(w) * h / peak;
            const double f1 = 2 * std::cos(w) / (1 + a), f2 = -(1 - a) / (1 + a);
            const std::complex<double> root = std::sqrt(std::complex<double>(f1 * f1 + 4 * f2));
            const double radius = std::max(std::abs(f1 + root), std::abs(f1 - root)) / 2;
            const double ring = -6 * std::numbers::ln10 / std::log(radius);
            EXPECT_GE(rig.filter->GetTailSize(), ring - 1) << "case " << &c - cases << ", pedal " << position;
        }
    }
}

// Where the ends bound the ring (complex poles all along the sweep) the tail is a cheap bound of
// theirs: never shorter, and no more than a few samples longer.
TEST(PellowWah, TailOfComplexPolesIsTheLongerEndsRingWithinFifteenSamples)
{
    struct Case
    {
        double loFreq, loBW, loPeak, hiFreq, hiBW, hiPeak;
    };
    const Case cases[] = {
        {400, 0.05, 30, 2200, 1, 6},       // narrow and high at the low end
        {300, 1, 12, 2200, 1, 6},          // wide
        {100, 3.9, 40, 20000, 0.02, 40},   // very wide at the low end, narrow at the clamp
        {1000, 0.3, 1, 1200, 0.2, 0.5},    // barely a peak
    };
    for (const Case& c : cases) {
        Values v = Defaults();
        v[kWahLoFreq] = c.loFreq, v[kWahLoBW] = c.loBW, v[kWahLoPeak] = c.loPeak;
        v[kWahHiFreq] = c.hiFreq, v[kWahHiBW] = c.hiBW, v[kWahHiPeak] = c.hiPeak;
        CRig rig(kFs);
        rig.SetParams(v);
        const auto ring = [](double freq, double bw, double peakDb) {
            const double w = std::min(freq * 2 * std::numbers::pi / kFs, std::numbers::pi * 0.999);
            const double a = std::sin(w) * bw * 0.5 / std::pow(10.0, peakDb / 40);
            return -6 * std::numbers::ln10 / std::log(std::sqrt((1 - a) / (1 + a)));
        };
        const double longer = std::max(ring(c.loFreq, c.loBW, c.loPeak), ring(c.hiFreq, c.hiBW, c.hiPeak));
        const int tail = rig.filter->GetTailSize();
        EXPECT_GE(tail, longer - 1) << "case " << &c - cases;
        EXPECT_LE(tail, longer + 15) << "case " << &c - cases;
    }
}

TEST(PellowWah, SilentInputKeepsRunningWhileTheFilterRings)
{
    Values v = Defaults();
    v[kWahLoBW] = 0.05, v[kWahLoPeak] = 30;
    CRig rig(kFs);
    rig.SetParams(v);
    rig.Process({Impulse(64), Impulse(64)});
    CProcessBlock block;
    std::vector<float> out(64);
    CAudioStream stream(out.data(), 64);
    CAudioStreams outputs(1, &stream, false);
    block.outputs = &outputs;
    block.sampleCount = 64;
    EXPECT_TRUE(rig.filter->NeedsProcessing(block));
}

TEST(PellowWah, PedalPositionReportsPositionInManualMode)
{
    Values v = Defaults();
    v[kWahPosition] = 42;
    CRig rig(kFs);
    rig.SetParams(v);
    rig.filter->UpdateOutputParams();
    EXPECT_EQ(rig.filter->GetPrivateOutputParamsValues().GetAt(0), 42.0);
}

TEST(PellowWah, ACloneProcessesLikeANewFilter)
{
    Values v = Defaults();
    v[kWahLoPeak] = 20, v[kWahPosition] = 30;
    CRig rig(kFs);
    rig.SetParams(v);
    rig.Process({Noise(100, 1, 13), Noise(100, 1, 14)});
    std::unique_ptr<IFilter> clone(rig.filter->Clone());
    CFilterSetup setup;
    setup.resetInputsToDefaults = false;
    clone->Prepare(kFs, setup);
    CRig fresh(kFs);
    fresh.SetParams(v);
    CFilterProperties properties;
    properties.Resize(*clone);
    for (int i = 0; i < kWahParamCount; ++i) {
        properties.GetParamsValues().SetAt(i, v[i]);
        properties.GetChanges(kKindParams).GetAt(i)->SetDirty();
    }
    clone->SetInputValues(properties);
    std::vector<float> l = Noise(64, 1, 15), r = Noise(64, 1, 16), ol(64), orr(64);
    CAudioStream in[2] = {CAudioStream(l.data(), 64), CAudioStream(r.data(), 64)};
    CAudioStream out[2] = {CAudioStream(ol.data(), 64), CAudioStream(orr.data(), 64)};
    CAudioStreams inputs(2, in, false), outputs(2, out, false);
    CProcessBlock block;
    block.inputs = &inputs, block.outputs = &outputs, block.sampleCount = 64;
    clone->Process(block);
    const Channels expected = fresh.Process({l, r});
    EXPECT_EQ(ol, expected[0]);
    EXPECT_EQ(orr, expected[1]);
}

TEST(PellowWah, ABlockWithTooFewStreamsChangesNothing)
{
    CRig rig(kFs);
    rig.SetParams(Defaults());
    std::vector<float> l(32, 1.0f), o(32, 7.0f);
    CAudioStream in(l.data(), 32), out(o.data(), 32);
    CAudioStreams inputs(1, &in, false), outputs(1, &out, false);
    CProcessBlock block;
    block.inputs = &inputs, block.outputs = &outputs, block.sampleCount = 32;
    rig.filter->Process(block);
    EXPECT_EQ(o, std::vector<float>(32, 7.0f));

    // Streams shorter than the block are not read or written past their ends either.
    std::vector<float> l2(16, 1.0f), o2(16, 7.0f);
    CAudioStream shortIn[2] = {CAudioStream(l.data(), 32), CAudioStream(l2.data(), 16)};
    CAudioStream shortOut[2] = {CAudioStream(o.data(), 32), CAudioStream(o2.data(), 16)};
    CAudioStreams twoIn(2, shortIn, false), twoOut(2, shortOut, false);
    block.inputs = &twoIn, block.outputs = &twoOut;
    rig.filter->Process(block);
    EXPECT_EQ(o, std::vector<float>(32, 7.0f));
    EXPECT_EQ(o2, std::vector<float>(16, 7.0f));
}

// Response curves: the composition reads decibels.
double CurveAt(const CPellowWah& wah, int curve, double hz)
{
    return wah.GetOutputCurvesValues().GetAt(curve).Evaluate(hz);
}

TEST(PellowWah, CurvesShowTheMinCurrentAndMaxResponses)
{
    Values v = Defaults();
    v[kWahLoPeak] = 12, v[kWahLoFreq] = 400, v[kWahHiPeak] = -6, v[kWahInGain] = 10, v[kWahOutGain] = -10;
    CRig rig(kFs);
    rig.SetParams(v);
    rig.filter->UpdateOutputObjects();
    EXPECT_NEAR(CurveAt(*rig.filter, 0, 400), 12, 1e-9);
    EXPECT_NEAR(CurveAt(*rig.filter, 1, 400), 12, 1e-9); // Position 0
    EXPECT_NEAR(CurveAt(*rig.filter, 2, 2200), -6, 1e-9);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(rig.filter->GetOutputCurvesChanges().GetAt(i)->IsDirty());
        const_cast<Orlo::Core::IDirty*>(rig.filter->GetOutputCurvesChanges().GetAt(i))->ClearDirty();
    }

    // Nothing changed: no flag.
    rig.filter->UpdateOutputObjects();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(rig.filter->GetOutputCurvesChanges().GetAt(i)->IsDirty());

    // Lo Gain shifts the whole Min curve; Position moves only the current one.
    const double before[3] = {CurveAt(*rig.filter, 0, 100), CurveAt(*rig.filter, 0, 1000),
                              CurveAt(*rig.filter, 0, 10000)};
    v[kWahLoGain] = -6, v[kWahPosition] = 50;
    rig.SetParams(v);
    rig.filter->UpdateOutputObjects();
    EXPECT_NEAR(CurveAt(*rig.filter, 0, 100), before[0] - 6, 1e-9);
    EXPECT_NEAR(CurveAt(*rig.filter, 0, 1000), before[1] - 6, 1e-9);
    EXPECT_NEAR(CurveAt(*rig.filter, 0, 10000), before[2] - 6, 1e-9);
    EXPECT_TRUE(rig.filter->GetOutputCurvesChanges().GetAt(0)->IsDirty());
    EXPECT_TRUE(rig.filter->GetOutputCurvesChanges().GetAt(1)->IsDirty());
    EXPECT_FALSE(rig.filter->GetOutputCurvesChanges().GetAt(2)->IsDirty());
}

TEST(PellowWah, CurvesOfEqualEndsAreFlatAtZeroDecibels)
{
    CRig rig(kFs);
    Values v = Defaults();
    v[kWahHiFreq] = 400, v[kWahPosition] = 70;
    rig.SetParams(v);
    rig.filter->UpdateOutputObjects();
    for (double hz : {20.0, 400.0, 5000.0, 24000.0})
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(CurveAt(*rig.filter, i, hz), 0, 1e-9);
}

TEST(PellowWah, ReportsItsProductAndChannelConfigurations)
{
    std::unique_ptr<IFilter> wah(Orlo::Audio::Plugin::CreatePluginFilter());
    EXPECT_STREQ(wah->GetProductInfo().GetShortName(), "Pellow Wah");
    EXPECT_EQ(wah->GetProductInfo().GetProductType(), 13);
    const IProcessInfo* info = wah->GetProcessInfo();
    EXPECT_EQ(info->GetInputs().GetCount(), 2);
    EXPECT_EQ(info->GetOutputs().GetCount(), 2);
    ASSERT_EQ(info->GetIOConfigurations().GetCount(), 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(info->GetIOConfigurations().GetAt(k)->GetInputs().GetCount(), k + 1);
        EXPECT_EQ(info->GetIOConfigurations().GetAt(k)->GetOutputs().GetCount(), k + 1);
    }
    std::unique_ptr<IFilter> other(Orlo::Audio::Plugin::CreatePluginFilter());
    EXPECT_NE(wah.get(), other.get());
    EXPECT_EQ(&wah->GetProductInfo(), &other->GetProductInfo());
    EXPECT_STREQ(Orlo::Audio::Plugin::GetProductInfo().GetShortName(), "QV Pellow Wah");
    EXPECT_EQ(Orlo::Audio::Plugin::GetProductInfo().GetProductType(), 6);
    EXPECT_STREQ(Orlo::Audio::Plugin::GetPackageInfo().GetProductName(), "Tarvo's Pellow Wah");
}

} // namespace

namespace {

TEST(PellowWah, ProcessingTouchesNoHeapInAnyMode)
{
    using namespace WahTest;
    const std::vector<std::pair<int, double>> modes[] = {
        {{kWahPosition, 50}},
        {{kWahAutoMode, 1}, {kWahDepth, 100}},
        {{kWahAutoMode, 1}, {kWahAutoType, 1}, {kWahDepth, 100}, {kWahSync, 1}},
    };
    for (const auto& mode : modes) {
        Values v = Defaults();
        for (const auto& [index, value] : mode)
            v[index] = value;
        CRig rig(48000);
        rig.SetParams(v);
        Values end = v;
        end[kWahPosition] = 70;
        Values inc(kWahParamCount, 0.0);
        inc[kWahPosition] = 20.0 / 300;
        CBlockChanges changes(*rig.filter, v, end, {inc});
        CTransport transport;
        std::vector<float> l(300, 0.25f), r(300, -0.5f), ol(300), orr(300);
        CAudioStream in[2] = {CAudioStream(l.data(), 300), CAudioStream(r.data(), 300)};
        CAudioStream out[2] = {CAudioStream(ol.data(), 300), CAudioStream(orr.data(), 300)};
        CAudioStreams inputs(2, in, false), outputs(2, out, false);
        CProcessBlock block;
        block.inputs = &inputs, block.outputs = &outputs, block.sampleCount = 300,
        block.transport = &transport;
        Orlo::Test::CAllocationGuard guard;
        rig.filter->Process(block);
        block.variations = &changes;
        rig.filter->Process(block);
        rig.filter->UpdateOutputParams();
        rig.filter->UpdateOutputObjects();
        EXPECT_EQ(guard.GetAllocations(), 0);
    }
}

// The fastest synced sweep over the whole range with the narrowest, highest peak pumps the
// resonance up by orders of magnitude a second: the channel starts again from silence before
// its output gets anywhere near overflow, in every path a block may take.
TEST(PellowWah, TheFastestSweepOfTheNarrowestPeakStaysFinite)
{
    Values v = Defaults();
    v[kWahLoFreq] = 20, v[kWahHiFreq] = 22000, v[kWahLoBW] = 0.01, v[kWahHiBW] = 0.01;
    v[kWahLoPeak] = 40, v[kWahHiPeak] = 40, v[kWahDepth] = 100, v[kWahAutoMode] = 1, v[kWahAutoType] = 1;
    v[kWahSync] = 1, v[kWahSyncRate] = 0;
    struct Case
    {
        double tempo;
        int block;
        int channels;
        bool ramped; // a swing ramp in every block: the per-frame loop
    };
    const Case cases[] = {{120, 512, 2, false},
                          {999, 512, 2, false},
                          {120, 61, 1, false},
                          {120, 4096, 2, false},
                          {120, 512, 2, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.tempo << " bpm, " << k.block << ", " << k.channels << ", " << k.ramped);
        CRig rig(kFs, k.channels, k.channels, k.channels);
        rig.SetParams(v);
        CTransport transport;
        transport.tempo = k.tempo;
        float largest = 0;
        int silent = 0;
        const int blocks = static_cast<int>(3 * kFs) / k.block;
        for (int b = 0; b < blocks; ++b) {
            Channels in;
            for (int c = 0; c < k.channels; ++c)
                in.push_back(Noise(k.block, 0.5f, 100 * b + c));
            Values start = v, end = v, increments(kWahParamCount, 0.0);
            start[kWahSwing] = b % 2 ? 10 : 0, end[kWahSwing] = b % 2 ? 0 : 10;
            increments[kWahSwing] = (end[kWahSwing] - start[kWahSwing]) / k.block;
            CBlockChanges changes(*rig.filter, start, end, {increments});
            const Channels out = rig.Process(in, &transport, k.ramped ? &changes : nullptr);
            transport.quarterNotes += k.block * k.tempo / 60 / kFs;
            for (const auto& channel : out)
                for (float x : channel) {
                    ASSERT_TRUE(std::isfinite(x)) << b;
                    largest = std::max(largest, std::fabs(x));
                    silent += x == 0;
                }
        }
        // Far below a float's overflow; the resonance did blow up and was silenced.
        EXPECT_LT(largest, 1e9f);
        EXPECT_GT(largest, 1e5f);
        EXPECT_GT(silent, 0);
    }
}

} // namespace
