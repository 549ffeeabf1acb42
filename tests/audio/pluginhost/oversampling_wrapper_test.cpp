/*
 * Tests the wrapper that runs a plug-in at a multiple of the host's sample rate. Host blocks are
 * resampled on the way in and out, while tail, latency, MIDI times and transport positions are
 * converted between the two rates. The inner plug-in is an echo that copies its inputs to its
 * outputs and records what it was given, so each test can compare both sides. Resampling starts
 * with Init(); blocks processed earlier pass through unchanged. The input and output delays are
 * counted in host samples and enter every conversion of a time or position.
 */
#include "audio/pluginhost/oversampling_wrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "audio/dsp/filter_product_info.h"
#include "audio/dsp/io_configuration.h"
#include "audio/pluginhost/builtin_plugin_property_value.h"
#include "core/object_registry.h"
#include "core/xml_data_object.h"
#include "tests/audio/pluginhost/test_plugin.h"
#include "tests/support/allocation_guard.h"

namespace {

using namespace Orlo;
using namespace Orlo::Audio;
using PluginHost::CAudioPluginWrapper;

// Passes its inputs to its outputs and records what each call received.
class CEchoProcessor final : public Test::CTestProcessorBase
{
public:
    explicit CEchoProcessor(int channels = 2) : CTestProcessorBase(channels) {}

    int GetTailSize() const override { return tail; }
    int GetLatency() const override { return latency; }
    void Init(double rate, const Plugin::AudioProcessorSetup& s) override
    {
        ++inits;
        sampleRate = rate;
        setup = s;
    }
    void Process(const Plugin::AudioProcessContext& context) override
    {
        // Counted before the checks on the streams, so calls without audio are included.
        ++blocks;
        samplesCount = context.samplesCount;
        transport = context.transport;
        // The position is read during the call and stored. Afterwards the tests compare the
        // pointer with null but do not follow it.
        if (transport)
            samplePosition = transport->GetPositionInSamples();
        // Holds the times of the latest block only. Clearing keeps the capacity, which the
        // allocation test relies on after reserving it.
        midiTimes.clear();
        if (context.midiInput)
            for (int i = 0; i < context.midiInput->GetCount(); ++i)
                midiTimes.push_back(context.midiInput->GetAt(i)->GetTime());
        // These times are in samples of the inner rate, and the events are sent again in every
        // block.
        if (context.midiOutput)
            for (double time : emitAt)
                context.midiOutput->ProcessEvent(MIDI::CMIDIEvent({0x90, 60, 100}, time));
        // Returns only after the counts, transport and MIDI have been handled, so a test can leave
        // out the audio streams altogether.
        if (!context.inputs || !context.outputs)
            return;
        // Copies as many channels as both sides have; further outputs are not written.
        const int n = std::min(context.inputs->GetCount(), context.outputs->GetCount());
        // The context gives access to its streams as const, outputs included, so writing needs the
        // cast.
        for (int i = 0; i < n; ++i)
            DSP::CopyStream(*context.inputs->GetAt(i),
                            *const_cast<DSP::IAudioStream*>(context.outputs->GetAt(i)), context.samplesCount);
    }

    int tail = 0;
    int latency = 0;
    int inits = 0;
    int blocks = 0;
    double sampleRate = 0.0;
    Plugin::AudioProcessorSetup setup;
    // Stays -1 until the first block arrives.
    int samplesCount = -1;
    DSP::ITransportInfo* transport = nullptr;
    int64_t samplePosition = 0;
    std::vector<double> midiTimes;
    std::vector<double> emitAt;
};

class CEchoPlugin final : public Test::TTestPlugin<CEchoProcessor>
{
public:
    static constexpr const char* kClassId = "{0F3C7A52-94D1-4B6E-8E21-7C5A9D3B1E64}";
    // Static because it has to be read after the plug-in, which its wrapper deletes, is gone.
    static inline int destroyed = 0;

    explicit CEchoPlugin(int channels = 2) : TTestPlugin("Echo", channels) {}
    ~CEchoPlugin() override { ++destroyed; }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteInt("x", 1);
    }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
};

// Lets a loaded property value create the echo plug-in from the class id in its state.
ORLO_REGISTER_FACTORY(CEchoPlugin, Plugin::IAudioPlugin);

// Channels of float memory for one block.
struct CChannels
{
    // The streams point into the float vectors, so these must not be resized afterwards. The
    // unique_ptr member also rules out copying, which would leave the copy's streams pointing at
    // the source's memory.
    CChannels(int count, int samples) : data(size_t(count), std::vector<float>(size_t(samples), 0.0f))
    {
        for (auto& channel : data)
            streams.emplace_back(channel.data(), int(channel.size()));
        // Built after the loop because it is given the address of the stream array, which
        // emplace_back may move while it grows.
        vector = std::make_unique<DSP::CAudioStreams>(int(streams.size()), streams.data(), false);
    }

    std::vector<std::vector<float>> data;
    std::vector<DSP::CAudioStream> streams;
    std::unique_ptr<DSP::CAudioStreams> vector;
};

// The context holds bare pointers, so both channel sets must outlive it. MIDI and transport keep
// their defaults unless the caller sets them.
Plugin::AudioProcessContext Block(const CChannels& in, const CChannels& out, int samples)
{
    Plugin::AudioProcessContext context;
    context.inputs = in.vector.get();
    context.outputs = out.vector.get();
    context.samplesCount = samples;
    return context;
}

Plugin::AudioProcessorSetup BlockSetup(int maxBlockSize)
{
    Plugin::AudioProcessorSetup setup;
    setup.maxBlockSize = maxBlockSize;
    setup.inputsCount = 2;
    setup.outputsCount = 2;
    return setup;
}

// A wrapper around a fresh echo plug-in, with direct access to both sides. The wrapper owns the
// plug-in and deletes it, so the plugin pointer and the inner reference are valid only as long as
// this object.
struct CWrapped
{
    explicit CWrapped(double ratio, int channels = 2)
        : plugin(new CEchoPlugin(channels)), inner(plugin->processor), wrapper(plugin, ratio, 1),
          processor(*wrapper.GetAudioProcessor())
    {
    }
    // Not copyable: a copy's references would still lead to the source's processors, and two
    // wrappers would own one plug-in.
    CWrapped(const CWrapped&) = delete;
    CWrapped& operator=(const CWrapped&) = delete;

    const CAudioPluginWrapper::CAudioProcessorWrapper& Wrapper() const
    {
        return static_cast<const CAudioPluginWrapper::CAudioProcessorWrapper&>(processor);
    }

    // Members are initialised in this order: the inner processor is taken from the plug-in, and
    // the outer one from the finished wrapper.
    CEchoPlugin* plugin;
    CEchoProcessor& inner;
    CAudioPluginWrapper wrapper;
    Plugin::IAudioProcessor& processor;
};

class CRecordingTarget final : public MIDI::IMIDITarget
{
public:
    bool ProcessEvent(const MIDI::IConstMIDIEvent& event) override
    {
        times.push_back(event.GetTime());
        return true;
    }
    // Passes each event to ProcessEvent(), so the times are recorded whichever way the wrapper
    // delivers them.
    bool ProcessEvents(const MIDI::IConstMIDIEvents& events) override
    {
        for (int i = 0; i < events.GetCount(); ++i)
            ProcessEvent(*events.GetAt(i));
        return true;
    }

    std::vector<double> times;
};

// The values agree with each other at 48000 Hz and 120 beats a minute: 48000 samples are 1 second,
// or 2 quarter notes.
class CFixedTransport final : public DSP::ITransportInfo
{
public:
    double GetTempo() const override { return 120.0; }
    int GetTimeSigNumerator() const override { return 6; }
    int GetTimeSigDenominator() const override { return denominator; }
    bool IsPlaying() const override { return true; }
    bool IsCycleActive() const override { return false; }
    bool IsRecording() const override { return false; }
    int64_t GetPositionInSamples() const override { return 48000; }
    double GetPositionInSeconds() const override { return 1.0; }
    double GetPositionInQuarterNotes() const override { return 2.0; }
    double GetBarStartInQuarterNotes() const override { return 0.0; }
    double GetCycleStartInQuarterNotes() const override { return 0.0; }
    double GetCycleEndInQuarterNotes() const override { return 0.0; }
    int GetSMPTEFrameRate() const override { return 0; }
    double GetSMPTEOffsetFrames() const override { return 0.0; }

    int denominator = 8;
};

TEST(OversamplingWrapper, SettingsFromStatesAreBounded)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Ratios outside 1 to 16 fall back to 1 and are not clamped to the nearest bound: 17 gives 1,
    // not 16. NaN needs its own case because comparing it with a bound is false either way.
    const double ratios[][2] = {{0.0, 1.0},  {nan, 1.0}, {1e9, 1.0},   {-2.0, 1.0}, {0.5, 1.0},
                                {17.0, 1.0}, {2.0, 2.0}, {16.0, 16.0}, {1.0, 1.0}};
    for (const auto& r : ratios)
        EXPECT_EQ(PluginHost::SanitizeOversamplingRatio(r[0]), r[1]) << r[0];
    // The qualities 0 to 2 are kept; anything else becomes 1.
    const int qualities[][2] = {{-1, 1}, {0, 0}, {2, 2}, {3, 1}};
    for (const auto& q : qualities)
        EXPECT_EQ(PluginHost::SanitizeOversamplingQuality(q[0]), q[1]) << q[0];
}

TEST(OversamplingWrapper, InitRunsTheInnerProcessorAtTheHigherRateAndBlock)
{
    // Pairs of the host's maximum block and the one the inner processor must get at ratio 2. -1
    // and 0 pass through without scaling, and the largest int stays as it is, because doubling it
    // would overflow.
    const int cases[][2] = {{100, 200}, {-1, -1}, {0, 0}, {33, 66}, {0x7fffffff, 0x7fffffff}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        CWrapped w(2.0);
        w.processor.Init(44100.0, BlockSetup(c[0]));
        EXPECT_EQ(w.inner.sampleRate, 88200.0);
        EXPECT_EQ(w.inner.setup.maxBlockSize, c[1]);
        EXPECT_GT(w.Wrapper().GetInputDelay(), 0.0);
        EXPECT_GT(w.Wrapper().GetOutputDelay(), 0.0);
    }
    // A maximum of -1 sizes the wrapper for 512 host samples: such a block needs no new memory
    // in the inner streams (the inner block is 1024 samples).
    CWrapped w(2.0);
    w.processor.Init(48000.0, BlockSetup(-1));
    CChannels in(2, 512), out(2, 512);
    Plugin::AudioProcessContext context = Block(in, out, 512);
    w.processor.Process(context);
    EXPECT_LE(w.inner.samplesCount, 1024);
    EXPECT_GT(w.inner.samplesCount, 0);
}

TEST(OversamplingWrapper, TailAndLatencyAreConvertedToHostSamples)
{
    struct Case
    {
        double ratio;
        int tail;
        int expectedTail;
    };
    // A tail of -1 is a marker and not a length, so it is passed on undivided. Of the others, 100
    // / 4 gives 25, and 5 / 2 = 2.5 becomes 3, so that the end of the tail is not cut off.
    for (const Case& c : {Case{2.0, -1, -1}, Case{16.0, -1, -1}, Case{4.0, 100, 25}, Case{2.0, 5, 3}}) {
        CWrapped w(c.ratio);
        w.inner.tail = c.tail;
        EXPECT_EQ(w.processor.GetTailSize(), c.expectedTail) << c.ratio << " " << c.tail;
    }
    CWrapped w(2.0);
    w.inner.latency = 10;
    EXPECT_EQ(w.processor.GetLatency(), 5); // before Init the resamplers add nothing
    w.processor.Init(48000.0, BlockSetup(64));
    const double delays = w.Wrapper().GetInputDelay() + w.Wrapper().GetOutputDelay();
    // The inner latency of 10 is 5 host samples. The delays are added to it as fractions and the
    // sum is rounded once; rounding each part could be a sample off.
    EXPECT_EQ(w.processor.GetLatency(), int(std::lround(5.0 + delays)));
}

TEST(OversamplingWrapper, BlocksBeforeInitReachTheInnerProcessorUnchanged)
{
    CWrapped w(4.0);
    CChannels in(2, 64), out(2, 64);
    // A single sample shows whether the block was resampled: a filter would spread it, but it must
    // come out at the same place with exactly this value.
    in.data[0][3] = 0.5f;
    Plugin::AudioProcessContext context = Block(in, out, 64);
    w.processor.Process(context);
    EXPECT_EQ(w.inner.samplesCount, 64);
    EXPECT_EQ(out.data[0][3], 0.5f);
}

TEST(OversamplingWrapper, BlockLengthsFollowTheResampler)
{
    CWrapped w(2.0);
    w.processor.Init(48000.0, BlockSetup(64));
    CChannels in(2, 64), out(2, 64);
    Plugin::AudioProcessContext context = Block(in, out, 64);
    w.processor.Process(context);
    EXPECT_GT(w.inner.samplesCount, 0);
    // 64 host samples make at most 128 inner ones; the resampler may hold some back, so fewer are
    // allowed.
    EXPECT_LE(w.inner.samplesCount, 128);
    context.inputs = nullptr;
    w.processor.Process(context);
    // Without inputs there is nothing to resample, so the inner block has the full 64 * 2 samples.
    EXPECT_EQ(w.inner.samplesCount, 128);
    // A null transport stays null.
    EXPECT_EQ(w.inner.transport, nullptr);
}

TEST(OversamplingWrapper, AnImpulseComesOutAfterTheReportedLatency)
{
    for (double ratio : {2.0, 4.0}) {
        SCOPED_TRACE(ratio);
        CWrapped w(ratio);
        const int block = 64;
        w.processor.Init(48000.0, BlockSetup(block));
        std::vector<float> response;
        for (int b = 0; b < 40; ++b) {
            // New channels for each block, so the input is silent except for the one sample in
            // block 2.
            CChannels in(2, block), out(2, block);
            if (b == 2)
                in.data[0][10] = 1.0f;
            Plugin::AudioProcessContext context = Block(in, out, block);
            w.processor.Process(context);
            response.insert(response.end(), out.data[0].begin(), out.data[0].end());
        }
        // Compares magnitudes, so a negative peak would be found too.
        const auto peak = std::max_element(response.begin(), response.end(),
                                           [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        // The impulse went in at 2 * 64 + 10 = 138, so the difference is the delay through the
        // whole chain.
        const int at = int(peak - response.begin()) - (2 * block + 10);
        // One sample of tolerance, since the reported latency is rounded and the true peak may lie
        // between two samples.
        EXPECT_NEAR(at, w.processor.GetLatency(), 1);
        EXPECT_NEAR(*peak, 1.0f, 0.2f);
    }
}

TEST(OversamplingWrapper, MissingOrOddCallerStreamsAreSilenceOrStaged)
{
    // The inner processor has four channels; the caller gives one input and two outputs, one of
    // them constant.
    CWrapped w(2.0, 4);
    w.processor.Init(48000.0, BlockSetup(64));
    CChannels in(1, 64), out(1, 64);
    float constant = 0.0f;
    // The second output is backed by a single float for all its 64 samples, so it cannot be
    // written as an ordinary block of memory.
    DSP::CAudioStream streams[2] = {DSP::CAudioStream(out.data[0].data(), 64),
                                    DSP::CAudioStream(&constant, 64, 0, 0)};
    DSP::CAudioStreams outputs(2, streams, false);
    for (float& x : in.data[0])
        x = 0.5f;
    Plugin::AudioProcessContext context;
    context.inputs = in.vector.get();
    context.outputs = &outputs;
    context.samplesCount = 64;
    // Several blocks let the resamplers settle, so the last sample can be compared with the steady
    // input of 0.5.
    for (int b = 0; b < 20; ++b)
        w.processor.Process(context);
    EXPECT_NEAR(out.data[0][63], 0.5f, 1e-2f);
    // Each host block leads to exactly one inner block, whatever streams the caller gives.
    EXPECT_EQ(w.inner.blocks, 20);
}

TEST(OversamplingWrapper, MIDIAndTransportMoveBetweenTheRates)
{
    CWrapped w(2.0);
    w.processor.Init(48000.0, BlockSetup(256));
    const double inDelay = w.Wrapper().GetInputDelay();
    const double outDelay = w.Wrapper().GetOutputDelay();
    // The inner block is 256 * 2 = 512 samples long. This bound keeps the event emitted at 40
    // inside the same host block: 40 / 2 + outDelay stays below 256, so the target gets it from
    // this one call.
    ASSERT_LT(outDelay * 2.0, 512.0 - 40.0);

    MIDI::CMIDIEvents events;
    events.Append(MIDI::CMIDIEvent({0x90, 60, 100}, 10.0));
    MIDI::CMIDIEventsView view(events);
    CRecordingTarget target;
    CFixedTransport transport;
    w.inner.emitAt = {40.0};
    Plugin::AudioProcessContext context;
    context.samplesCount = 256;
    context.midiInput = &view;
    context.midiOutput = &target;
    context.transport = &transport;
    w.processor.Process(context);

    ASSERT_EQ(w.inner.midiTimes.size(), 1u);
    // The event is moved back by the input delay, as the audio is, and then scaled to the inner
    // rate.
    EXPECT_DOUBLE_EQ(w.inner.midiTimes[0], (10.0 + inDelay) * 2.0);
    ASSERT_EQ(target.times.size(), 1u);
    EXPECT_DOUBLE_EQ(target.times[0], 40.0 / 2.0 + outDelay);
    // The position goes the other way: the audio that reaches the inner processor is older by the
    // input delay, so this is subtracted before scaling.
    EXPECT_EQ(w.inner.samplePosition, std::llround((48000.0 - inDelay) * 2.0));

    // Ratio 2, a delay of 3 host samples and a host rate of 48000, which gives the position 2 *
    // 47997 = 95994.
    const PluginHost::CLocalTransportInfoWrapper local(transport, 2.0, 3.0, 48000.0);
    EXPECT_EQ(local.GetPositionInSamples(), 2 * (48000 - 3));
    EXPECT_DOUBLE_EQ(local.GetPositionInSeconds(), 1.0 - 3.0 / 48000.0);
    // 120 beats a minute in eighths: k = 4 / 8.
    EXPECT_DOUBLE_EQ(local.GetPositionInQuarterNotes(), 2.0 - 3.0 / 48000.0 * 2.0 * 0.5);
    // With a denominator of 0 the factor 4 / denominator cannot be formed; the expected value has
    // a factor of 1 in its place.
    transport.denominator = 0;
    EXPECT_DOUBLE_EQ(local.GetPositionInQuarterNotes(), 2.0 - 3.0 / 48000.0 * 2.0);
    EXPECT_EQ(local.GetTempo(), 120.0);
}

TEST(OversamplingPropertyValue, ARatioOtherThanOneWrapsThePluginAndBadStatesDoNot)
{
    PluginHost::CBuiltInPluginPropertyValue value(new CEchoPlugin, CEchoPlugin::kClassId, 0);
    EXPECT_EQ(dynamic_cast<CAudioPluginWrapper*>(value.GetPlugin()->Get()), nullptr);
    // Changing the ratio puts the wrapper around the plug-in while the value is in use.
    value.SetOversampling(4.0, 2);
    auto* wrapper = dynamic_cast<CAudioPluginWrapper*>(value.GetPlugin()->Get());
    ASSERT_NE(wrapper, nullptr);
    // The wrapper shows the inner plug-in's name, so wrapping is not visible there.
    EXPECT_EQ(wrapper->GetProductInfo()->GetName(), Core::CCharString("Echo"));
    DSP::AudioInitInfo info;
    info.sampleRate = 48000.0;
    info.maxBlockSize = 128;
    info.connectedInputsCount = 2;
    info.connectedOutputsCount = 2;
    value.Init(info);
    auto& inner = static_cast<CEchoPlugin&>(wrapper->GetInner());
    // 48000 * 4 = 192000, and below 128 * 4 = 512.
    EXPECT_EQ(inner.processor.sampleRate, 192000.0);
    EXPECT_EQ(inner.processor.setup.maxBlockSize, 512);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double ratio : {0.0, nan, 1e9}) {
        SCOPED_TRACE(ratio);
        Serialization::CXmlDataObject document("Root");
        ASSERT_TRUE(value.SerializeTo(document));
        // Written after the value has saved itself, so the bad settings take the place of the good
        // ones in an otherwise complete state.
        document.WriteDouble("oversamplingRatio", ratio);
        document.WriteInt("oversamplingQuality", 77);
        PluginHost::CBuiltInPluginPropertyValue loaded;
        loaded.DeSerializeFrom(document);
        EXPECT_EQ(loaded.GetOversamplingRatio(), 1.0);
        EXPECT_EQ(loaded.GetOversamplingQuality(), 1);
        ASSERT_NE(loaded.GetPlugin(), nullptr);
        // The ratio fell back to 1, so the loaded value holds the echo plug-in directly, without a
        // wrapper.
        EXPECT_NE(dynamic_cast<CEchoPlugin*>(loaded.GetPlugin()->Get()), nullptr);
    }
    // Read only now, because the values loaded in the loop above have destroyed plug-ins of their
    // own.
    const int destroyed = CEchoPlugin::destroyed;
    value.SetOversampling(1.0, 1);
    EXPECT_EQ(CEchoPlugin::destroyed, destroyed + 1); // the wrapper deleted the plug-in it held
    // The old plug-in is gone with its wrapper, so the one found here is a new object of the same
    // class.
    EXPECT_NE(dynamic_cast<CEchoPlugin*>(value.GetPlugin()->Get()), nullptr);
}

} // namespace

namespace {

TEST(OversamplingWrapper, BlocksWithinTheAnnouncedSizeAllocateNothing)
{
    CWrapped w(4.0);
    w.processor.Init(48000.0, BlockSetup(256));
    CChannels in(2, 256), out(2, 256);
    float constant = 0.0f;
    Orlo::Audio::DSP::CAudioStream odd[2] = {Orlo::Audio::DSP::CAudioStream(out.data[0].data(), 256),
                                             Orlo::Audio::DSP::CAudioStream(&constant, 256, 0, 0)};
    Orlo::Audio::DSP::CAudioStreams outputs(2, odd, false);
    Orlo::Audio::MIDI::CMIDIEvents events;
    events.Append(Orlo::Audio::MIDI::CMIDIEvent({0x90, 60, 100}, 10.0));
    Orlo::Audio::MIDI::CMIDIEventsView view(events);
    CRecordingTarget target;
    // The fakes' own recording must not allocate while the guard counts, so their vectors get room
    // for 64 entries, far more than the eight blocks need.
    target.times.reserve(64);
    w.inner.emitAt = {4.0};
    w.inner.midiTimes.reserve(64);
    Orlo::Audio::Plugin::AudioProcessContext context = Block(in, out, 256);
    context.outputs = &outputs;
    context.midiInput = &view;
    context.midiOutput = &target;
    w.processor.Process(context); // the first block may settle the converters' scratch
    // Counts from here on, so all setup and the settling block have to come before it.
    Orlo::Test::CAllocationGuard guard;
    for (int b = 0; b < 8; ++b) {
        // Alternates between 100 and 256 samples: neither a short block nor the return to the full
        // size may need new memory.
        context.samplesCount = b % 2 ? 256 : 100;
        w.processor.Process(context);
    }
    EXPECT_EQ(guard.GetAllocations(), 0);
}

} // namespace
