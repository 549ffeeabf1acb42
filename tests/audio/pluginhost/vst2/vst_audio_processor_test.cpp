#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/midi/midi_event.h"
#include "audio/pluginhost/vst2/vst_plugin_call.h"
#include "tests/audio/pluginhost/changing_streams.h"
#include "tests/audio/pluginhost/vst2/vst_test_support.h"
#include "tests/support/allocation_guard.h"

namespace Orlo::Audio::VSTHost {
namespace {

using Test::OpenTestVST;

// Planar buffers of channels x frames wrapped as the framework's streams.
struct CBlock
{
    CBlock(int channels, int frames) : samples(size_t(channels), std::vector<float>(size_t(frames), 0.0f))
    {
        auto* array = new DSP::CAudioStream[size_t(channels)];
        for (int c = 0; c < channels; ++c)
            array[c].Set(samples[size_t(c)].data(), frames);
        streams = std::make_unique<DSP::CAudioStreams>(channels, array, true);
    }

    std::vector<std::vector<float>> samples;
    std::unique_ptr<DSP::CAudioStreams> streams;
};

struct CRecorder final : MIDI::IMIDITarget
{
    bool ProcessEvent(const MIDI::IConstMIDIEvent& event) override
    {
        events.emplace_back(event);
        return true;
    }
    bool ProcessEvents(const MIDI::IConstMIDIEvents& list) override
    {
        for (int i = 0; i < list.GetCount(); ++i)
            ProcessEvent(*list.GetAt(i));
        return true;
    }
    std::vector<MIDI::CMIDIEvent> events;
};

Plugin::AudioProcessorSetup BlockSetup(int maxBlock, int channels = 2)
{
    Plugin::AudioProcessorSetup setup;
    setup.maxBlockSize = maxBlock;
    setup.inputsCount = channels;
    setup.outputsCount = channels;
    return setup;
}

std::vector<int> CallLengths(Vst2::AEffect* effect)
{
    std::vector<int> lengths;
    const auto count = effect->dispatcher(effect, Vst2::effVendorSpecific, 0x5445, -1, nullptr, 0.0f);
    for (Vst2::VstIntPtr i = 0; i < count; ++i)
        lengths.push_back(int(effect->dispatcher(effect, Vst2::effVendorSpecific, 0x5445, i, nullptr, 0.0f)));
    return lengths;
}

TEST(VSTAudioProcessor, NeverPassesMoreThanTheAnnouncedBlock)
{
    const struct
    {
        int maxBlock;
        int frames;
        std::vector<int> calls;
    } cases[] = {{0, 3000, {1024, 1024, 952}}, {4096, 3000, {3000}}, {4096, 5000, {4096, 904}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        auto adapter = OpenTestVST("gain");
        Plugin::IAudioProcessor* processor = adapter->GetAudioProcessor();
        processor->Init(48000.0, BlockSetup(c.maxBlock));
        CBlock in(2, c.frames), out(2, c.frames);
        for (int i = 0; i < c.frames; ++i)
            in.samples[0][size_t(i)] = in.samples[1][size_t(i)] = float(i);
        Plugin::AudioProcessContext context;
        context.inputs = in.streams.get();
        context.outputs = out.streams.get();
        context.samplesCount = c.frames;
        processor->Process(context);
        EXPECT_EQ(CallLengths(adapter->GetEffect()), c.calls);
        // Gain 0.5 * 2: the input comes through whole, in order.
        EXPECT_EQ(out.samples[1][size_t(c.frames - 1)], float(c.frames - 1));
        EXPECT_EQ(out.samples[0][1500], 1500.0f);
    }
}

// A throw while the effect is set up or out of a block leaves it loaded and silent, with the call
// in its adapter's fault log, until the next Init.
TEST(VSTAudioProcessor, AThrowWhileTheEffectIsSetUpOrProcessesLeavesItSilent)
{
    const std::string calls[] = {std::to_string(Vst2::effSetSampleRate),
                                 std::to_string(Vst2::effSetBlockSize), std::to_string(Vst2::effMainsChanged),
                                 "processReplacing"};
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        setenv("ORLO_TEST_VST_THROW", call.c_str(), 1);
        auto adapter = OpenTestVST("gain");
        ASSERT_TRUE(adapter);
        CVSTAudioProcessor& processor = adapter->GetProcessor();
        processor.Init(48000.0, BlockSetup(64));
        for (int block = 0; block < 2; ++block) {
            CBlock in(2, 32);
            CBlock out(2, 32);
            for (auto& channel : in.samples)
                std::fill(channel.begin(), channel.end(), 1.0f);
            for (auto& channel : out.samples)
                std::fill(channel.begin(), channel.end(), -9.0f);
            Plugin::AudioProcessContext context;
            context.inputs = in.streams.get();
            context.outputs = out.streams.get();
            context.samplesCount = 32;
            processor.Process(context);
            for (const auto& channel : out.samples)
                EXPECT_EQ(*std::max_element(channel.begin(), channel.end()), 0.0f);
        }
        unsetenv("ORLO_TEST_VST_THROW");
        const std::string name = call == "processReplacing" ? call : OpcodeName(std::stoi(call));
        EXPECT_NE(adapter->GetFaultLog().GetFirstFault().find(" in " + name), std::string::npos)
            << adapter->GetFaultLog().GetFirstFault();
    }
}

// A throw when a running effect is suspended, resumed or told its bypass is treated as one out of
// its set-up: the effect is silent until the next Init, the call noted once in the fault log.
TEST(VSTAudioProcessor, AThrowWhenTheEffectStopsStartsOrBypassesLeavesItSilent)
{
    const std::string suspend = std::to_string(Vst2::effMainsChanged) + ":0";
    const std::string resume = std::to_string(Vst2::effMainsChanged) + ":1";
    const struct
    {
        const char* name;
        std::string throwing;
        std::function<void(CVSTAudioProcessor&)> call;
        const char* noted;
    } cases[] = {
        {"suspend", suspend, [](CVSTAudioProcessor& p) { p.StopProcessing(); }, "effMainsChanged"},
        {"suspend inside Init", suspend, [](CVSTAudioProcessor& p) { p.Init(48000.0, BlockSetup(64)); },
         "effMainsChanged"},
        {"resume", resume,
         [](CVSTAudioProcessor& p) {
             unsetenv("ORLO_TEST_VST_THROW");
             p.StopProcessing();
             setenv("ORLO_TEST_VST_THROW", std::to_string(Vst2::effMainsChanged).append(":1").c_str(), 1);
             p.StartProcessing();
         },
         "effMainsChanged"},
        {"bypass", std::to_string(Vst2::effSetBypass), [](CVSTAudioProcessor& p) { p.SetBypass(true); },
         "effSetBypass"},
    };
    // One block of ones through the effect (gain 0.5 * 2): the largest sample out.
    auto block = [](CVSTAudioProcessor& processor) {
        CBlock in(2, 32);
        CBlock out(2, 32);
        for (auto& channel : in.samples)
            std::fill(channel.begin(), channel.end(), 1.0f);
        Plugin::AudioProcessContext context;
        context.inputs = in.streams.get();
        context.outputs = out.streams.get();
        context.samplesCount = 32;
        processor.Process(context);
        float largest = 0.0f;
        for (const auto& channel : out.samples)
            largest = std::max(largest, *std::max_element(channel.begin(), channel.end()));
        return largest;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto adapter = OpenTestVST("gain");
        ASSERT_TRUE(adapter);
        CVSTAudioProcessor& processor = adapter->GetProcessor();
        processor.Init(48000.0, BlockSetup(64));
        ASSERT_EQ(block(processor), 1.0f);
        setenv("ORLO_TEST_VST_THROW", c.throwing.c_str(), 1);
        c.call(processor);
        unsetenv("ORLO_TEST_VST_THROW");
        processor.StartProcessing();
        EXPECT_EQ(block(processor), 0.0f);
        EXPECT_EQ(block(processor), 0.0f);
        EXPECT_EQ(adapter->GetFaultLog().GetCount(), 1);
        EXPECT_NE(adapter->GetFaultLog().GetFirstFault().find(std::string(" in ") + c.noted),
                  std::string::npos)
            << adapter->GetFaultLog().GetFirstFault();
        // The next set-up that goes through brings it back.
        processor.SetBypass(false);
        processor.Init(48000.0, BlockSetup(64));
        EXPECT_EQ(block(processor), 1.0f);
    }
}

TEST(VSTAudioProcessor, MonoInputFeedsEveryInputAndMissingOutputsAreLeftAlone)
{
    auto adapter = OpenTestVST("gain");
    Plugin::IAudioProcessor* processor = adapter->GetAudioProcessor();
    processor->Init(48000.0, BlockSetup(64));
    CBlock in(1, 64), out(1, 64);
    std::fill(in.samples[0].begin(), in.samples[0].end(), 0.25f);
    Plugin::AudioProcessContext context;
    context.inputs = in.streams.get();
    context.outputs = out.streams.get();
    context.samplesCount = 64;
    processor->Process(context);
    EXPECT_EQ(out.samples[0][10], 0.25f);
    // No context at all: silence in, nothing written, no crash.
    Plugin::AudioProcessContext empty;
    empty.samplesCount = 64;
    processor->Process(empty);
}

// Streams in place or not, of either class, any stride, silent or short: the effect (gain 0.5)
// sees the right samples and every output it wrote stops being silent.
TEST(VSTAudioProcessor, StreamsOfEveryShapeReachTheEffect)
{
    constexpr int kFrames = 64;
    const struct
    {
        const char* name;
        int stride;
        bool silentInput;
        int outputSize;
        bool dynamicStreams;
    } cases[] = {{"planar", 1, false, kFrames, false},
                 {"interleaved", 2, false, kFrames, false},
                 {"silent input, clear deferred", 1, true, kFrames, false},
                 {"short output", 1, false, 40, false},
                 {"streams that own their samples", 1, false, kFrames, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto adapter = OpenTestVST("gain");
        Plugin::IAudioProcessor* processor = adapter->GetAudioProcessor();
        processor->Init(48000.0, BlockSetup(kFrames));
        processor->SetInputParamValue(0, 0.25);
        auto value = [](int channel, int k) { return float(k + 100 * channel); };
        std::vector<float> inMemory(2 * kFrames), outMemory(2 * kFrames, -1.0f);
        auto* inputs = new DSP::CAudioStream[2];
        auto* outputs = new DSP::CAudioStream[2];
        auto at = [&](int channel, int k) { return c.stride == 1 ? channel * kFrames + k : k * 2 + channel; };
        for (int ch = 0; ch < 2; ++ch) {
            for (int k = 0; k < kFrames; ++k)
                inMemory[size_t(at(ch, k))] = value(ch, k);
            const int offset = c.stride == 1 ? ch * kFrames : ch;
            inputs[ch].Set(inMemory.data(), kFrames, offset, c.stride);
            outputs[ch].Set(outMemory.data(), c.outputSize, offset, c.stride);
            outputs[ch].SetDeferredClearing(true);
            outputs[ch].SetSilent(true);
            if (c.silentInput) {
                inputs[ch].SetDeferredClearing(true);
                inputs[ch].SetSilent(true);
            }
        }
        DSP::CAudioStreams in(2, inputs, true), out(2, outputs, true);
        DSP::CDynamicAudioStreams dynamicIn, dynamicOut;
        dynamicIn.GetVector().SetSize(2, true);
        dynamicOut.GetVector().SetSize(2, true);
        for (int ch = 0; ch < 2; ++ch) {
            dynamicIn.GetVector()[ch].SetSize(kFrames);
            dynamicOut.GetVector()[ch].SetSize(kFrames);
            std::copy_n(&inMemory[size_t(ch * kFrames)], kFrames, dynamicIn.GetVector()[ch].GetWriteBuffer());
            dynamicOut.GetVector()[ch].SetSilent(true);
        }
        Plugin::AudioProcessContext context;
        context.inputs = c.dynamicStreams ? static_cast<DSP::IConstAudioStreams*>(&dynamicIn) : &in;
        context.outputs = c.dynamicStreams ? static_cast<DSP::IConstAudioStreams*>(&dynamicOut) : &out;
        context.samplesCount = kFrames;
        processor->Process(context);
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            const DSP::IAudioStream& output = *context.outputs->GetAt(ch);
            EXPECT_FALSE(output.IsSilent());
            const float* samples = c.dynamicStreams ? output.GetReadBuffer() : outMemory.data();
            for (int k = 0; k < kFrames; ++k) {
                const float expected = k >= c.outputSize ? -1.0f : c.silentInput ? 0.0f : value(ch, k) * 0.5f;
                const int index = c.dynamicStreams ? k : at(ch, k);
                ASSERT_EQ(samples[size_t(index)], expected) << k;
            }
        }
    }
}

// One processor, block after block, while the host changes its streams under it: every block's
// input (a new value each time; gain 1) comes through.
TEST(VSTAudioProcessor, StreamsThatChangeBetweenBlocksAreFollowed)
{
    using Shapes = Orlo::Test::CChangingStreams;
    for (const char* variant : {"gain", "latency"}) {
        SCOPED_TRACE(variant);
        auto adapter = OpenTestVST(variant);
        Plugin::IAudioProcessor* processor = adapter->GetAudioProcessor();
        processor->Init(48000.0, BlockSetup(64));
        Shapes shapes;
        float value = 0.0f;
        for (Shapes::Shape shape : Orlo::Test::kChangingStreamsBlocks) {
            SCOPED_TRACE(int(shape));
            value += 0.0625f;
            const auto& context = shapes.Prepare(shape, value);
            {
                Orlo::Test::CAllocationGuard guard; // blocks allocate nothing, whatever their streams
                processor->Process(context);
                EXPECT_TRUE(guard.IsClean());
            }
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < Shapes::kFrames; ++k)
                    ASSERT_EQ(shapes.Output(c, k), value * float(c + 1)) << c << " " << k;
        }
    }
}

TEST(VSTAudioProcessor, HostSideBypassKeepsTheLatency)
{
    auto adapter = OpenTestVST("latency");
    Plugin::IAudioProcessor* processor = adapter->GetAudioProcessor();
    ASSERT_NE(processor->GetBypassChangedEvent(), nullptr);
    processor->Init(48000.0, BlockSetup(256));
    processor->SetBypass(true);
    CBlock in(2, 256), out(2, 256);
    in.samples[0][0] = 1.0f;
    Plugin::AudioProcessContext context;
    context.inputs = in.streams.get();
    context.outputs = out.streams.get();
    context.samplesCount = 256;
    processor->Process(context);
    EXPECT_EQ(out.samples[0][0], 0.0f);
    EXPECT_EQ(out.samples[0][64], 1.0f);
    EXPECT_TRUE(CallLengths(adapter->GetEffect()).empty());
}

TEST(VSTAudioProcessor, SpeakerArrangementTypes)
{
    EXPECT_EQ(SpeakerArrangementType(0), Vst2::kSpeakerArrEmpty);
    EXPECT_EQ(SpeakerArrangementType(1), Vst2::kSpeakerArrMono);
    EXPECT_EQ(SpeakerArrangementType(2), Vst2::kSpeakerArrStereo);
    EXPECT_EQ(SpeakerArrangementType(3), Vst2::kSpeakerArrUserDefined);
}

TEST(VSTAudioProcessor, MidiAndDumpsTravelBothWays)
{
    auto adapter = OpenTestVST("midi");
    Plugin::IAudioProcessor* processor = adapter->GetAudioProcessor();
    processor->Init(48000.0, BlockSetup(64));
    MIDI::CMIDIEvents events;
    events.Append(MIDI::CMIDIEvent({0x90, 60, 100}, 3.0));
    // A dump of 10 bytes over three events, restarted once by a second 0xF0.
    events.Append(MIDI::CMIDIEvent({0xF0, 9, 9, 9}, 5.0));
    events.Append(MIDI::CMIDIEvent({0xF0, 1, 2, 3}, 5.0));
    events.Append(MIDI::CMIDIEvent({4, 5, 6, 7}, 5.0));
    events.Append(MIDI::CMIDIEvent({8, 0xF7}, 5.0));
    events[4].SetSize(2);
    MIDI::CMIDIEventsView view(events);
    CRecorder recorder;
    CBlock in(2, 64), out(2, 64);
    Plugin::AudioProcessContext context;
    context.inputs = in.streams.get();
    context.outputs = out.streams.get();
    context.samplesCount = 64;
    context.midiInput = &view;
    context.midiOutput = &recorder;
    processor->Process(context);
    ASSERT_EQ(recorder.events.size(), 4u);
    EXPECT_EQ(recorder.events[0].GetBytes()[1], 60);
    EXPECT_EQ(recorder.events[0].GetTime(), 3.0);
    const uint8_t dump[12] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7, 0, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.events[size_t(i + 1)].GetSize(), 4);
        EXPECT_EQ(std::memcmp(recorder.events[size_t(i + 1)].GetBytes(), dump + 4 * i, 4), 0) << i;
    }
}

TEST(VSTMIDITarget, BoundsDumpsAndEvents)
{
    auto block = std::make_unique<VSTEventBlock>();
    std::vector<Vst2::VstMidiSysexEvent> records(VSTLimits::kMaxEvents);
    for (int i = 0; i < VSTLimits::kMaxEvents; ++i)
        block->events[i] = reinterpret_cast<Vst2::VstEvent*>(&records[size_t(i)]);
    CVSTMIDITarget target(block.get());
    // A dump without its end is cut off at the cap instead of growing.
    EXPECT_TRUE(target.ProcessEvent(MIDI::CMIDIEvent({0xF0, 1, 2, 3})));
    bool refused = false;
    for (int i = 0; i < VSTLimits::kMaxSysExBytes && !refused; i += 4)
        refused = !target.ProcessEvent(MIDI::CMIDIEvent({1, 2, 3, 4}));
    EXPECT_TRUE(refused);
    EXPECT_FALSE(target.IsInDump());
    EXPECT_EQ(block->numEvents, 0);
    // Times beyond int32 are clamped; the block stops at its capacity.
    EXPECT_TRUE(target.ProcessEvent(MIDI::CMIDIEvent({0x90, 1, 1}, 1e12)));
    EXPECT_EQ(reinterpret_cast<Vst2::VstMidiEvent*>(block->events[0])->deltaFrames, INT32_MAX);
    while (block->numEvents < VSTLimits::kMaxEvents)
        ASSERT_TRUE(target.ProcessEvent(MIDI::CMIDIEvent({0x80, 1, 1})));
    EXPECT_FALSE(target.ProcessEvent(MIDI::CMIDIEvent({0x80, 1, 1})));
}

TEST(VSTAudioProcessor, PluginEventsAreBoundedAndCheckedWithoutABlock)
{
    auto adapter = OpenTestVST("midi");
    CVSTAudioProcessor& processor = adapter->GetProcessor();
    EXPECT_FALSE(processor.OnPluginEvents(nullptr));
    // Between blocks events wait; null entries and bad dumps are skipped.
    Vst2::VstMidiEvent note{};
    note.type = Vst2::kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = char(0x90);
    Vst2::VstMidiSysexEvent bad{};
    bad.type = Vst2::kVstSysExType;
    bad.dumpBytes = -5;
    struct
    {
        int32_t numEvents;
        Vst2::VstIntPtr reserved;
        Vst2::VstEvent* events[3];
    } list{
        3, 0, {reinterpret_cast<Vst2::VstEvent*>(&note), nullptr, reinterpret_cast<Vst2::VstEvent*>(&bad)}};
    EXPECT_FALSE(processor.OnPluginEvents(reinterpret_cast<Vst2::VstEvents*>(&list)));
    CRecorder recorder;
    CBlock in(2, 16), out(2, 16);
    Plugin::AudioProcessContext context;
    context.inputs = in.streams.get();
    context.outputs = out.streams.get();
    context.samplesCount = 16;
    context.midiOutput = &recorder;
    processor.Init(48000.0, BlockSetup(16));
    processor.Process(context);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].GetBytes()[0], 0x90);
}

TEST(VSTParams, TextsComeFromThePluginOrAsPercentages)
{
    auto adapter = OpenTestVST("gain");
    auto& params = adapter->GetProcessor().GetParams();
    ASSERT_EQ(params.GetCount(), 3);
    auto text = [](const char* t) {
        std::string s(t ? t : "");
        delete[] t;
        return s;
    };
    EXPECT_EQ(text(params.GetParam(0).GetValueText()), "-1.0 dB");
    EXPECT_EQ(text(params.GetParam(1).GetValueText()), "25");
    EXPECT_STREQ(params.GetParam(1).GetInfo().GetName(), "Gr\xc3\xbcn");
    EXPECT_EQ(std::strlen(params.GetParam(2).GetInfo().GetName()), 255u);
    EXPECT_STREQ(params.GetParam(1).GetInfo().GetUnit(), "%");

    double value = 0.0;
    EXPECT_TRUE(params.GetParam(1).GetInfo().GetValueToText()->TextToValue("25", &value));
    EXPECT_DOUBLE_EQ(value, 0.25);
    EXPECT_FALSE(params.GetParam(1).GetInfo().GetValueToText()->TextToValue("abc", &value));
    EXPECT_TRUE(params.GetParam(1).SetValueTextChecked("150"));
    EXPECT_EQ(params.GetParam(1).GetValue(), 1.0);
    // The plug-in parses parameter 0's texts itself.
    EXPECT_TRUE(params.GetParam(0).SetValueTextChecked("whatever"));
    EXPECT_EQ(params.GetParam(0).GetValue(), 1.0);

    // Gestures through the adapter reach its events once each.
    int begins = 0;
    struct CCounter final : Core::ICommand
    {
        int* count;
        void Execute() override { ++*count; }
    } counter;
    counter.count = &begins;
    params.GetParam(1).GetBeginCaptureEvent()->AddListener(&counter);
    params.GetParam(1).BeginCapture();
    params.GetParam(1).BeginCapture();
    EXPECT_EQ(begins, 1);
    params.GetParam(1).EndCapture();
    EXPECT_FALSE(params.GetParam(1).IsCaptured());
    params.GetParam(1).GetBeginCaptureEvent()->Disconnect(&counter);
}

// VST 2 values are 0 to 1: a damaged state, preset or slot value past them (past float's range
// it would reach the effect as infinity) is held to the range, through the adapter and through
// the processor's input values; NaN is refused.
TEST(VSTParams, ValuesReachTheEffectWithinZeroToOne)
{
    auto adapter = OpenTestVST("gain");
    auto& processor = adapter->GetProcessor();
    auto& param = processor.GetParams().GetParam(1);
    const struct
    {
        double value;
        double expected;
    } cases[] = {{1e39, 1.0}, {2.0, 1.0}, {0.5, 0.5}, {-1e39, 0.0}, {-0.5, 0.0}, {std::nan(""), 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        param.SetValue(c.value);
        EXPECT_EQ(param.GetValue(), c.expected);
        processor.SetInputParamValue(1, 0.25);
        processor.SetInputParamValue(1, c.value);
        EXPECT_EQ(param.GetValue(), std::isnan(c.value) ? 0.25 : c.expected);
        param.SetValue(0.0);
    }
}

} // namespace
} // namespace Orlo::Audio::VSTHost
