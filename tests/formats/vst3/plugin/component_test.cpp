// The audio component: buses, set-up and the processing call.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "formats/vst3/memory_stream.h"
#include "formats/vst3/string128.h"
#include "tests/formats/vst3/plugin/wah_instance.h"
#include "tests/support/allocation_guard.h"

namespace {

using namespace Orlo::VST3;
using OrloExt::VST3Plugin::Testing::CWahInstance;
using OrloExt::VST3Plugin::Testing::MakeSine;

constexpr SpeakerArrangement kMonoArr = SpeakerArr::kMono;
constexpr SpeakerArrangement kStereoArr = SpeakerArr::kStereo;

TEST(WahComponent, AnnouncesStereoAudioBusesAndOneMIDIBusEachWay)
{
    CWahInstance wah;
    IComponent& component = wah.Component();
    EXPECT_EQ(component.getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component.getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(component.getBusCount(kEvent, kOutput), 1);
    EXPECT_EQ(component.getBusCount(7, kInput), 0);
    BusInfo bus{};
    ASSERT_EQ(component.getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_EQ(bus.flags, BusInfo::kDefaultActive);
    EXPECT_EQ(component.getBusInfo(kAudio, kOutput, 1, bus), kResultFalse);
    ASSERT_EQ(component.getBusInfo(kEvent, kOutput, 5, bus), kResultOk);
    EXPECT_EQ(ToUTF8(bus.name), "MIDI Out");
    EXPECT_EQ(bus.channelCount, 16);
    EXPECT_EQ(component.activateBus(kAudio, kInput, 3, true), kResultFalse);
    EXPECT_EQ(component.activateBus(kEvent, kInput, 3, true), kResultOk);
}

TEST(WahComponent, TakesTheBusArrangementsItsConfigurationsOffer)
{
    struct Case
    {
        const char* name;
        SpeakerArrangement in;
        SpeakerArrangement out;
        tresult result;
        int32 channels;
    };
    const Case cases[] = {
        {"stereo", kStereoArr, kStereoArr, kResultOk, 2},
        {"mono", kMonoArr, kMonoArr, kResultOk, 1},
        // Mono in, stereo out: the closest configuration is stereo, which keeps two channels.
        {"mono to stereo", kMonoArr, kStereoArr, kResultFalse, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWahInstance wah;
        SpeakerArrangement in = c.in;
        SpeakerArrangement out = c.out;
        EXPECT_EQ(wah.Processor().setBusArrangements(&in, 1, &out, 1), c.result);
        BusInfo bus{};
        wah.Component().getBusInfo(kAudio, kInput, 0, bus);
        EXPECT_EQ(bus.channelCount, c.channels);
        SpeakerArrangement arrangement = 0;
        ASSERT_EQ(wah.Processor().getBusArrangement(kOutput, 0, arrangement), kResultOk);
        EXPECT_EQ(SpeakerArr::GetChannelCount(arrangement), 2 * c.channels - (c.channels == 2 ? 2 : 1));
    }
    CWahInstance wah;
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(wah.Processor().getBusArrangement(kInput, 1, arrangement), kResultFalse);
    EXPECT_EQ(wah.Processor().canProcessSampleSize(kSample32), kResultOk);
    EXPECT_EQ(wah.Processor().canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup setup{kRealtime, kSample64, 256, 44100.0};
    EXPECT_EQ(wah.Processor().setupProcessing(setup), kResultFalse);
    EXPECT_EQ(wah.Plug().GetInternals().GetSampleRate().GetValue(), 44100.0);
    EXPECT_EQ(wah.Processor().getLatencySamples(), 0u);
    EXPECT_EQ(wah.Plug().getProcessContextRequirements(), 0x7FFu);
}

// Plain values of the wah's parameters as normalised values.
double Normalized(CWahInstance& wah, const char* name, double plain)
{
    return wah.Controller().plainParamToNormalized(wah.FindParameter(name), plain);
}

void AddPoint(CParameterChanges& changes, ParamID id, int32 offset, double value)
{
    int32 index = 0;
    IParamValueQueue* queue = nullptr;
    for (int32 i = 0; i < changes.getParameterCount(); ++i)
        if (changes.getParameterData(i)->getParameterId() == id)
            queue = changes.getParameterData(i);
    if (!queue)
        queue = changes.addParameterData(id, index);
    queue->addPoint(offset, value, index);
}

TEST(WahComponent, AppliesTheLastPointOfEachAutomatedParameter)
{
    CWahInstance wah;
    wah.Prepare();
    const ParamID position = wah.FindParameter("Position");
    CParameterChanges changes(8, 8);
    AddPoint(changes, position, 0, 0.2);
    AddPoint(changes, position, 100, 0.8);
    ASSERT_EQ(wah.Process(256, nullptr, &changes), kResultOk);
    EXPECT_EQ(wah.Controller().getParamNormalized(position), 0.8);
    EXPECT_NEAR(wah.Plug().GetController().GetInputAdapters().GetAdapter(int(position))->GetValue(), 80.0, 1e-9);
    // A flush of 0 samples without buffers applies values too.
    changes.Clear();
    AddPoint(changes, position, 0, 0.4);
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.inputParameterChanges = &changes;
    EXPECT_EQ(wah.Processor().process(data), kResultOk);
    EXPECT_EQ(wah.Controller().getParamNormalized(position), 0.4);
}

// The block that brings a value plays it: a block read late would match the instance without it.
TEST(WahComponent, AnAutomatedValueReachesTheFilterInItsOwnBlock)
{
    CWahInstance moved, still;
    moved.Prepare();
    still.Prepare();
    const ParamID position = moved.FindParameter("Position");
    ASSERT_EQ(position, still.FindParameter("Position"));
    const std::vector<float> input = MakeSine(256, 440.0);
    ASSERT_EQ(moved.Process(256, &input), kResultOk);
    ASSERT_EQ(still.Process(256, &input), kResultOk);
    ASSERT_EQ(moved.output[0], still.output[0]);
    for (const double value : {0.9, 0.2}) {
        SCOPED_TRACE(value);
        CParameterChanges changes(8, 8);
        AddPoint(changes, position, 0, value);
        ASSERT_EQ(moved.Process(256, &input, &changes), kResultOk);
        ASSERT_EQ(still.Process(256, &input), kResultOk);
        EXPECT_NE(moved.output[0], still.output[0]);
    }
}

TEST(WahComponent, MIDIParametersBecomeMIDIEventsAtTheirSamples)
{
    struct Case
    {
        const char* name;
        ParamID id;
        double value;
        int channel;
        int controller;
        int ccValue;
    };
    const Case cases[] = {
        // Channel 2, controller 7 (parameter 40 + 2 × 130 + 7).
        {"control change", 40 + 267, 1.0, 3, 7, 127},
        {"control change, half", 40 + 1, 0.5, 1, 1, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWahInstance wah;
        wah.Prepare();
        CParameterChanges changes(8, 8);
        AddPoint(changes, c.id, 64, c.value);
        ASSERT_EQ(wah.Process(128, nullptr, &changes), kResultOk);
        auto& last = wah.Plug().GetInternals().GetMIDIController().GetLastMessage();
        EXPECT_EQ(last.GetChannel(), c.channel);
        EXPECT_EQ(last.GetController(), c.controller);
        EXPECT_EQ(last.GetValue(), c.ccValue);
    }
}

// A "MIDI Program Change" parameter's point is a program change on its channel + 1, the value
// scaled to 0..127 and rounded.
TEST(WahComponent, MIDIProgramChangeParametersBecomeProgramChangesOnTheirChannel)
{
    struct Case
    {
        int channel; // of the parameter, 0..15
        double value;
        int program;
    };
    for (const Case& c : {Case{0, 1.0, 127}, Case{2, 0.5, 64}, Case{15, 0.0, 0}}) {
        SCOPED_TRACE(c.channel);
        CWahInstance wah;
        auto& internals = wah.Plug().GetInternals();
        internals.GetProgramChangeChannel().SetValue(0); // any channel
        wah.Prepare();
        CParameterChanges changes(8, 8);
        AddPoint(changes, wah.Plug().GetController().GetFirstProgramChangeId() + ParamID(c.channel), 10, c.value);
        ASSERT_EQ(wah.Process(128, nullptr, &changes), kResultOk);
        internals.ApplyPendingProgramChanges(); // unless the watchdog's tick took it first
        EXPECT_EQ(internals.GetLastProgram(c.channel + 1), c.program);
    }
}

// Normalised values are 0 to 1: a host's NaN changes nothing and makes no MIDI event; a value
// past an end is that end, also as the host reads it back.
TEST(WahComponent, HostValuesOutsideZeroToOneAreHeldToTheRange)
{
    CWahInstance wah;
    IEditController& controller = wah.Controller();
    const ParamID depth = wah.FindParameter("Depth");
    const ParamID program = wah.Plug().GetController().GetFirstProgramChangeId();
    const ParamID cc = program + 16 + 7; // channel 0, controller 7
    for (const ParamID id : {depth, program, cc}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(controller.setParamNormalized(id, 0.25), kResultOk);
        EXPECT_EQ(controller.setParamNormalized(id, std::nan("")), kResultOk);
        EXPECT_EQ(controller.getParamNormalized(id), 0.25);
        controller.setParamNormalized(id, 1.5);
        EXPECT_EQ(controller.getParamNormalized(id), 1.0);
        controller.setParamNormalized(id, -2.0);
        EXPECT_EQ(controller.getParamNormalized(id), 0.0);
    }

    auto& internals = wah.Plug().GetInternals();
    internals.GetProgramChangeChannel().SetValue(0); // any channel
    wah.Prepare();
    CParameterChanges changes(8, 8);
    AddPoint(changes, depth, 0, std::nan(""));
    AddPoint(changes, program, 5, std::nan(""));
    ASSERT_EQ(wah.Process(128, nullptr, &changes), kResultOk);
    internals.ApplyPendingProgramChanges();
    EXPECT_EQ(internals.GetLastProgram(1), -1);
    EXPECT_EQ(controller.getParamNormalized(depth), 0.0);
    CParameterChanges past(8, 8);
    AddPoint(past, depth, 0, 3.0);
    ASSERT_EQ(wah.Process(128, nullptr, &past), kResultOk);
    EXPECT_EQ(controller.getParamNormalized(depth), 1.0);
}

TEST(WahComponent, BypassAboveOneHalfPassesTheInputThrough)
{
    for (const double bypass : {0.5, 0.51}) {
        SCOPED_TRACE(bypass);
        CWahInstance wah;
        IEditController& controller = wah.Controller();
        controller.setParamNormalized(wah.FindParameter("Lo Peak"), Normalized(wah, "Lo Peak", 20.0));
        controller.setParamNormalized(wah.FindParameter("Hi Peak"), Normalized(wah, "Hi Peak", 20.0));
        controller.setParamNormalized(0, bypass);
        wah.Prepare();
        const auto input = MakeSine(512, 1000.0);
        // The switch fades over 10 ms; the second block is past it.
        wah.Process(512, &input);
        wah.Process(512, &input);
        double difference = 0.0;
        for (int i = 0; i < 512; ++i)
            difference += std::fabs(wah.output[0][std::size_t(i)] - input[std::size_t(i)]);
        if (bypass > 0.5)
            EXPECT_LT(difference, 1e-3);
        else
            EXPECT_GT(difference, 10.0);
    }
}

// A host's block of NaN is no silence: the filter runs on it (and writes numbers), where the
// silent path would skip it and flag the output silent.
TEST(WahComponent, SilentInputGivesSilentFlaggedOutput)
{
    const std::vector<float> nan(256, std::numeric_limits<float>::quiet_NaN());
    const auto sine = MakeSine(256, 440.0);
    for (const std::vector<float>* input : {&sine, &nan}) {
        CWahInstance wah;
        wah.Prepare();
        for (int block = 0; block < 3; ++block)
            ASSERT_EQ(wah.Process(256), kResultOk);
        EXPECT_EQ(wah.outputBus.silenceFlags, 3u);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(wah.output[1][std::size_t(i)], 0.0f);
        ASSERT_EQ(wah.Process(256, input), kResultOk);
        EXPECT_EQ(wah.outputBus.silenceFlags, 0u) << (input == &nan ? "NaN" : "sine");
        for (const std::vector<float>& channel : wah.output)
            for (const float sample : channel)
                ASSERT_TRUE(std::isfinite(sample));
    }
}

TEST(WahComponent, AnInactiveInputBusIsReadAsSilence)
{
    CWahInstance wah;
    wah.Prepare();
    ASSERT_EQ(wah.Component().activateBus(kAudio, kInput, 0, false), kResultOk);
    const auto input = MakeSine(256, 440.0);
    for (int block = 0; block < 2; ++block)
        ASSERT_EQ(wah.Process(256, &input), kResultOk);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(wah.output[0][std::size_t(i)], 0.0f) << i;
    ASSERT_EQ(wah.Component().activateBus(kAudio, kInput, 0, true), kResultOk);
    wah.Process(256, &input);
    EXPECT_NE(wah.output[0][100], 0.0f);
}

// The streams keep their binding while the host keeps its buffers: a block must still land in
// the buffers of its own call when the host switches between sets, and a host silence flag on an
// input must still read as silence.
TEST(WahComponent, EachBlockUsesTheBuffersAndFlagsOfItsOwnCall)
{
    CWahInstance wah;
    wah.Prepare();
    const auto sine = MakeSine(256, 440.0);
    struct CHostSet
    {
        std::vector<float> in[2], out[2];
        float* inPointers[2];
        float* outPointers[2];
    };
    CHostSet sets[2];
    for (CHostSet& set : sets) {
        for (int c = 0; c < 2; ++c) {
            set.in[c] = sine;
            set.out[c].assign(256, 7.0f);
            set.inPointers[c] = set.in[c].data();
            set.outPointers[c] = set.out[c].data();
        }
    }
    const auto run = [&wah](CHostSet& set, uint64 inputSilence) {
        AudioBusBuffers in{2, inputSilence, {set.inPointers}};
        AudioBusBuffers out{2, 0, {set.outPointers}};
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = 256;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        return wah.Processor().process(data);
    };
    const auto energy = [](const std::vector<float>& samples) {
        double sum = 0;
        for (float x : samples)
            sum += std::fabs(x);
        return sum;
    };
    for (int block = 0; block < 6; ++block) {
        CHostSet& used = sets[block % 2];
        CHostSet& other = sets[1 - block % 2];
        for (auto& channel : other.out)
            std::fill(channel.begin(), channel.end(), 7.0f);
        ASSERT_EQ(run(used, 0), kResultOk);
        EXPECT_GT(energy(used.out[0]), 1.0) << block;
        EXPECT_NE(used.out[1][100], 7.0f) << block;
        EXPECT_EQ(other.out[0][100], 7.0f) << block;
    }
    // Flagged silent, twice in a row over the same buffers: read as silence both times, though
    // they still hold the sine.
    for (int block = 0; block < 2; ++block) {
        for (int c = 0; c < 2; ++c)
            sets[0].in[c] = sine;
        ASSERT_EQ(run(sets[0], 3), kResultOk);
    }
    EXPECT_LT(energy(sets[0].out[0]), energy(sine) * 0.01);
}

// Hosts keep one set of bus structures and pointer arrays and rewrite them in place: a block
// whose channel pointers, channel count or flags changed under the same addresses still lands
// where its own call says, clears a channel the configuration does not produce and flags it.
TEST(WahComponent, BuffersRewrittenInPlaceBetweenBlocksAreFollowed)
{
    CWahInstance wah;
    wah.Prepare();
    const auto sine = MakeSine(256, 440.0);
    std::vector<float> in[2] = {sine, sine};
    std::vector<float> out[3] = {std::vector<float>(256), std::vector<float>(256), std::vector<float>(256)};
    float* inPointers[2] = {in[0].data(), in[1].data()};
    float* outPointers[3] = {out[0].data(), out[1].data(), out[2].data()};
    AudioBusBuffers inBus{2, 0, {inPointers}};
    AudioBusBuffers outBus{2, 0, {outPointers}};
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 256;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    const auto run = [&] {
        for (auto& channel : out)
            std::fill(channel.begin(), channel.end(), 7.0f);
        outBus.silenceFlags = 0;
        return wah.Processor().process(data);
    };
    const auto sound = [](const std::vector<float>& samples) {
        return std::any_of(samples.begin(), samples.end(), [](float x) { return x != 0.0f && x != 7.0f; });
    };
    for (int block = 0; block < 3; ++block)
        ASSERT_EQ(run(), kResultOk);
    EXPECT_TRUE(sound(out[0]));
    EXPECT_TRUE(sound(out[1]));

    // The first output channel moved to another buffer in the same array: the old one is left
    // alone.
    std::vector<float> moved(256);
    outPointers[0] = moved.data();
    std::fill(moved.begin(), moved.end(), 7.0f);
    ASSERT_EQ(run(), kResultOk);
    EXPECT_TRUE(sound(moved));
    EXPECT_TRUE(std::all_of(out[0].begin(), out[0].end(), [](float x) { return x == 7.0f; }));
    EXPECT_EQ(outBus.silenceFlags, 0u);
    outPointers[0] = out[0].data();

    // A third output channel: cleared and flagged, the two others as before.
    outBus.numChannels = 3;
    ASSERT_EQ(run(), kResultOk);
    EXPECT_TRUE(sound(out[1]));
    EXPECT_TRUE(std::all_of(out[2].begin(), out[2].end(), [](float x) { return x == 0.0f; }));
    EXPECT_EQ(outBus.silenceFlags, 4u);
    outBus.numChannels = 2;

    // The input flagged silent in place, for long enough that the wah's tail ends: silent output,
    // flagged; then sound again under the same addresses, unflagged.
    inBus.silenceFlags = 3;
    for (int block = 0; block < 40 && outBus.silenceFlags != 3u; ++block)
        ASSERT_EQ(run(), kResultOk);
    EXPECT_EQ(outBus.silenceFlags, 3u);
    in[0] = sine;
    in[1] = sine;
    inBus.silenceFlags = 0;
    ASSERT_EQ(run(), kResultOk);
    EXPECT_EQ(outBus.silenceFlags, 0u);
    EXPECT_TRUE(sound(out[0]));
}

// A host that keeps its buffers gets blocks through the frame the last block left; one that hands
// new buffers every block gets them bound afresh. Both hear the same bits and flags while
// automation, the bypass, silent input and the block size change from block to block.
TEST(WahComponent, KeptAndFreshBuffersGiveTheSameBitsWhateverChangesMidStream)
{
    struct Step
    {
        int32 samples;
        double position; // < 0: no change
        double bypass;   // < 0: no change
        bool silentInput;
    };
    const Step steps[] = {
        {256, -1, -1, false}, {256, -1, -1, false},  {256, 0.8, -1, false}, {256, 0.8, -1, false},
        {64, -1, -1, false},  {64, 0.1, -1, false},  {64, -1, 1.0, false},  {64, -1, -1, false},
        {512, -1, -1, false}, {512, -1, 0.0, false}, {1, 0.5, -1, false},   {1, -1, -1, false},
        {0, 0.7, -1, false},  {128, -1, -1, true},   {128, -1, -1, true},   {128, -1, -1, false},
        {128, -1, 1.0, true}, {128, -1, 0.0, true},  {300, 0.3, -1, false}, {300, -1, -1, false},
    };
    constexpr int32 kMax = 512;
    struct Host
    {
        CWahInstance wah;
        std::vector<float> in[2][2], out[2][2];
        float* inPointers[2][2];
        float* outPointers[2][2];
        AudioBusBuffers inBus{}, outBus{};
    };
    const auto setUp = [](Host& host) {
        IEditController& controller = host.wah.Controller();
        controller.setParamNormalized(host.wah.FindParameter("Auto Mode"), 1.0);
        host.wah.Prepare(48000.0, kMax);
        for (int set = 0; set < 2; ++set)
            for (int c = 0; c < 2; ++c) {
                host.in[set][c].assign(kMax, 0.0f);
                host.out[set][c].assign(kMax, 0.0f);
                host.inPointers[set][c] = host.in[set][c].data();
                host.outPointers[set][c] = host.out[set][c].data();
            }
    };
    Host kept, fresh;
    setUp(kept);
    setUp(fresh);
    const std::vector<float> sine = MakeSine(8192, 440.0);
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        std::vector<float> results[2][2];
        uint64 flags[2] = {};
        for (Host* host : {&kept, &fresh}) {
            const int set = host == &fresh ? int(i % 2) : 0;
            for (int c = 0; c < 2; ++c) {
                float* input = host->in[set][c].data();
                for (int32 k = 0; k < step.samples; ++k)
                    input[k] = step.silentInput ? 0.0f : sine[at + std::size_t(k)];
                std::fill(host->out[set][c].begin(), host->out[set][c].end(), 7.0f);
            }
            // The kept host leaves the flags of the last block in its structures, as hosts do.
            host->inBus.numChannels = 2;
            host->inBus.silenceFlags = step.silentInput ? 3 : 0;
            host->inBus.channelBuffers32 = host->inPointers[set];
            host->outBus.numChannels = 2;
            if (host == &fresh)
                host->outBus.silenceFlags = 0;
            host->outBus.channelBuffers32 = host->outPointers[set];
            CParameterChanges changes(4, 4);
            if (step.position >= 0)
                AddPoint(changes, host->wah.FindParameter("Position"), 0, step.position);
            if (step.bypass >= 0)
                AddPoint(changes, 0, 0, step.bypass);
            ProcessData data{};
            data.processMode = kRealtime;
            data.symbolicSampleSize = kSample32;
            data.numSamples = step.samples;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &host->inBus;
            data.outputs = &host->outBus;
            data.inputParameterChanges = &changes;
            ASSERT_EQ(host->wah.Processor().process(data), kResultOk);
            const int h = host == &fresh;
            for (int c = 0; c < 2; ++c)
                results[h][c].assign(host->out[set][c].begin(), host->out[set][c].begin() + step.samples);
            flags[h] = host->outBus.silenceFlags;
        }
        at += std::size_t(step.samples);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(results[0][c], results[1][c]) << "channel " << c;
        if (step.samples > 0) {
            EXPECT_EQ(flags[0], flags[1]);
        }
    }
}

// The watchdog's virtual blocks (the shared thread, while the host does not process) and a
// restart of processing on the main thread take turns on the filter. Meant for the TSan tree.
TEST(WahComponent, RestartingProcessingDoesNotRaceTheWatchdog)
{
    CWahInstance wah;
    wah.Prepare();
    auto& internals = wah.Plug().GetInternals();
    // 1.5 s without a block: the watchdog takes over.
    for (int tick = 0; tick <= 31; ++tick)
        internals.OnWatchdogTimer();
    ASSERT_FALSE(internals.IsProcessingActive());
    std::thread watchdog([&] {
        for (int tick = 0; tick < 400; ++tick)
            internals.OnWatchdogTimer();
    });
    const ParamID position = wah.FindParameter("Position");
    for (int i = 0; i < 20; ++i) {
        wah.Controller().setParamNormalized(position, 0.05 * i);
        wah.Processor().setProcessing(true);
        for (int k = 0; k < 200; ++k)
            std::this_thread::yield();
    }
    watchdog.join();
    EXPECT_EQ(wah.Process(64), kResultOk);
}

TEST(WahComponent, ProcessesAfterTheSetUpCallsInAnyLegalOrder)
{
    struct Step
    {
        enum { kSetup, kActivate, kDeactivate, kArrange, kStart } what;
        int32 block = 0;
    };
    const std::vector<std::vector<Step>> orders = {
        {{Step::kActivate}, {Step::kSetup, 256}, {Step::kArrange}, {Step::kStart}},
        {{Step::kSetup, 128}, {Step::kActivate}, {Step::kDeactivate}, {Step::kSetup, 256}, {Step::kActivate},
         {Step::kStart}},
        {{Step::kArrange}, {Step::kSetup, 512}, {Step::kActivate}, {Step::kSetup, 256}, {Step::kStart}},
    };
    const auto input = MakeSine(256, 440.0);
    for (std::size_t o = 0; o < orders.size(); ++o) {
        SCOPED_TRACE(o);
        CWahInstance wah;
        wah.Prepare(48000.0, 512); // buffers; the steps below set the plug-in up again
        wah.Processor().setProcessing(false);
        wah.Component().setActive(false);
        for (const Step& step : orders[o]) {
            SpeakerArrangement stereo = kStereoArr;
            SpeakerArrangement outStereo = kStereoArr;
            ProcessSetup setup{kRealtime, kSample32, step.block, 44100.0};
            switch (step.what) {
            case Step::kSetup: wah.Processor().setupProcessing(setup); break;
            case Step::kActivate: wah.Component().setActive(true); break;
            case Step::kDeactivate: wah.Component().setActive(false); break;
            case Step::kArrange: wah.Processor().setBusArrangements(&stereo, 1, &outStereo, 1); break;
            case Step::kStart: wah.Processor().setProcessing(true); break;
            }
        }
        for (const int samples : {256, 17, 0, 256})
            ASSERT_EQ(wah.Process(samples, &input), kResultOk) << samples;
        EXPECT_EQ(wah.Process(257, &input), kResultFalse);
    }
}

TEST(WahComponent, RefusesBlocksItWasNotPreparedFor)
{
    CWahInstance wah;
    // Not prepared yet: silence and a refusal, nothing read or written past the buffers.
    std::vector<float> left(64, 1.0f);
    std::vector<float> right(64, 1.0f);
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 64;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &bus;
    data.outputs = &bus;
    EXPECT_EQ(wah.Processor().process(data), kResultFalse);
    EXPECT_EQ(left[10], 0.0f);
    EXPECT_EQ(bus.silenceFlags, 3u);

    wah.Prepare(48000.0, 256);
    const auto input = MakeSine(257, 440.0);
    EXPECT_EQ(wah.Process(257, &input), kResultFalse);
    EXPECT_EQ(wah.outputBus.silenceFlags, 3u);
    EXPECT_EQ(wah.Process(256, &input), kResultOk);
    data.numSamples = -1;
    EXPECT_EQ(wah.Processor().process(data), kInvalidArgument);
}

// A rate that is no positive number, or a rate or block size no host uses, prepares nothing: it
// would put NaN through the filter, size buffers by it (2^31 samples: 8 GiB per channel) or, a
// rate far below any host's, step the oscillator's table reads past int's range. An earlier
// preparation stays.
TEST(WahComponent, RefusesSetUpsItCannotPrepareFor)
{
    struct Case
    {
        const char* name;
        double rate;
        int32 block;
    };
    const Case cases[] = {
        {"NaN rate", std::nan(""), 256},         {"negative rate", -48000.0, 256},
        {"infinite rate", INFINITY, 256},       {"rate of 1e300", 1e300, 256},
        {"rate of 1e-5", 1e-5, 256},            {"largest block", 48000.0, 0x7FFFFFFF},
    };
    const auto input = MakeSine(256, 440.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWahInstance wah;
        // The oscillator sweeping the peaks.
        for (const auto& [name, plain] :
             {std::pair{"Auto Mode", 1.0}, {"Auto Type", 1.0}, {"Lo Peak", 20.0}, {"Hi Peak", 20.0}})
            wah.Controller().setParamNormalized(wah.FindParameter(name), Normalized(wah, name, plain));
        // Prepared at 48 kHz first only where the rate is usable.
        wah.Prepare(c.rate, 256);
        const bool preparedBefore = c.rate == 48000.0;
        ProcessSetup setup{kRealtime, kSample32, c.block, c.rate};
        EXPECT_EQ(wah.Processor().setupProcessing(setup), kResultFalse);
        wah.Component().setActive(true);
        EXPECT_EQ(wah.Process(256, &input), preparedBefore ? kResultOk : kResultFalse);
        EXPECT_TRUE(std::isfinite(wah.output[0][100]));
        EXPECT_EQ(wah.output[0][100] != 0.0f, preparedBefore);
        // A usable set-up afterwards prepares as usual.
        ProcessSetup usable{kRealtime, kSample32, 256, 44100.0};
        EXPECT_EQ(wah.Processor().setupProcessing(usable), kResultOk);
        EXPECT_EQ(wah.Process(256, &input), kResultOk);
        EXPECT_TRUE(std::isfinite(wah.output[0][100]));
        EXPECT_NE(wah.output[0][100], 0.0f);
    }
}

TEST(WahComponent, TheHostsTempoDrivesTheSynchronisedLFO)
{
    // alter changes a block's transport as the host hands it over.
    auto render = [](double tempo, const std::function<void(int, ProcessContext&)>& alter = {}) {
        CWahInstance wah;
        IEditController& controller = wah.Controller();
        const std::pair<const char*, double> settings[] = {
            {"Auto Mode", 1.0}, {"Auto Type", 1.0}, {"Sync", 1.0}, {"Depth", 100.0}, {"Lo Peak", 20.0},
            {"Hi Peak", 20.0}};
        for (const auto& [name, plain] : settings)
            controller.setParamNormalized(wah.FindParameter(name), Normalized(wah, name, plain));
        controller.setParamNormalized(wah.FindParameter("Sync Rate"), Normalized(wah, "Sync Rate", 16.0)); // 1/16
        wah.Prepare();
        CProcessContextBuilder transport(48000.0);
        transport.SetTempo(tempo);
        transport.SetTimeSignature(4, 4);
        transport.SetPlaying(true);
        const auto input = MakeSine(512, 700.0);
        std::vector<float> rendered;
        for (int block = 0; block < 24; ++block) {
            ProcessContext context = transport.Get();
            if (alter)
                alter(block, context);
            wah.Process(512, &input, nullptr, nullptr, &context);
            transport.Advance(512);
            rendered.insert(rendered.end(), wah.output[0].begin(), wah.output[0].begin() + 512);
        }
        return rendered;
    };
    const auto slow = render(60.0);
    const auto fast = render(180.0);
    EXPECT_EQ(render(60.0), slow);
    double difference = 0.0;
    for (std::size_t i = 0; i < slow.size(); ++i)
        difference += std::fabs(slow[i] - fast[i]);
    EXPECT_GT(difference, 1.0);
    // A tempo that is no number, or one no host offers, reads as none: before, it turned the
    // oscillator's phase and every later sample into NaN.
    for (const double odd : {std::nan(""), double(INFINITY), 1e308}) {
        SCOPED_TRACE(odd);
        const auto rendered = render(odd);
        EXPECT_TRUE(std::all_of(rendered.begin(), rendered.end(), [](float v) { return std::isfinite(v); }));
    }
    // A tempo so slow, or a position so far, that the sync's sums overflow, for a few blocks: once
    // the host is right again the wah sounds again (it stayed silent for good).
    const std::pair<double, double> overflowing[] = {{1e-320, 0.0}, {120.0, 1e306}}; // tempo, position
    for (const auto& [tempo, position] : overflowing) {
        SCOPED_TRACE(tempo);
        const auto rendered = render(120.0, [&](int block, ProcessContext& context) {
            if (block < 10 || block >= 14)
                return;
            context.tempo = tempo;
            if (position != 0.0)
                context.projectTimeMusic = position;
        });
        float peak = 0.0f;
        for (std::size_t i = rendered.size() - 512; i < rendered.size(); ++i)
            peak = std::max(peak, std::fabs(rendered[i]));
        EXPECT_GT(peak, 0.1f);
    }
}

// A broken plug-in before ours hands out NaN and infinity now and then: the host never gets one
// back, and the sound comes back by itself within a block.
TEST(WahComponent, AHostsNaNNeverComesBackOutAndTheSoundReturns)
{
    for (const double autoMode : {0.0, 1.0}) {
        SCOPED_TRACE(autoMode);
        CWahInstance wah;
        wah.Controller().setParamNormalized(wah.FindParameter("Auto Mode"), autoMode);
        wah.Controller().setParamNormalized(wah.FindParameter("Lo Peak"), Normalized(wah, "Lo Peak", 20.0));
        wah.Prepare();
        const ParamID position = wah.FindParameter("Position");
        const auto clean = MakeSine(256, 700.0);
        auto dirty = clean;
        dirty[100] = std::nanf("");
        dirty[200] = INFINITY;
        for (int block = 0; block < 8; ++block) {
            SCOPED_TRACE(block);
            CParameterChanges changes(1, 2);
            AddPoint(changes, position, 255, block % 2 ? 0.2 : 0.6);
            ASSERT_EQ(wah.Process(256, block == 3 ? &dirty : &clean, &changes), kResultOk);
            for (int c = 0; c < CWahInstance::kChannels; ++c) {
                const auto& out = wah.output[c];
                ASSERT_TRUE(
                    std::all_of(out.begin(), out.begin() + 256, [](float v) { return std::isfinite(v); }));
                if (block > 4) {
                    EXPECT_GT(*std::max_element(out.begin(), out.begin() + 256), 0.01f);
                }
            }
        }
    }
}

// A sample near float's largest value is finite but no sound: nothing non-finite and nothing
// orders of magnitude past full scale reaches the host, and the sound comes back.
TEST(WahComponent, AnInputNearFloatsLargestValueNeverComesBackOutHuge)
{
    for (const double autoMode : {0.0, 1.0}) {
        for (const float spike : {3.4e38f, -3.4e38f, 1e30f}) {
            SCOPED_TRACE(testing::Message() << autoMode << " " << spike);
            CWahInstance wah;
            wah.Controller().setParamNormalized(wah.FindParameter("Auto Mode"), autoMode);
            wah.Prepare();
            const ParamID position = wah.FindParameter("Position");
            const auto clean = MakeSine(256, 700.0);
            auto dirty = clean;
            dirty[37] = spike;
            for (int block = 0; block < 8; ++block) {
                SCOPED_TRACE(block);
                // Moving and standing pedals take different paths.
                CParameterChanges changes(1, 2);
                if (block < 4)
                    AddPoint(changes, position, 255, block % 2 ? 0.2 : 0.6);
                ASSERT_EQ(wah.Process(256, block == 1 || block == 5 ? &dirty : &clean, &changes), kResultOk);
                for (int c = 0; c < CWahInstance::kChannels; ++c) {
                    const auto& out = wah.output[c];
                    for (int i = 0; i < 256; ++i)
                        ASSERT_LT(std::fabs(out[std::size_t(i)]), 1e3f) << c << ":" << i;
                    if (block == 3 || block == 7) {
                        EXPECT_GT(*std::max_element(out.begin(), out.begin() + 256), 0.01f);
                    }
                }
            }
        }
    }
}

// The fastest synchronised sweep over the whole range with the narrowest, highest peaks, the
// pedal automated in every block: the resonance the sweep pumps up never overflows the output.
TEST(WahComponent, TheFastestSweepOfTheNarrowestPeakStaysFinite)
{
    for (const double tempo : {120.0, 999.0}) {
        SCOPED_TRACE(tempo);
        CWahInstance wah;
        IEditController& controller = wah.Controller();
        const std::pair<const char*, double> settings[] = {
            {"Lo Freq", 20.0},  {"Hi Freq", 22000.0}, {"Lo BW", 0.01},   {"Hi BW", 0.01},
            {"Lo Peak", 40.0},  {"Hi Peak", 40.0},    {"Depth", 100.0},  {"Auto Mode", 1.0},
            {"Auto Type", 1.0}, {"Sync", 1.0},        {"Sync Rate", 0.0}};
        for (const auto& [name, plain] : settings)
            controller.setParamNormalized(wah.FindParameter(name), Normalized(wah, name, plain));
        wah.Prepare();
        CProcessContextBuilder transport(48000.0);
        transport.SetTempo(tempo);
        transport.SetTimeSignature(4, 4);
        transport.SetPlaying(true);
        const ParamID position = wah.FindParameter("Position");
        const auto input = MakeSine(512, 700.0);
        float largest = 0;
        for (int block = 0; block < 3 * 48000 / 512; ++block) {
            CParameterChanges changes(1, 2);
            AddPoint(changes, position, 511, 0.5 + 0.4 * std::sin(block * 0.3));
            ASSERT_EQ(wah.Process(512, &input, &changes, nullptr, &transport.Get()), kResultOk);
            transport.Advance(512);
            for (int c = 0; c < CWahInstance::kChannels; ++c)
                for (int i = 0; i < 512; ++i) {
                    const float v = wah.output[c][std::size_t(i)];
                    ASSERT_TRUE(std::isfinite(v)) << block << ":" << i;
                    largest = std::max(largest, std::fabs(v));
                }
        }
        EXPECT_LT(largest, 1e9f);
    }
}

TEST(WahComponent, ProcessingAllocatesNothing)
{
    CWahInstance wah;
    wah.Controller().setParamNormalized(wah.FindParameter("Auto Mode"), 1.0);
    wah.Prepare();
    const auto input = MakeSine(512, 700.0);
    CParameterChanges changes(8, 8);
    CEventList events(8);
    CProcessContextBuilder transport(48000.0);
    transport.SetTempo(120.0);
    transport.SetPlaying(true);
    wah.Process(512, &input, nullptr, nullptr, &transport.Get());
    for (int block = 0; block < 4; ++block) {
        changes.Clear();
        AddPoint(changes, wah.FindParameter("Position"), 0, 0.1 * block);
        AddPoint(changes, 40 + 7, 10, 0.5);
        AddPoint(changes, 24, 20, 0.1);
        events.Clear();
        Event note{};
        note.type = Event::kNoteOnEvent;
        note.noteOn = {0, 60, 0.0f, 0.8f, 0, -1};
        events.addEvent(note);
        static const uint8 sysex[] = {0xF0, 1, 2, 3, 4, 5, 0xF7};
        Event data{};
        data.type = Event::kDataEvent;
        data.data = {sizeof(sysex), DataEvent::kMidiSysEx, sysex};
        events.addEvent(data);
        Orlo::Test::CAllocationGuard guard;
        ASSERT_EQ(wah.Process(block == 3 ? 0 : 512, &input, &changes, &events, &transport.Get()), kResultOk);
        EXPECT_EQ(guard.GetAllocations(), 0) << block;
        transport.Advance(512);
    }
}

// A host's long system-exclusive dump (a MIDI track's sound bank) stays within the events the
// block reserved: a dump that no longer fits is dropped whole, an event past a full list is
// dropped, and the block allocates nothing.
TEST(WahComponent, ALongSysExDumpStaysWithinTheReservedEvents)
{
    CWahInstance wah;
    wah.Prepare();
    const auto input = MakeSine(512, 700.0);
    wah.Process(512, &input); // the first block takes the worker pool
    std::vector<uint8> dump(64 * 1024, 0x11);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    static const uint8 shortDump[] = {0xF0, 1, 2, 3, 4, 5, 0xF7};
    CEventList events(8);
    // (2048 - 2) * 4 fills what the short dump leaves: the notes after it find no room.
    for (const uint32 size : {uint32(dump.size()), uint32(2048 * 4), uint32(2048 * 4 + 1), uint32((2048 - 2) * 4)}) {
        SCOPED_TRACE(size);
        events.Clear();
        Event data{};
        data.type = Event::kDataEvent;
        data.data = {sizeof(shortDump), DataEvent::kMidiSysEx, shortDump};
        events.addEvent(data);
        data.data = {size, DataEvent::kMidiSysEx, dump.data()};
        events.addEvent(data);
        events.addEvent(data);
        Event note{};
        note.type = Event::kNoteOnEvent;
        note.noteOn = {0, 60, 0.0f, 0.8f, 0, -1};
        events.addEvent(note);
        events.addEvent(note);
        Orlo::Test::CAllocationGuard guard;
        ASSERT_EQ(wah.Process(512, &input, nullptr, &events), kResultOk);
        EXPECT_EQ(guard.GetAllocations(), 0);
    }
}

} // namespace
