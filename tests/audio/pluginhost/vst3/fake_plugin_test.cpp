// The processor around a plug-in made in the test: bus layouts for the I/O probe, MIDI both ways
// and output events of later sub-blocks, and latency for the host's own bypass.
#include <bit>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/midi/midi_event.h"
#include "audio/pluginhost/vst3/audio_processor.h"
#include "formats/vst3/string128.h"
#include "formats/vst3/unknown_impl.h"
#include "tests/audio/pluginhost/vst3/vst3_test_support.h"

namespace {

namespace VT = Orlo::Test;
using namespace Orlo;
using namespace Orlo::VST3;
using Orlo::Audio::VST3Host::CVST3AudioProcessor;

// Component and processor in one object, which is why the tests pass the same pointer twice. The
// predicate given at construction decides which bus layouts are taken; the public fields steer the
// plug-in's answers or record what the host did.
class CFakePlugin final : public TUnknownImpl<IComponent, IAudioProcessor>
{
public:
    // Each bus starts out stereo without accept being asked, so a plug-in can hold a default
    // layout that its own predicate would refuse.
    CFakePlugin(
        int32 inputs, int32 outputs,
        std::function<bool(const std::vector<SpeakerArrangement>&, const std::vector<SpeakerArrangement>&)>
            accept)
        : m_accept(std::move(accept)), m_in(size_t(inputs), SpeakerArr::kStereo),
          m_out(size_t(outputs), SpeakerArr::kStereo)
    {
    }

    // IPluginBase
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    // IComponent
    tresult getControllerClassId(TUID) override { return kNotImplemented; }
    tresult setIoMode(IoMode) override { return kNotImplemented; }
    int32 getBusCount(MediaType type, BusDirection dir) override
    {
        // The same number of event buses is reported for both directions, so one field switches
        // MIDI in and out together.
        if (type == kEvent)
            return eventBuses;
        return int32(dir == kInput ? m_in.size() : m_out.size());
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        const auto& list = dir == kInput ? m_in : m_out;
        // A negative index has to be refused before the conversion to size_t, which would turn it
        // into a huge one.
        if (type != kAudio || index < 0 || index >= int32(list.size()))
            return kResultFalse;
        bus = BusInfo{};
        // An arrangement has one bit per speaker, so counting the set bits gives the channels: two
        // bits for stereo, 2 channels.
        bus.channelCount = std::popcount(list[size_t(index)]);
        // Only the first bus of a direction is marked active by default.
        bus.flags = index == 0 ? uint32(BusInfo::kDefaultActive) : uint32(0);
        CopyTitle("Bus", bus.name);
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult setActive(TBool) override { return kResultOk; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }
    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override
    {
        // Counted before the decision, so refused proposals use up the probe's allowance of calls
        // too.
        ++arrangementCalls;
        std::vector<SpeakerArrangement> in(inputs, inputs + numIns);
        std::vector<SpeakerArrangement> out(outputs, outputs + numOuts);
        // A layout is taken whole or not at all: on refusal both lists keep the arrangement agreed
        // before.
        if (!m_accept(in, out))
            return kResultFalse;
        m_in = in;
        m_out = out;
        return kResultOk;
    }
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override
    {
        const auto& list = dir == kInput ? m_in : m_out;
        if (index < 0 || index >= int32(list.size()))
            return kResultFalse;
        arr = list[size_t(index)];
        return kResultOk;
    }
    tresult canProcessSampleSize(int32) override { return kResultOk; }
    uint32 getLatencySamples() override
    {
        // Can be switched on after Init, so that the set-up succeeds and a later question fails.
        if (latencyThrows)
            throw std::runtime_error("latency");
        return latency;
    }
    tresult setupProcessing(ProcessSetup&) override { return kResultOk; }
    tresult setProcessing(TBool state) override
    {
        // Stops are answered but not counted.
        starts += state ? 1 : 0;
        return kResultOk;
    }
    tresult process(ProcessData& data) override
    {
        // Noted before any other work, so the list shows how the host cut a block into process
        // calls, in order.
        blocks.push_back(data.numSamples);
        // The event list may be null, which the loop condition checks before each use.
        for (int32 i = 0; data.inputEvents && i < data.inputEvents->getEventCount(); ++i) {
            Event event{};
            data.inputEvents->getEvent(i, event);
            inputEvents.push_back(event);
        }
        if (data.numSamples > 0 && data.outputEvents) {
            Event note{};
            note.type = Event::kNoteOnEvent;
            // The offset counts from the start of this process call, so the host must add the
            // sub-block's start to get the time in its own block.
            note.sampleOffset = 5;
            note.noteOn = {0, 60, 0.0f, 1.0f, 0, -1};
            data.outputEvents->addEvent(note);
            Event broken{};
            broken.type = Event::kDataEvent;
            // Placed at offset 1, ahead of the note added before it, so the list is not in time
            // order.
            broken.sampleOffset = 1;
            broken.data = {0xFFFFFFFF, 0, nullptr}; // absurd size, no bytes
            data.outputEvents->addEvent(broken);
        }
        // Outputs: a copy of the first input channel (or silence).
        for (int32 b = 0; b < data.numOutputs; ++b)
            for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                for (int32 i = 0; i < data.numSamples; ++i)
                    data.outputs[b].channelBuffers32[c][i] =
                        data.numInputs > 0 && data.inputs[0].numChannels > 0
                            ? data.inputs[0].channelBuffers32[0][i]
                            : 0.0f;
        return kResultOk;
    }
    uint32 getTailSamples() override { return 0; }

    int32 eventBuses = 0;
    uint32 latency = 0;
    bool latencyThrows = false;
    int arrangementCalls = 0;
    int starts = 0; // setProcessing(1)
    std::vector<int32> blocks;
    std::vector<Event> inputEvents;

private:
    // Private, so an instance cannot live on the stack and ends by releasing its last reference.
    ~CFakePlugin() override = default;

    std::function<bool(const std::vector<SpeakerArrangement>&, const std::vector<SpeakerArrangement>&)>
        m_accept;
    std::vector<SpeakerArrangement> m_in;
    std::vector<SpeakerArrangement> m_out;
};

int Channels(const std::vector<SpeakerArrangement>& list, size_t index)
{
    // A bus that a proposal does not have counts as 0 channels, so a predicate can ask without
    // checking the list's length.
    return index < list.size() ? std::popcount(list[index]) : 0;
}

TEST(VST3IOProbe, FindsTheLayoutsOfFourKindsOfPlugIn)
{
    const struct
    {
        const char* name;
        int32 inputs;
        int32 outputs;
        std::function<bool(const std::vector<SpeakerArrangement>&, const std::vector<SpeakerArrangement>&)>
            accept;
        // One bus a side with 1 to 8 channels gives 8 * 8 = 64 layouts, and without an input only
        // the 8 outputs remain. Two buses a side give 72 * 72 = 5184. The last case gives 1 + 72 *
        // 9 = 649, where the 1 is the stereo default held from construction although its predicate
        // refuses it.
        int configurations;
    } cases[] = {
        {"stereo only", 1, 1,
         [](const auto& in, const auto& out) { return Channels(in, 0) == 2 && Channels(out, 0) == 2; }, 1},
        {"any up to 8", 1, 1, [](const auto&, const auto&) { return true; }, 64},
        {"instrument", 0, 1, [](const auto&, const auto&) { return true; }, 8},
        // Every layout of one or two buses a side: (8 + 8 * 8) inputs times as many outputs. The
        // whole order of proposals runs within the bound.
        {"four buses", 2, 2, [](const auto&, const auto&) { return true; }, 72 * 72},
        // The default, then the 72 input layouts with a main output of 6 channels, alone or with
        // a second output bus of 1 to 8: proposed from the 1,281st call of the order on.
        {"six-channel main output only", 2, 2,
         [](const auto&, const auto& out) { return Channels(out, 0) == 6; }, 1 + 72 * 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = MakeObject<CFakePlugin>(c.inputs, c.outputs, c.accept);
        CVST3AudioProcessor processor(plugin.Get(), plugin.Get(), nullptr);
        const int count = processor.GetProcessInfo()->GetIOConfigurations().GetCount();
        EXPECT_EQ(count, c.configurations);
        // The allowance covers refused proposals too, so a plug-in that says no to nearly
        // everything still ends the search.
        EXPECT_LE(plugin->arrangementCalls, Audio::VST3Host::VST3ProbeLimits::kMaxCalls);
        // There is one stored bus setup for each configuration offered, so the two lists must not
        // drift apart in length.
        EXPECT_EQ(processor.GetBusSetups().size(), size_t(count));
        // With no input bus, the configurations must not invent one; the last in the list is
        // checked for that.
        if (c.inputs == 0) {
            EXPECT_EQ(processor.GetProcessInfo()
                          ->GetIOConfigurations()
                          .GetAt(count - 1)
                          ->GetInputBuses()
                          .GetCount(),
                      0);
        }
        processor.Release();
    }
}

TEST(CVST3AudioProcessor, MIDIReachesThePlugInAndComesBackAtItsSubBlocksTime)
{
    auto plugin = MakeObject<CFakePlugin>(1, 1, [](const auto&, const auto&) { return true; });
    // Set before the processor is made, so the event bus is there whenever the processor asks for
    // it.
    plugin->eventBuses = 1;
    CVST3AudioProcessor processor(plugin.Get(), plugin.Get(), nullptr);
    Audio::Plugin::AudioProcessorSetup setup;
    setup.maxBlockSize = 0; // sub-blocks of 1024
    processor.Init(48000.0, setup);
    Audio::MIDI::CMIDIEvents events;
    // Lies one sample before the block and belongs to no sub-block.
    events.Append(Audio::MIDI::CMIDIEvent({0x90, 65, 100}, -1.0));
    events.Append(Audio::MIDI::CMIDIEvent({0x90, 64, 100}, 2000.0));
    Audio::MIDI::CMIDIEventsView midi(events);
    // Only events passed one at a time are recorded. Output sent through ProcessEvents would leave
    // times empty and fail the comparison below.
    struct CSink final : Audio::MIDI::IMIDITarget
    {
        bool ProcessEvent(const Audio::MIDI::IConstMIDIEvent& event) override
        {
            times.push_back(event.GetTime());
            return true;
        }
        bool ProcessEvents(const Audio::MIDI::IConstMIDIEvents&) override { return true; }
        std::vector<double> times;
    } sink;
    // 3000 samples split into 1024 + 1024 + 952, so the sub-blocks start at 0, 1024 and 2048. The
    // input at 2000 becomes 2000 - 1024 = 976 in the second, and the notes sent back at offset 5
    // come out at 5, 1029 and 2053.
    VT::CVST3Block block(2, 2, 3000);
    block.context.midiInput = &midi;
    block.context.midiOutput = &sink;
    processor.Process(block.context);
    EXPECT_EQ(plugin->blocks, (std::vector<int32>{1024, 1024, 952}));
    // The note at 2000 arrives in the second sub-block at 976; the one before the block is dropped.
    ASSERT_EQ(plugin->inputEvents.size(), 1u);
    EXPECT_EQ(plugin->inputEvents[0].sampleOffset, 976);
    // One note back from each sub-block, at its start plus its offset; the broken data event is dropped.
    EXPECT_EQ(sink.times, (std::vector<double>{5.0, 1029.0, 2053.0}));
    processor.Release();
}

TEST(CVST3AudioProcessor, BypassWithoutAParameterDelaysTheDrySignalByTheLatency)
{
    auto plugin = MakeObject<CFakePlugin>(1, 1, [](const auto&, const auto&) { return true; });
    plugin->latency = 3;
    CVST3AudioProcessor processor(plugin.Get(), plugin.Get(), nullptr);
    Audio::Plugin::AudioProcessorSetup setup;
    setup.maxBlockSize = 16;
    processor.Init(48000.0, setup);
    processor.SetBypass(true);
    VT::CVST3Block block(2, 2, 8, 0.0f);
    // A single impulse in an otherwise silent block. Delayed by the latency of 3 it must leave at
    // sample 0 + 3 = 3, with silence at sample 0.
    block.inputData[0][0] = 1.0f;
    processor.Process(block.context);
    EXPECT_EQ(block.outputData[0][3], 1.0f);
    EXPECT_EQ(block.outputData[0][0], 0.0f);
    EXPECT_TRUE(plugin->blocks.empty()); // bypassed: the plug-in is not processed
    processor.Release();
}

// The host's start reaches only a plug-in that a set-up prepared and activated.
TEST(CVST3AudioProcessor, TheHostsStartReachesOnlyAPreparedPlugIn)
{
    auto plugin = MakeObject<CFakePlugin>(1, 1, [](const auto&, const auto&) { return true; });
    CVST3AudioProcessor processor(plugin.Get(), plugin.Get(), nullptr, nullptr);
    Audio::Plugin::AudioProcessorSetup setup;
    setup.maxBlockSize = 16;
    processor.StartProcessing(); // before any set-up
    // A refused Init must leave the plug-in unprepared, so the start that follows it is not passed
    // on either.
    processor.Init(0.0, setup);  // refused: no rate
    processor.StartProcessing();
    EXPECT_EQ(plugin->starts, 0);
    processor.Init(48000.0, setup);
    // The successful Init brings exactly one start, although the test asked twice before it and
    // does not ask again.
    EXPECT_EQ(plugin->starts, 1);
    // The stop is needed for the next start to be seen as a new one, which takes the count from 1
    // to 2.
    processor.StopProcessing();
    processor.StartProcessing();
    EXPECT_EQ(plugin->starts, 2);
    processor.Release();
}

// The host's own question for the latency answers none after a throw, noted; the plug-in goes on.
TEST(CVST3AudioProcessor, AThrowOutOfTheHostsLatencyQuestionAnswersNone)
{
    auto plugin = MakeObject<CFakePlugin>(1, 1, [](const auto&, const auto&) { return true; });
    Audio::PluginHost::CPluginFaultLog faults;
    CVST3AudioProcessor processor(plugin.Get(), plugin.Get(), nullptr, &faults);
    plugin->latency = 3;
    Audio::Plugin::AudioProcessorSetup setup;
    setup.maxBlockSize = 16;
    processor.Init(48000.0, setup);
    // Shows that the latency is passed on while the plug-in answers, so the 0 below comes from the
    // throw.
    EXPECT_EQ(processor.GetLatency(), 3);
    plugin->latencyThrows = true;
    // The answer is 0 and not the 3 known from before.
    EXPECT_EQ(processor.GetLatency(), 0);
    EXPECT_NE(faults.GetFirstFault().find(" in getLatencySamples"), std::string::npos) << faults.GetFirstFault();
    processor.Release();
}

// A plug-in without a bypass parameter is asked its latency with every block: a throw there is
// one out of the block, noted; that block and the later ones are silent and reach no process call
// until the next Init, bypassed or not.
TEST(CVST3AudioProcessor, AThrowOutOfTheLatencyInABlockSilencesItAndTheLaterBlocks)
{
    // Bypass takes its own path, where the input would otherwise reach the output, so silence is
    // checked on both.
    for (const bool bypassed : {false, true}) {
        SCOPED_TRACE(bypassed);
        auto plugin = MakeObject<CFakePlugin>(1, 1, [](const auto&, const auto&) { return true; });
        Audio::PluginHost::CPluginFaultLog faults;
        CVST3AudioProcessor processor(plugin.Get(), plugin.Get(), nullptr, &faults);
        Audio::Plugin::AudioProcessorSetup setup;
        setup.maxBlockSize = 16;
        processor.Init(48000.0, setup);
        processor.SetBypass(bypassed);
        // Switched on after Init, so the first throw comes out of a block and not out of the
        // set-up.
        plugin->latencyThrows = true;
        // The first block meets the throw; the two after it show that the silence lasts.
        for (int block = 0; block < 3; ++block) {
            VT::CVST3Block data(2, 2, 8, 0.5f);
            processor.Process(data.context);
            // The input is 0.5 throughout, so a 0 in the last of the 8 samples means silence and
            // not a copied or delayed input.
            EXPECT_EQ(data.outputData[0][7], 0.0f) << block;
        }
        // The latency is asked before the plug-in processes, so not even the first block got
        // through to it.
        EXPECT_TRUE(plugin->blocks.empty());
        EXPECT_NE(faults.GetFirstFault().find(" in getLatencySamples"), std::string::npos) << faults.GetFirstFault();
        // Cleared before Init, which would otherwise be followed by another throw in the next
        // block.
        plugin->latencyThrows = false;
        // Bypass is switched off so that the last check sees the plug-in's own output, a copy of
        // its input.
        processor.SetBypass(false);
        processor.Init(48000.0, setup);
        VT::CVST3Block data(2, 2, 8, 0.5f);
        processor.Process(data.context);
        // The new Init ends the silence: the plug-in runs again and 0.5 comes through, with a
        // latency of 0 and so no delay.
        EXPECT_EQ(data.outputData[0][7], 0.5f);
        processor.Release();
    }
}

} // namespace
