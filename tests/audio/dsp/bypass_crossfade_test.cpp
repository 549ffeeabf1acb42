/*
 * Checks the manager that wraps a filter and switches between its output (wet) and its input
 * delayed by the filter's latency (dry), at once or through a ramp. The test filter doubles its
 * input, so on ones a result of 2 means wet, 1 means dry, and other values belong to a ramp. The
 * manager's gain is 1 when the filter is fully in and 0 in full bypass, and it moves as blocks are
 * processed. The filter is prepared before the manager, and a ramp needs an ordinary processed
 * block before the switch. The remaining tests cover channel routing, MIDI, the mixing law and
 * allocations.
 */
#include "audio/dsp/bypass_crossfade.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "audio/midi/midi_event.h"
#include "tests/support/allocation_guard.h"

using namespace Orlo::Audio::DSP;
using Orlo::Audio::MIDI::CMIDIEvent;
using Orlo::Audio::MIDI::CMIDIEvents;
using Orlo::Audio::MIDI::CMIDIEventsView;
using Orlo::Audio::MIDI::IConstMIDIEvent;
using Orlo::Audio::MIDI::IConstMIDIEvents;

namespace {

// Doubles its input, reports a settable latency, and records what it was given.
class CDoublingFilter final : public CBaseCoreDSPFilter
{
public:
    CDoublingFilter(int inputs, int outputs) : m_processInfo(inputs, outputs) {}

    IFilter* Clone() const override { return new CDoublingFilter(*this); }
    // Aborts because no test expects the product information to be asked for.
    const IConstFilterProductInfo& GetProductInfo() const override { std::abort(); }
    const IProcessInfo* GetProcessInfo() const override { return &m_processInfo; }
    bool PassesMIDIWhenBypassed() const override { return m_passesMIDI; }
    bool KeepsOutputWhenBypassed() const override { return m_keepsOutput; }
    bool KeepsProcessingOnSilence() const override { return m_keepsProcessing; }

    // Can be called after Prepare too, which lets a test change the latency between two blocks.
    void SetLatency(int latency) { m_latency = latency; }
    void SetTail(int tail) { m_tailSize = tail; }

    bool m_passesMIDI = false;
    bool m_keepsOutput = false;
    bool m_keepsProcessing = false;
    // -1 stands for no event list, or for a filter that has not run, and 0 for a list without
    // events. The MIDI test relies on this difference.
    int m_eventsSeen = -1;
    int m_processCalls = 0;

protected:
    void ProcessBlock(const CProcessBlock& block) override
    {
        ++m_processCalls;
        m_eventsSeen = block.midiInputEvents ? block.midiInputEvents->GetCount() : -1;
        for (int c = 0; block.outputs && c < block.outputs->GetCount(); ++c) {
            IAudioStream& out = *block.outputs->GetAt(c);
            // An output without a matching input has no samples to double and is filled with
            // zeros.
            const IAudioStream* in = block.inputs && c < block.inputs->GetCount() ? block.inputs->GetAt(c) : nullptr;
            const float* p = in ? in->GetReadBuffer() : nullptr;
            float* o = out.GetWriteBuffer();
            // The input is read through its stride, while the output is written as adjacent
            // samples, which is how HostBlock lays them out.
            for (int k = 0; k < block.sampleCount; ++k)
                o[k] = p ? 2.0f * p[std::ptrdiff_t(k) * in->GetStride()] : 0.0f;
        }
    }

private:
    CProcessInfo m_processInfo;
};

// Host channels for one block.
struct HostBlock
{
    HostBlock(int inputs, int outputs, int count) : in(std::size_t(inputs), std::vector<float>(std::size_t(count))),
                                                   out(std::size_t(outputs), std::vector<float>(std::size_t(count)))
    {
        inStreams = std::make_unique<CAudioStream[]>(std::size_t(inputs));
        outStreams = std::make_unique<CAudioStream[]>(std::size_t(outputs));
        for (int c = 0; c < inputs; ++c)
            inStreams[c].Set(in[std::size_t(c)].data(), count);
        for (int c = 0; c < outputs; ++c)
            outStreams[c].Set(out[std::size_t(c)].data(), count);
        // false leaves the streams with the arrays above; the containers only borrow them and must
        // not free them.
        inVector = std::make_unique<CAudioStreams>(inputs, inStreams.get(), false);
        outVector = std::make_unique<CAudioStreams>(outputs, outStreams.get(), false);
        record.inputs = inVector.get();
        record.outputs = outVector.get();
        record.sampleCount = count;
    }
    void Fill(float value)
    {
        for (auto& channel : in)
            std::fill(channel.begin(), channel.end(), value);
    }

    std::vector<std::vector<float>> in, out;
    std::unique_ptr<CAudioStream[]> inStreams, outStreams;
    // Declared after the streams they borrow, so they are destroyed first.
    std::unique_ptr<CAudioStreams> inVector, outVector;
    // Holds plain pointers to the containers above and is valid only as long as this HostBlock
    // lives.
    CProcessBlock record;
};

CFilterSetup AllChannels()
{
    CFilterSetup setup;
    setup.resetInputsToDefaults = false;
    // Matches the 64 passed to the manager's Prepare and is the longest block that the tests send.
    setup.maxBlockSize = 64;
    return setup;
}

// Prepares the filter, then the manager around it, as the plug-in framework's prepare step does.
void PrepareBoth(CDoublingFilter& filter, CFilterBypassManager& manager, double rate = 44100, double rampTime = 0.0)
{
    filter.Prepare(rate, AllChannels());
    manager.Prepare(&filter, rate, 64);
    // The time is in milliseconds: 10.0 at 44100 Hz makes a ramp of 441 samples. The default of 0
    // lets bypass take effect at once, which suits the tests that look only at the dry signal.
    manager.SetRampTime(rampTime);
}

// Samples until a ramp ends, processing one-sample blocks.
int RampLength(CFilterBypassManager& manager, HostBlock& one)
{
    int samples = 0;
    // The limit keeps a ramp that never ends from hanging the test. Without a running ramp the
    // result is 0.
    while (manager.IsRamping() && samples < 100000) {
        manager.Process(one.record);
        ++samples;
    }
    return samples;
}

} // namespace

TEST(BypassCrossfade, RampLastsTheRampTimeButNeverLessThanTheLatency)
{
    struct Case
    {
        double rate;
        int latency;
        int samples;
    };
    // Ten milliseconds are 441 samples at 44100 Hz and 480 at 48000 Hz. A latency of 1000 is
    // longer than that and stretches the ramp to 1001, one sample more than the latency.
    const Case cases[] = {{44100, 0, 441}, {44100, 1000, 1001}, {48000, 0, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, latency " << c.latency);
        CDoublingFilter filter(1, 1);
        filter.SetLatency(c.latency);
        CFilterBypassManager manager;
        PrepareBoth(filter, manager, c.rate, 10.0);
        HostBlock one(1, 1, 1);
        one.Fill(1.0f);
        // An ordinary block has to come first, otherwise the switch below would happen without a
        // ramp.
        manager.Process(one.record);

        manager.SetBypass(true);
        ASSERT_TRUE(manager.IsRamping());
        manager.Process(one.record);
        EXPECT_EQ(one.out[0][0], 2.0f); // the first sample towards bypass is all wet
        // The added 1 is the sample already processed above to look at its output.
        EXPECT_EQ(1 + RampLength(manager, one), c.samples);
        EXPECT_EQ(manager.GetGain(), 0.0f);

        manager.SetBypass(false);
        manager.Process(one.record);
        EXPECT_EQ(one.out[0][0], 1.0f); // all dry (the delay is full of ones by now)
        EXPECT_EQ(1 + RampLength(manager, one), c.samples);
        EXPECT_EQ(manager.GetGain(), 1.0f);
    }
}

TEST(BypassCrossfade, SwitchesAtOnceWithoutRampTimeSampleRateOrAProcessedBlock)
{
    struct Case
    {
        double rate, rampTime;
        bool processFirst;
    };
    // Each case lacks one condition for a ramp: the ramp time, the sample rate, or a processed
    // block.
    const Case cases[] = {{44100, 0.0, true}, {0, 10.0, true}, {44100, 10.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.rampTime << " ms");
        CDoublingFilter filter(1, 1);
        filter.Prepare(44100, AllChannels());
        CFilterBypassManager manager;
        // Only the manager is given the rate of the case; the filter stays at a usable 44100 Hz
        // even where the manager gets 0.
        manager.Prepare(&filter, c.rate, 64);
        manager.SetRampTime(c.rampTime);
        HostBlock block(1, 1, 4);
        block.Fill(1.0f);
        if (c.processFirst)
            manager.ProcessSilentInput(block.record); // a silent block does not count
        if (c.processFirst && c.rate > 0 && c.rampTime > 0)
            manager.Process(block.record);
        manager.SetBypass(true);
        EXPECT_EQ(manager.IsRamping(), false);
        manager.Process(block.record);
        // The first block after the switch is already dry throughout: ones, with no trace of the
        // doubled signal.
        EXPECT_EQ(block.out[0], std::vector<float>(4, 1.0f));
    }
}

TEST(BypassCrossfade, ToggledTwiceTheRampReversesWithoutAJump)
{
    CDoublingFilter filter(1, 1);
    CFilterBypassManager manager;
    PrepareBoth(filter, manager, 44100, 10.0);
    HostBlock one(1, 1, 1);
    manager.Process(one.record);
    manager.SetBypass(true);
    float previous = manager.GetGain();
    // A hundred steps of 1/441 bring the gain from 1 down to about 0.77, well inside the ramp.
    for (int i = 0; i < 100; ++i) {
        manager.Process(one.record);
        previous = manager.GetGain();
    }
    manager.SetBypass(false);
    ASSERT_TRUE(manager.IsRamping());
    // Turning back changes the direction only. Restarting from an end of the ramp would be heard
    // as a click.
    EXPECT_EQ(manager.GetGain(), previous);
    int samples = 0;
    while (manager.IsRamping()) {
        manager.Process(one.record);
        // No sample may move the gain by more than one step of the ramp; the small addition allows
        // for float rounding.
        EXPECT_LE(std::fabs(manager.GetGain() - previous), 1.0f / 441 + 1e-6f);
        previous = manager.GetGain();
        ++samples;
    }
    EXPECT_EQ(manager.GetGain(), 1.0f);
    // The way back is as long as the way out, give or take one sample lost or gained by rounding.
    EXPECT_NEAR(samples, 100, 1);
}

TEST(BypassCrossfade, BypassedOutputIsTheInputDelayedByTheLatency)
{
    CDoublingFilter filter(1, 1);
    filter.SetLatency(3);
    CFilterBypassManager manager;
    PrepareBoth(filter, manager, 44100);
    manager.SetBypass(true);
    HostBlock block(1, 1, 4);
    block.in[0] = {1, 2, 3, 4};
    manager.Process(block.record);
    // With a latency of 3 the delay begins with three zeros, and the first input sample follows in
    // fourth place.
    EXPECT_EQ(block.out[0], (std::vector<float>{0, 0, 0, 1}));
    block.in[0] = {5, 6, 7, 8};
    manager.Process(block.record);
    EXPECT_EQ(block.out[0], (std::vector<float>{2, 3, 4, 5}));
    EXPECT_EQ(manager.GetLatency(), 3);

    // A longer latency pads the history with zeros in front; a shorter one keeps its newest part.
    filter.SetLatency(5);
    block.in[0] = {9, 10, 11, 12};
    manager.Process(block.record);
    // At a delay of 5 the input 9 meets the output 4. The previous block ended with 4 and 5, so
    // these two are heard again when the latency grows from 3 to 5.
    EXPECT_EQ(block.out[0], (std::vector<float>{4, 5, 6, 7}));
    // The manager picks up the new latency while processing a block; Prepare is not called again.
    EXPECT_EQ(manager.GetLatency(), 5);
    filter.SetLatency(1);
    block.in[0] = {13, 14, 15, 16};
    manager.Process(block.record);
    // At a delay of 1 the input 13 meets 12. The output jumps there from 7, so a shorter latency
    // skips samples.
    EXPECT_EQ(block.out[0], (std::vector<float>{12, 13, 14, 15}));

    // Silent blocks feed zeros into the delay.
    manager.ProcessSilentInput(block.record);
    // The 16 was still waiting in the delay and comes out before the zeros, so a silent input
    // block does not mean a silent output.
    EXPECT_EQ(block.out[0], (std::vector<float>{16, 0, 0, 0}));
}

TEST(BypassCrossfade, SteadyBypassOutputsTheInputExactlyAndLeavingItStillCrossfades)
{
    CDoublingFilter filter(2, 2);
    CFilterBypassManager manager;
    PrepareBoth(filter, manager, 44100, 1.0);
    HostBlock one(2, 2, 1);
    manager.Process(one.record);
    manager.SetBypass(true);
    RampLength(manager, one);
    ASSERT_FALSE(manager.IsRamping());

    // Blocks of changing lengths: the input exactly, on every channel.
    for (int count : {4, 2, 4, 3}) {
        SCOPED_TRACE(count);
        HostBlock block(2, 2, count);
        for (int k = 0; k < count; ++k) {
            // Fractions such as 0.1f would show a needless multiplication through rounding, and
            // the exact comparison below would catch it. The channels differ so that a swap is
            // noticed too.
            block.in[0][std::size_t(k)] = 0.1f * float(k + 1);
            block.in[1][std::size_t(k)] = -0.3f * float(k + 1);
        }
        manager.Process(block.record);
        EXPECT_EQ(block.out, block.in);
    }

    // Back in: the output moves from the input to the filter's doubled input, not at once.
    manager.SetBypass(false);
    ASSERT_TRUE(manager.IsRamping());
    HostBlock block(2, 2, 4);
    block.Fill(1.0f);
    manager.Process(block.record);
    // One millisecond is about 44 samples, so four samples in the ramp has just left the dry value
    // of 1 and is far from the wet value of 2.
    EXPECT_GT(block.out[0][3], 1.0f);
    EXPECT_LT(block.out[0][0], 2.0f);
    RampLength(manager, one);
    manager.Process(block.record);
    EXPECT_EQ(block.out[1], (std::vector<float>{2, 2, 2, 2}));
}

TEST(BypassCrossfade, LatencyChangeLengthensTheNextRamp)
{
    CDoublingFilter filter(1, 1);
    CFilterBypassManager manager;
    PrepareBoth(filter, manager, 44100, 10.0);
    HostBlock one(1, 1, 1);
    // Changed after Prepare, so the manager has to notice it in the next block, before SetBypass
    // works out the ramp. Otherwise the ramp would last only 441 samples.
    filter.SetLatency(1000);
    manager.Process(one.record);
    manager.SetBypass(true);
    EXPECT_EQ(RampLength(manager, one), 1001);
}

TEST(BypassCrossfade, DryChannelsFollowTheMainBuses)
{
    struct Case
    {
        int inputs, outputs;
        std::vector<float> expected; // per output channel, first sample
    };
    const std::vector<Case> cases = {
        {1, 2, {1, 1}},    // a mono input feeds both outputs
        {2, 2, {1, 2}},    // channel to channel
        {2, 3, {1, 2, 0}}, // outputs beyond the dry channels are silent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out");
        CDoublingFilter filter(c.inputs, c.outputs);
        CFilterBypassManager manager;
        PrepareBoth(filter, manager, 44100);
        manager.SetBypass(true);
        HostBlock block(c.inputs, c.outputs, 2);
        // Input i carries the constant i + 1, so the value found in an output tells which input
        // feeds it.
        for (int i = 0; i < c.inputs; ++i)
            block.in[std::size_t(i)] = {float(i + 1), float(i + 1)};
        // A 9 left in an output would show that the manager had not written that channel.
        for (auto& out : block.out)
            out = {9, 9};
        manager.Process(block.record);
        for (int o = 0; o < c.outputs; ++o)
            EXPECT_EQ(block.out[std::size_t(o)][0], c.expected[std::size_t(o)]) << o;
    }
}

TEST(BypassCrossfade, WetDryLawAndSubnormalFlush)
{
    float dryValue[] = {1.0f, std::numeric_limits<float>::denorm_min() * 8};
    float wetValue[] = {1.0f, 0.0f};
    CAudioStream dryStreams[] = {CAudioStream(&dryValue[0], 1), CAudioStream(&dryValue[1], 1)};
    CAudioStream wetStreams[] = {CAudioStream(&wetValue[0], 1), CAudioStream(&wetValue[1], 1)};
    float out[2] = {9, 9};
    CAudioStream outStreams[] = {CAudioStream(&out[0], 1), CAudioStream(&out[1], 1)};
    CAudioStreams dry(2, dryStreams, false), wet(2, wetStreams, false), outputs(2, outStreams, false);

    float gain = 0.5f;
    // At gain 0.5 the wet weight is 0.5 and the dry weight 1 - 0.25 = 0.75, so two ones add up to
    // 1.25. The step of 0 keeps the gain between the ends, hence the true result.
    EXPECT_TRUE(CFilterBypassManagerBase::CrossfadeWetDry(dry, wet, outputs, 1, gain, 0.0f, -1));
    EXPECT_EQ(out[0], 0.5f + 0.75f); // wet weight g, dry weight 1 - g * g
    EXPECT_EQ(out[1], 0.0f);         // 0.75 of a subnormal is flushed
    EXPECT_FALSE(std::signbit(out[1]));

    gain = 0.0f;
    dryValue[1] = -std::numeric_limits<float>::denorm_min();
    // The gain is already at its lower end and steps further down, so the ramp is reported as
    // finished.
    EXPECT_FALSE(CFilterBypassManagerBase::CrossfadeWetDry(dry, wet, outputs, 1, gain, -0.1f, -1));
    // Positive and negative zero compare equal, so this check alone would accept -0.0; the sign
    // bit has to be tested separately.
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_FALSE(std::signbit(out[1])); // +0.0, not -0.0
}

TEST(BypassCrossfade, BypassedFilterMayPassItsMIDIInputStraightThrough)
{
    class CRecordingTarget final : public Orlo::Audio::MIDI::IMIDITarget
    {
    public:
        // The comma expression counts the event and then returns true.
        bool ProcessEvent(const IConstMIDIEvent&) override { return ++m_events, true; }
        bool ProcessEvents(const IConstMIDIEvents& events) override { return m_events += events.GetCount(), true; }
        int m_events = 0;
    };
    for (bool passes : {true, false}) {
        SCOPED_TRACE(passes);
        CDoublingFilter filter(1, 1);
        filter.m_passesMIDI = passes;
        // Keeps the filter running in bypass, so that it can record which events reach it.
        filter.m_keepsProcessing = true;
        CFilterBypassManager manager;
        PrepareBoth(filter, manager, 44100);
        manager.SetBypass(true);
        CMIDIEvents events;
        events.Append(CMIDIEvent({0x90, 60, 100}));
        events.Append(CMIDIEvent({0x80, 60, 0}, 1.0));
        CMIDIEventsView view(events);
        CRecordingTarget output;
        HostBlock block(1, 1, 4);
        block.record.midiInputEvents = &view;
        block.record.midiOutput = &output;
        manager.Process(block.record);
        EXPECT_EQ(output.m_events, passes ? 2 : 0);
        // With passing on, the two events go to the output and the filter gets an empty list,
        // counted as 0 and not as -1. With passing off, the filter gets both and the output none,
        // so no event arrives twice.
        EXPECT_EQ(filter.m_eventsSeen, passes ? 0 : 2);
    }
}

TEST(BypassCrossfade, WithoutAFilterOutputsStayUntouched)
{
    CFilterBypassManager manager;
    HostBlock block(1, 1, 4);
    block.out[0] = {7, 7, 7, 7};
    manager.Process(block.record);
    // Without Prepare there is no filter to run. The result is false and the 7s stay where they
    // are.
    EXPECT_FALSE(manager.ProcessSilentInput(block.record));
    EXPECT_EQ(block.out[0], std::vector<float>(4, 7.0f));
}

TEST(BypassCrossfade, MixedModeAddsTheFilterOutputToTheDrySignal)
{
    CDoublingFilter filter(1, 1);
    filter.m_keepsOutput = true;
    filter.m_keepsProcessing = true;
    CFilterBypassManager manager;
    PrepareBoth(filter, manager, 44100);
    manager.SetBypass(true);
    HostBlock block(1, 1, 2);
    // If the filter were given these ones, its 2 would be added to the dry 1 and the output would
    // be 3.
    block.Fill(1.0f);
    manager.Process(block.record);
    // The filter runs on no input (zeros), so dry plus its output is the dry signal.
    EXPECT_EQ(block.out[0], std::vector<float>(2, 1.0f));
    // The output would look the same had the filter been skipped, so the call count is what proves
    // that it ran.
    EXPECT_EQ(filter.m_processCalls, 1);
}

TEST(BypassCrossfade, BlocksAllocateNothing)
{
    CDoublingFilter filter(2, 2);
    filter.SetLatency(32);
    filter.SetTail(-1);
    CFilterBypassManager manager;
    PrepareBoth(filter, manager, 44100, 1.0);
    HostBlock block(2, 2, 64);
    block.Fill(0.5f);
    // Run before the guard starts, so that the first switch below finds a processed block and
    // ramps.
    manager.Process(block.record);

    // Counts from here on; the streams, buffers and delay were set up above.
    Orlo::Test::CAllocationGuard guard;
    for (int i = 0; i < 4; ++i) {
        manager.SetBypass(i % 2 == 0); // ramps both ways, some cut short
        manager.Process(block.record);
        // A silent block between ordinary ones brings that path under the guard as well.
        manager.ProcessSilentInput(block.record);
        manager.Process(block.record);
    }
    EXPECT_EQ(guard.GetAllocations(), 0);
    EXPECT_EQ(guard.GetFrees(), 0);
}
