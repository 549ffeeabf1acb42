/*
 * Exercises a plug-in instance without a host: the test plays the audio thread, the timers and the
 * MIDI input by calling the methods they would call. Parameter objects are connected first, then
 * Prepare sets rate and block size, and each block runs from BeginBlock through taking and
 * finishing changes and PostBlock to EndBlock. Values flow from the parameter objects through a
 * change record to the filter, and MIDI flows both ways through the controller settings. Instances
 * share one message loop thread and mostly one settings object, so a test that alters a shared
 * setting puts it back. Timers, state and CPU load are checked by counting calls and samples, not
 * by waiting.
 */
#include "audio/plugin/plugin_internals.h"

#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "audio/midi/midi_messages.h"
#include "core/command.h"
#include "datamodel/object_metadata.h"
#include "datamodel/proxies/shared_metadata.h"
#include "products/wah/pellow_wah.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "tests/support/allocation_guard.h"

using namespace Orlo::Audio;
using namespace Orlo::Audio::Plugin;
using Orlo::Audio::Plugin::Testing::CParamObjects;
using Orlo::Audio::Plugin::Testing::CTestFilter;
using Orlo::Audio::Plugin::Testing::MakeInternals;

namespace {

// Counts how often a command fires, which is how the tests tell one notice from two or none.
struct CCounter
{
    int count = 0;
    void Hit() { ++count; }
};

// The time is left at its default, so an event that has to fall later in a block gets it from the
// test. data2 can be omitted for messages with one data byte, such as a program change.
MIDI::CMIDIEvent MakeEvent(int type, int channel, int data1, int data2 = 0)
{
    MIDI::CMIDIEvent event;
    MIDI::SetMessageType(event, type);
    MIDI::SetChannel(event, channel);
    MIDI::SetData1(event, data1);
    MIDI::SetData2(event, data2);
    return event;
}

// Internals around the test filter with connected parameter objects, prepared at 50 kHz.
struct CPreparedInternals
{
    // The initialisers depend on their order: the filter is created, internals is built around it,
    // and the parameter objects are made from the descriptions of internals. The raw filter
    // pointer is kept for looking inside; Shutdown takes the filter away from the instance.
    explicit CPreparedInternals(const CAudioPluginOptions& options = {})
        : filter(new CTestFilter), internals(MakeInternals(filter, "VST3", options)),
          inputs(internals->GetInputParamsInfo()), outputs(internals->GetOutputParamsInfo())
    {
        // Connected ahead of Prepare, so that Prepare can pass the current values to the filter
        // and the first block starts with nothing pending.
        internals->ConnectParamObjects(&inputs, &outputs);
        internals->SetOutputsUpdatedCommand(&outputsUpdated);
        ProcessSetup setup;
        setup.loadInitialState = false;
        setup.maxBlockSize = 64;
        // The round rate of 50 kHz makes the expected numbers easy to follow: a slope of 100 per
        // second is 0.002 per sample, and 50 updates per second are 1000 samples apart.
        internals->Prepare(50000.0, setup);
    }
    // The parameter objects die first: they are let go before, as a format adapter does.
    ~CPreparedInternals() { internals->ConnectParamObjects(nullptr, nullptr); }

    CTestFilter* filter;
    std::unique_ptr<CAudioPluginInternals> internals;
    CParamObjects inputs;
    CParamObjects outputs;
    CCounter updates;
    Orlo::Core::TCommand<CCounter> outputsUpdated{&updates, &CCounter::Hit};
};

// Records what the instance asks for instead of loading presets. Selections are kept one by one as
// bank, program and channel, while steps are summed, so opposite steps would cancel out.
class CRecordingTarget final : public IProgramChangeTarget
{
public:
    void SelectProgram(int bank, int program, int channel) override
    {
        selected.push_back({bank, program, channel});
    }
    void StepBank(int steps) override { bankSteps += steps; }
    void StepPreset(int steps) override { presetSteps += steps; }

    std::vector<std::array<int, 3>> selected;
    int bankSteps = 0;
    int presetSteps = 0;
};

} // namespace

TEST(PluginInternals, PutsBypassInFrontOfTheWahInputs)
{
    // Settings of its own: the shared ones are shaped by the small test filter.
    Testing::CTestEnvironment environment;
    // The environment is declared first and therefore outlives the instance that uses its
    // settings.
    auto internals = MakeInternals(new DSP::Filters::CStereoPellowWah, environment.GetSettings());
    const auto& inputs = internals->GetInputParamsInfo();
    ASSERT_EQ(inputs.GetCount(), 23);
    const auto& bypass = *inputs.GetAt(0);
    EXPECT_STREQ(bypass.GetName(), "Bypass");
    EXPECT_EQ(bypass.GetType(), Orlo::DataModel::Objects::kParamTypeBoolean);
    EXPECT_EQ(bypass.GetDefault(), 0.0);
    // The text comes back in an array the caller owns, hence the delete[] after each comparison.
    for (const auto& [value, text] : {std::pair{0.0, "Off"}, std::pair{1.0, "On"}}) {
        char* shown = nullptr;
        bypass.GetValueToText()->ValueToText(value, &shown);
        EXPECT_STREQ(shown, text);
        delete[] shown;
    }
    // The bypass carries a locked entry of 1 in its metadata, which is read here as a number.
    double locked = 0;
    EXPECT_TRUE(Orlo::DataModel::ReadNumberAttribute(bypass.GetMetadata(), "locked", &locked));
    EXPECT_EQ(locked, 1.0);
    EXPECT_STREQ(inputs.GetAt(1)->GetName(),
                 internals->GetFilter()->GetInputParamsInfo().GetAt(0)->GetName());

    // There is one controller setting for each exposed input, bypass included, so a setting and
    // its parameter have the same index.
    EXPECT_EQ(internals->GetMIDIController().GetInputSettings().GetCount(), 23);
    EXPECT_EQ(internals->GetMIDIController().GetOutputSettings().GetCount(),
              internals->GetOutputParamsInfo().GetCount());
    EXPECT_STREQ(internals->GetMIDIControllerInfo().GetName(), "MIDIController");
    // The wah has no input strings, curves, surfaces or custom properties: no capture sweep.
    EXPECT_FALSE(internals->HasCaptureSyncTimer());
    EXPECT_TRUE(internals->HasWatchdogTimer());
    EXPECT_EQ(internals->GetConnectedInputs().GetValue(), 2);
    EXPECT_EQ(internals->GetConnectedOutputs().GetValue(), 2);
    EXPECT_NE(internals->GetProductInfo(), nullptr);
    ASSERT_NE(internals->GetGUIConnections().GetPackageInfo(), nullptr);
    EXPECT_STREQ(internals->GetGUIConnections().GetPackageInfo()->GetVendorName(),
                 GetPackageInfo().GetVendorName());
}

// An idle instance without captures has two 50 ms timers on the shared thread: the watchdog and
// the program job. Program changes queued by MIDI wait for the program job, not the watchdog, and
// a tick with none queued posts nothing to the main thread.
TEST(PluginInternals, ProgramChangesGoOnAtTheProgramJobsOwnTimerNotTheWatchdogs)
{
    // 0 applies the changes in the timer call itself, 1 hands them to the main thread; the waiting
    // up to that point must be the same.
    for (const int onMainThread : {0, 1}) {
        SCOPED_TRACE(onMainThread);
        CAudioPluginOptions options;
        options.programChangesOnMainThread = onMainThread;
        CPreparedInternals p(options);
        auto& internals = *p.internals;
        EXPECT_TRUE(internals.HasWatchdogTimer());
        EXPECT_TRUE(internals.HasProgramChangeTimer());
        EXPECT_FALSE(internals.HasCaptureSyncTimer());
        CRecordingTarget target;
        internals.SetProgramChangeTarget(&target);
        // Channel 0 accepts program changes from any channel, so the event on channel 1 below is
        // taken.
        internals.GetProgramChangeChannel().SetValue(0);
        const int64_t runs = internals.GetTimerRunCount();
        // An idle tick is counted as a run, yet Pump finds nothing to do: no empty job may be
        // posted.
        internals.OnProgramChangeTimer();
        EXPECT_EQ(internals.GetTimerRunCount(), runs + 1);
        EXPECT_EQ(internals.GetMainThreadInvoker()->Pump(), 0);

        CMIDICCMessageRecord last;
        internals.HandleMIDIEvent(MakeEvent(MIDI::kProgramChange, 1, 7), last);
        // The watchdog raises the run count to two above the start but leaves the queued program
        // alone, so the target is still empty and the change still pending.
        internals.OnWatchdogTimer();
        EXPECT_EQ(internals.GetTimerRunCount(), runs + 2);
        EXPECT_EQ(internals.GetMainThreadInvoker()->Pump(), 0);
        EXPECT_TRUE(target.selected.empty());
        EXPECT_TRUE(internals.IsProgramChangePending());

        internals.OnProgramChangeTimer();
        // In the main thread mode the timer has merely posted the job, and Pump stands in for the
        // main thread that runs it. In the other mode the target was already called.
        if (onMainThread) {
            EXPECT_GE(internals.GetMainThreadInvoker()->Pump(), 1);
        }
        ASSERT_EQ(target.selected.size(), 1u);
        EXPECT_EQ(target.selected[0][1], 7);
        EXPECT_FALSE(internals.IsProgramChangePending());
        // target is destroyed before p, so the instance must forget it first.
        internals.SetProgramChangeTarget(nullptr);
    }
}

TEST(PluginInternals, CopiesTheHostFormatName)
{
    // The temporary instance lives until the comparison is done, so the returned name can be read
    // without keeping the instance.
    EXPECT_STREQ(MakeInternals(new CTestFilter, "VST3")->GetGUIConnections().GetHostFormatName(), "VST3");
    EXPECT_STREQ(MakeInternals(new CTestFilter, nullptr)->GetGUIConnections().GetHostFormatName(), "");
    // A name of 300 characters is cut to 255, while a null name above reads as an empty one.
    const std::string longName(300, 'x');
    EXPECT_EQ(std::strlen(
                  MakeInternals(new CTestFilter, longName.c_str())->GetGUIConnections().GetHostFormatName()),
              255u);
}

// Skins and menus name the product from the connections: without a product description the
// filter's stands in, and without a filter an empty one.
TEST(PluginInternals, TheConnectionsAlwaysDescribeAProduct)
{
    for (const bool withFilter : {true, false}) {
        SCOPED_TRACE(withFilter);
        CAudioPluginDescription description;
        // No product description is given in either round, so the name has to come from the filter
        // or, without one, be empty instead of null.
        description.filter = withFilter ? new CTestFilter : nullptr;
        description.packageInfo = &GetPackageInfo();
        CAudioPluginInternals internals(description, Testing::SharedTestEnvironment().GetSettings(), "VST3");
        const DSP::IConstFilterProductInfo* product = internals.GetGUIConnections().GetProductInfo();
        ASSERT_NE(product, nullptr);
        EXPECT_STREQ(product->GetName(), withFilter ? internals.GetFilter()->GetProductInfo().GetName() : "");
    }
}

// The editor reaches the host's transport (and its MIDI mappings) through the connections.
TEST(PluginInternals, TheConnectionsGiveTheHostsTransport)
{
    auto without = MakeInternals(new CTestFilter);
    EXPECT_EQ(without->GetGUIConnections().GetTransport(), nullptr);
    Testing::CFakeTransport transport;
    // Transport and engine are declared before internals, so both still exist while the instance
    // shuts down.
    Testing::CFakeEngine engine;
    engine.transport = &transport;
    CAudioPluginDescription description;
    description.filter = new CTestFilter;
    description.connectionContext = &engine;
    auto internals = std::make_unique<CAudioPluginInternals>(
        description, Testing::SharedTestEnvironment().GetSettings(), "VST3");
    EXPECT_EQ(internals->GetGUIConnections().GetTransport(), &transport);
    internals->Shutdown();
}

TEST(PluginInternals, InstancesShareOneMessageLoopThreadTheLastOneStops)
{
    // The loop belongs to the whole process, so this test needs all earlier instances to be gone
    // when it starts.
    ASSERT_EQ(CAudioPluginInternalsBase::PeekSharedLoop(), nullptr);
    auto first = MakeInternals(new CTestFilter);
    auto* loop = CAudioPluginInternalsBase::PeekSharedLoop();
    ASSERT_NE(loop, nullptr);
    auto second = MakeInternals(new CTestFilter);
    // The loop is cast to its timer interface because the two pointer types may hold different
    // addresses for the same object.
    EXPECT_EQ(second->GetTimerProvider(), static_cast<Orlo::System::ITimerProvider*>(loop));
    // Both instances use the shared settings, which must be initialised once and not again for the
    // second instance.
    EXPECT_EQ(Testing::SharedTestEnvironment().GetSettings().GetInitCount(), 1);
    // The first instance may go while the second keeps the loop running; the thread ends with the
    // last one.
    first.reset();
    EXPECT_EQ(CAudioPluginInternalsBase::PeekSharedLoop(), loop);
    second.reset();
    EXPECT_EQ(CAudioPluginInternalsBase::PeekSharedLoop(), nullptr);
}

TEST(PluginInternals, ShutdownRunsOnce)
{
    auto internals = MakeInternals(new CTestFilter);
    CParamObjects inputs(internals->GetInputParamsInfo());
    // Null for the outputs is accepted, so input changes can be watched without output objects.
    internals->ConnectParamObjects(&inputs, nullptr);
    CCounter changes;
    Orlo::Core::TCommand<CCounter> onChanged(&changes, &CCounter::Hit);
    internals->GetChangedEvent()->Connect(&onChanged);
    // One write gives one notice. The same object is written again after the shutdown to show that
    // the connection is really gone.
    inputs.GetAt(1)->SetValue(1.0);
    EXPECT_EQ(changes.count, 1);
    internals->Shutdown();
    // The parameter objects are let go: they may outlive the instance.
    EXPECT_FALSE(internals->AreInputParamsConnected());
    inputs.GetAt(1)->SetValue(2.0);
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(internals->IsShutDown());
    // The filter is released by the shutdown and not just by the destructor, so GetFilter has to
    // be checked by code that may run afterwards.
    EXPECT_EQ(internals->GetFilter(), nullptr);
    EXPECT_FALSE(internals->HasWatchdogTimer());
    EXPECT_FALSE(internals->HasProgramChangeTimer());
    // A second call must find nothing left to do; the destructor may also follow an explicit
    // shutdown.
    internals->Shutdown();
    // The descriptions outlive the filter.
    EXPECT_EQ(internals->GetInputParamsInfo().GetCount(), 3);
}

TEST(PluginInternals, ARenamedParameterMarksTheTitlesChanged)
{
    auto internals = MakeInternals(new CTestFilter);
    EXPECT_FALSE(internals->TestAndClearParamTitlesChanged());
    // The handle on the title is kept for the whole test, so the same string can be renamed again
    // after the shutdown.
    Orlo::DataModel::TMetadataItem<Orlo::DataModel::Objects::ICaptureString> name(
        internals->GetInputParamsInfo().GetAt(2)->GetMetadata(), "display_name");
    ASSERT_TRUE(name);
    name->SetValue("Sweep");
    // The notice is posted to the shared thread: a call queued after it has run once it has.
    Orlo::Core::TFunctorCommand flush([] {});
    ASSERT_TRUE(CAudioPluginInternalsBase::PeekSharedLoop()->InvokeSync(&flush, false));
    EXPECT_TRUE(internals->TestAndClearParamTitlesChanged());
    // Reading the mark clears it, so one rename is reported once.
    EXPECT_FALSE(internals->TestAndClearParamTitlesChanged());
    // The shutdown stops the listening but not the shared thread, which lives as long as the
    // instance does. That is why the flush below still finds a loop.
    internals->Shutdown();
    name->SetValue("Other");
    ASSERT_TRUE(CAudioPluginInternalsBase::PeekSharedLoop()->InvokeSync(&flush, false));
    EXPECT_FALSE(internals->TestAndClearParamTitlesChanged());
}

TEST(PluginInternals, PrepareTurnsSlopeLimitsIntoPerSampleSteps)
{
    auto internals = MakeInternals(new CTestFilter);
    ProcessSetup setup;
    setup.loadInitialState = false;
    internals->Prepare(50000.0, setup);
    // max_slope 100 per second: 0.002 per sample up; min_slope -50: 0.001 down.
    EXPECT_DOUBLE_EQ(internals->GetMaxSteps().GetAt(0), 0.002);
    // Falling steps are stored as positive sizes; the sign of min_slope does not appear here.
    EXPECT_DOUBLE_EQ(internals->GetMinSteps().GetAt(0), 0.001);
    // The second filter parameter has no slope metadata, and a step of 0 stands for no limit.
    // These lists follow the filter's own indices, without the bypass.
    EXPECT_EQ(internals->GetMaxSteps().GetAt(1), 0.0);
    EXPECT_EQ(internals->GetMinSteps().GetAt(1), 0.0);
    // An unknown block size: 0, and a gesture of half a second.
    EXPECT_EQ(internals->GetMaxBlockSize().GetValue(), 0.0);
    EXPECT_EQ(internals->GetMIDIGestureLength(), 25000);
    EXPECT_TRUE(internals->IsPrepared());
    EXPECT_EQ(internals->GetSampleRate().GetValue(), 50000.0);

    AudioInitRecord record;
    // The record repeats what Prepare settled, so it is filled after Prepare.
    internals->FillAudioInitRecord(record);
    EXPECT_EQ(record.sampleRate, 50000.0);
    EXPECT_EQ(record.connectedInputsCount, 2);
    EXPECT_EQ(record.inputBussesCount, 1);
}

// A "max_slope" not above 0 limits nothing, as a "min_slope" above 0 does not: a negative one
// drove a rising value down past its range.
TEST(PluginInternals, ASlopeLimitNotAboveZeroIsIgnored)
{
    using Orlo::DataModel::Objects::CParamInfo;
    // The last row pairs a rejected max_slope with a valid min_slope of -50: the rising step stays
    // 0, while the falling one is 50 / 50000 = 0.001. One bad limit must not disable the other.
    const struct
    {
        double maxSlope;
        bool withMinSlope;
        double minStep;
    } cases[] = {{-100.0, false, 0.0}, {0.0, false, 0.0}, {-100.0, true, 0.001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxSlope);
        Orlo::DataModel::Objects::CMTSharedMetadata metadata;
        metadata.AddConstParam("max_slope", CParamInfo(Orlo::DataModel::Objects::kParamTypeContinuous,
                                                       c.maxSlope, 0, c.maxSlope, "Max"));
        if (c.withMinSlope)
            metadata.AddConstParam("min_slope",
                                   CParamInfo(Orlo::DataModel::Objects::kParamTypeContinuous, -50, 0, -50, "Min"));
        auto* filter = new CTestFilter;
        // The metadata is attached before the instance is built around the filter, and it is
        // declared earlier in the loop so that it outlives that instance.
        filter->SetInputMetadata(0, &metadata);
        auto internals = MakeInternals(filter);
        ProcessSetup setup;
        setup.loadInitialState = false;
        internals->Prepare(50000.0, setup);
        EXPECT_EQ(internals->GetMaxSteps().GetAt(0), 0.0);
        EXPECT_DOUBLE_EQ(internals->GetMinSteps().GetAt(0), c.minStep);
    }
}

TEST(PluginInternals, ChosenIOConfigurationOverridesTheHostOnlyWhenAllowed)
{
    CAudioPluginOptions options;
    // Without this option a selected configuration does not override the host's channels, as the
    // second half of the test shows.
    options.ioConfigChoiceEnabled = 1;
    auto internals = MakeInternals(new CTestFilter, "VST3", options);
    ProcessSetup setup;
    setup.loadInitialState = false;
    internals->Prepare(48000.0, setup);
    EXPECT_EQ(internals->GetConnectedInputs().GetValue(), 2);

    CCounter ioChanged;
    Orlo::Core::TCommand<CCounter> onIOChanged(&ioChanged, &CCounter::Hit);
    internals->GetIOChangedEvent()->Connect(&onIOChanged);
    // Alternative 0 is one channel in and out: the instance prepares again on its own.
    internals->GetSelectedIOConfig().SetValue(0);
    // One selection gives one notice, and the channel counts are already the new ones when
    // SetValue returns.
    EXPECT_EQ(ioChanged.count, 1);
    EXPECT_EQ(internals->GetConnectedInputs().GetValue(), 1);
    EXPECT_EQ(internals->GetConnectedOutputs().GetValue(), 1);
    // -1 means no choice, so the count goes back from 1 to the 2 channels of the default
    // configuration.
    internals->GetSelectedIOConfig().SetValue(-1);
    EXPECT_EQ(internals->GetConnectedInputs().GetValue(), 2);
    // The command is destroyed before the instance, so it is disconnected by hand.
    internals->GetIOChangedEvent()->Disconnect(&onIOChanged);

    // With the choice switched off the instance prepares again, but the host's channels hold.
    auto fixed = MakeInternals(new CTestFilter);
    fixed->Prepare(48000.0, setup);
    fixed->GetSelectedIOConfig().SetValue(0);
    EXPECT_EQ(fixed->GetConnectedInputs().GetValue(), 2);
    EXPECT_EQ(fixed->GetConnectedOutputs().GetValue(), 2);
    AudioInitRecord record;
    fixed->FillAudioInitRecord(record);
    EXPECT_EQ(record.connectedInputsCount, 2);
    EXPECT_EQ(record.outputBussesCount, 1);
}

TEST(PluginInternals, BusCountsCoverTheConnectedChannels)
{
    // The test filter's default configuration has one stereo bus each way.
    auto internals = MakeInternals(new CTestFilter);
    // -1 leaves the count to the default configuration. A single channel still takes up a whole
    // bus, hence 1 for {1, 2}, and 0 channels need no bus at all.
    const struct
    {
        int inputs, outputs, inputBuses, outputBuses;
    } cases[] = {{-1, -1, 1, 1}, {1, 2, 1, 1}, {0, 2, 0, 1}, {2, 0, 1, 0}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out");
        ProcessSetup setup;
        setup.loadInitialState = false;
        setup.inputChannels = c.inputs;
        setup.outputChannels = c.outputs;
        // The same instance is prepared again for each row, so a count left over from the row
        // before would show up here.
        internals->Prepare(48000.0, setup);
        EXPECT_EQ(internals->GetInputBuses().GetValue(), c.inputBuses);
        EXPECT_EQ(internals->GetOutputBuses().GetValue(), c.outputBuses);
        AudioInitRecord record;
        internals->FillAudioInitRecord(record);
        EXPECT_EQ(record.inputBussesCount, c.inputBuses);
    }

    // The record's counts are rounded (half added, toward zero): a host's -2 channels arrive as -1.
    ProcessSetup odd;
    odd.loadInitialState = false;
    odd.inputChannels = -2;
    internals->Prepare(48000.0, odd);
    ASSERT_EQ(internals->GetConnectedInputs().GetValue(), -2);
    AudioInitRecord record;
    // Worked out for this value: -2 + 0.5 is -1.5, and cutting the fraction gives -1. A usual
    // count is unharmed, as 2 + 0.5 is cut to 2.
    internals->FillAudioInitRecord(record);
    EXPECT_EQ(record.connectedInputsCount, -1);
}

TEST(PluginInternals, FirstBlockAppliesChangesAtOnceLaterBlocksRamp)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    // Prepare handed every value to the filter.
    internals.BeginBlock();
    // Null tells the caller that nothing is pending, so no FinishBlockChanges follows here.
    EXPECT_EQ(internals.TakePendingChanges(64, nullptr), nullptr);
    internals.EndBlock(64);

    ProcessSetup setup;
    setup.loadInitialState = false;
    setup.maxBlockSize = 64;
    // Preparing again makes the next block a first block once more, which the steps below rely on.
    internals.Prepare(50000.0, setup);

    // At 0.002 per sample a ramp to 500 would take 250000 samples. The jump shows that the slope
    // limit does not apply before the first real block.
    p.inputs.GetAt(1)->SetValue(500.0);
    internals.BeginBlock();
    // A block of 0 samples takes the change at once and leaves the first block to come.
    const auto* record = internals.TakePendingChanges(0, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetStartProperties().GetParamsValues().GetAt(0), 500.0);
    internals.FinishBlockChanges();
    // Written after the empty block: since that block did not count as the first, 600 is taken at
    // once too.
    p.inputs.GetAt(1)->SetValue(600.0);
    record = internals.TakePendingChanges(64, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetStartProperties().GetParamsValues().GetAt(0), 600.0);
    // The start keeps the change flags, so the filter takes the value before the first sample;
    // nothing ramps.
    p.filter->SetInputValues(record->GetStartProperties());
    EXPECT_EQ(p.filter->GetInput(0), 600.0);
    EXPECT_EQ(record->GetVariations(DSP::kKindParams).GetCount(), 0);
    // All the change sits in the start values. A flag on the end values as well would hand the
    // same change to the filter twice.
    EXPECT_FALSE(record->GetEndProperties().HasChanges(DSP::kKindParams));
    internals.FinishBlockChanges();
    internals.EndBlock(64);

    // Later blocks ramp within the slope limits.
    struct RampCase
    {
        double target;
        double step;
        double end;
    };
    // The rows build on each other. The first starts at 600 and climbs 0.128; the second starts at
    // 600.128, is 0.128 away from its target and gets just 0.064 of that.
    const RampCase cases[] = {
        {700.0, 0.002, 600.128},  // capped rising: 64 × 0.002
        {600.0, -0.001, 600.064}, // capped falling: 64 × 0.001
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        p.inputs.GetAt(1)->SetValue(c.target);
        internals.BeginBlock();
        record = internals.TakePendingChanges(64, nullptr);
        ASSERT_NE(record, nullptr);
        // The index in the record is one less than in the parameter objects, because the bypass is
        // not a parameter of the filter.
        EXPECT_NEAR(record->GetVariations(DSP::kKindParams).GetAt(0)->GetAt(0), c.step, 1e-12);
        EXPECT_NEAR(record->GetEndProperties().GetParamsValues().GetAt(0), c.end, 1e-9);
        internals.FinishBlockChanges();
        internals.EndBlock(64);
    }

    // An unlimited parameter ramps over the block.
    p.inputs.GetAt(2)->SetValue(0.64);
    internals.BeginBlock();
    record = internals.TakePendingChanges(64, nullptr);
    ASSERT_NE(record, nullptr);
    // The whole way of 0.64 is spread over 64 samples, which gives 0.01 per sample. The
    // slope-limited parameter is still on its way in the same record.
    EXPECT_NEAR(record->GetVariations(DSP::kKindParams).GetAt(0)->GetAt(1), 0.01, 1e-12);
    internals.FinishBlockChanges();
    internals.EndBlock(64);
}

TEST(PluginInternals, OverrideValuesReplaceTheParameterObjects)
{
    CPreparedInternals p;
    double forced = 0.5;
    // The array is indexed like the parameter objects, with the bypass at 0. A null entry leaves
    // the value to the parameter object; a pointer replaces it for this block.
    const double* overrides[3] = {nullptr, nullptr, &forced};
    p.internals->BeginBlock();
    const auto* record = p.internals->TakePendingChanges(64, overrides);
    ASSERT_NE(record, nullptr);
    // This is the first block after Prepare, so the forced 0.5 is already in the start values.
    EXPECT_EQ(record->GetStartProperties().GetParamsValues().GetAt(1), 0.5);
    p.internals->FinishBlockChanges();
    p.internals->EndBlock(64);
}

TEST(PluginInternals, TheFilterOnlySeesValuesInsideTheDeclaredRanges)
{
    // "Slow" runs from 0 to 1000, "Free" from 0 to 1; both default to 0.
    struct Case
    {
        double slow;
        double free;
        double slowSeen;
        double freeSeen;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row changes at least one value the filter would see compared with the row before;
    // otherwise no record would be handed out and the null check would fail. Keep that in mind
    // when reordering or adding rows.
    const Case cases[] = {
        {2000.0, 1.5, 1000.0, 1.0},
        {-1.0, -0.25, 0.0, 0.0},
        {1000.0, nan, 1000.0, 0.0}, // not a number: the default
        {500.0, 0.5, 500.0, 0.5},
    };
    CPreparedInternals p;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slow << ", " << c.free);
        // By the parameter objects (a host, MIDI, a preset or a state) and by override values.
        p.inputs.GetAt(1)->SetValue(c.slow);
        // The copy gives the override a writable address of its own that stays valid until the
        // block has ended.
        double free = c.free;
        const double* overrides[3] = {nullptr, nullptr, &free};
        p.internals->BeginBlock();
        // With 0 samples there is no ramp, so the end values are the limited targets themselves.
        const auto* record = p.internals->TakePendingChanges(0, overrides);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetEndProperties().GetParamsValues().GetAt(0), c.slowSeen);
        EXPECT_EQ(record->GetEndProperties().GetParamsValues().GetAt(1), c.freeSeen);
        p.internals->FinishBlockChanges();
        p.internals->EndBlock(0);
    }
}

// Counts the block's reads of each parameter object.
class CCountedParams final : public Orlo::Containers::IVector<Orlo::DataModel::Objects::ICaptureParam>
{
public:
    // Wraps existing parameter objects without owning them, so they have to outlive this object.
    explicit CCountedParams(CParamObjects& params) : m_params(params), reads(std::size_t(params.GetCount()))
    {
    }
    int GetCount() const override { return m_params.GetCount(); }
    const Orlo::DataModel::Objects::ICaptureParam* GetAt(int index) const override
    {
        return m_params.GetAt(index);
    }
    Orlo::DataModel::Objects::ICaptureParam* GetAt(int index) override
    {
        // Counted in the writable overload alone; a look through the const one leaves the count as
        // it is.
        ++reads[std::size_t(index)];
        return m_params.GetAt(index);
    }
    void Reset() { std::fill(reads.begin(), reads.end(), 0); }

private:
    CParamObjects& m_params;

public:
    // One count per index, compared as a whole: the first entry is the bypass, the other two are
    // the filter's parameters.
    std::vector<int> reads;
};

TEST(PluginInternals, ABlockReadsOnlyTheParametersWrittenSinceTheLastOne)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    CCountedParams counted(p.inputs);
    // Replaces the connection made by the fixture, so the blocks now read through the counting
    // wrapper.
    internals.ConnectParamObjects(&counted, &p.outputs);
    auto block = [&] {
        internals.BeginBlock();
        const auto* record = internals.TakePendingChanges(64, nullptr);
        // -1 stands for a block without a record. The first filter parameter runs from 0 to 1000,
        // so no real end value can be mistaken for it.
        const double end = record ? record->GetEndProperties().GetParamsValues().GetAt(0) : -1.0;
        if (record)
            internals.FinishBlockChanges();
        internals.EndBlock(64);
        return end;
    };
    block(); // the connection reads every parameter once
    counted.Reset();
    // An idle block must touch no parameter object at all, not even to find out that it is
    // unchanged.
    EXPECT_EQ(block(), -1.0);
    EXPECT_EQ(counted.reads, (std::vector<int>{0, 0, 0}));

    // Written twice on another thread: read once, at its last value.
    std::thread([&] {
        p.inputs.GetAt(1)->SetValue(20.0);
        p.inputs.GetAt(1)->SetValue(0.064);
    }).join();
    // The way from 0 to 0.064 is shorter than the 0.128 a block allows, so the value arrives
    // within one block. The earlier write of 20 leaves no trace.
    EXPECT_DOUBLE_EQ(block(), 0.064);
    EXPECT_EQ(counted.reads, (std::vector<int>{0, 1, 0}));

    // A slope-limited ramp goes on in the blocks after the write (0.002 a sample), reading only
    // its own parameter, and stops when it arrives.
    p.inputs.GetAt(1)->SetValue(0.4);
    // Each block adds at most 64 × 0.002 = 0.128: 0.064 becomes 0.192, then 0.32, and the
    // remaining 0.08 fits into the third block.
    EXPECT_NEAR(block(), 0.192, 1e-12);
    EXPECT_NEAR(block(), 0.32, 1e-12);
    EXPECT_NEAR(block(), 0.4, 1e-12);
    // Nothing is left to ramp, so no further record appears; a ramp that did not end would show a
    // value here.
    EXPECT_EQ(block(), -1.0);
    counted.Reset();
    EXPECT_EQ(block(), -1.0);
    EXPECT_EQ(counted.reads, (std::vector<int>{0, 0, 0}));

    // A new connection makes the next block read every parameter.
    internals.ConnectParamObjects(&counted, &p.outputs);
    // Reset comes after the connection, so any reads made while connecting are not counted.
    counted.Reset();
    block();
    // Both filter parameters are read again although neither was written. The bypass is not read
    // by the block.
    EXPECT_EQ(counted.reads, (std::vector<int>{0, 1, 1}));
    // counted is destroyed before p, so the instance is moved back to objects that live longer.
    internals.ConnectParamObjects(&p.inputs, &p.outputs);
}

TEST(PluginInternals, WatchdogRunsVirtualBlocksAfterThirtyIdleTicks)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    // Taken as a base because Prepare itself may already have sent an update.
    const int updatesAfterPrepare = p.updates.count;
    // Prepare counts as a process call; 30 further ticks without one stop processing.
    internals.OnWatchdogTimer();
    // The tick above noticed the process call and starts the count. These 29 ticks still leave
    // processing active, and the one after the loop is the thirtieth.
    for (int tick = 1; tick < 30; ++tick) {
        internals.OnWatchdogTimer();
        ASSERT_TRUE(internals.IsProcessingActive()) << tick;
    }
    EXPECT_EQ(p.updates.count, updatesAfterPrepare);
    internals.OnWatchdogTimer();
    EXPECT_FALSE(internals.IsProcessingActive());
    // The same tick ran the first virtual block: 2500 samples at 50 kHz pass the 1000-sample
    // period of 50 updates per second.
    EXPECT_EQ(p.updates.count, updatesAfterPrepare + 1);

    // Pending changes reach the filter in virtual blocks.
    p.inputs.GetAt(2)->SetValue(0.75);
    // A virtual block carries the new value all the way to the filter, and its 2500 samples again
    // pass the update period, which gives the second update.
    internals.OnWatchdogTimer();
    EXPECT_EQ(p.filter->GetInput(1), 0.75);
    EXPECT_EQ(p.updates.count, updatesAfterPrepare + 2);

    // A real block stops them.
    internals.BeginBlock();
    // No samples need to be handed over for this: the block itself is the sign of life the
    // watchdog looks for on its next tick.
    internals.EndBlock(64);
    internals.OnWatchdogTimer();
    EXPECT_TRUE(internals.IsProcessingActive());
    EXPECT_EQ(p.updates.count, updatesAfterPrepare + 2);
}

TEST(PluginInternals, WatchdogStaysStillBeforeConnectionAndDuringStateLoads)
{
    auto internals = MakeInternals(new CTestFilter);
    // 40 ticks are more than the 31 that stop a connected instance, so staying active is due to
    // the missing parameter objects.
    for (int tick = 0; tick < 40; ++tick)
        internals->OnWatchdogTimer();
    EXPECT_TRUE(internals->IsProcessingActive());

    CPreparedInternals p;
    // The same 40 ticks on a connected and prepared instance: here the state load alone holds the
    // watchdog back.
    p.internals->SetStateLoadInProgress(true);
    for (int tick = 0; tick < 40; ++tick)
        p.internals->OnWatchdogTimer();
    EXPECT_TRUE(p.internals->IsProcessingActive());
}

TEST(PluginInternals, OutputRefreshRateFollowsTheGlobalSettingAtOnce)
{
    CPreparedInternals p;
    auto& rate = Testing::SharedTestEnvironment().GetSettings().GetDefaultSettings().GetOutputRefreshRate();
    // The period is the sample rate divided by the refresh rate: 50000 / 50 = 1000 samples, and
    // 2000 at 25 updates per second.
    EXPECT_EQ(p.internals->GetOwnOutputDataSync().GetPeriod(), 1000);
    rate.SetValue(25.0);
    EXPECT_EQ(p.internals->GetOwnOutputDataSync().GetPeriod(), 2000);
    // The settings object is shared between tests, so the rate goes back to 50 here.
    rate.SetValue(50.0);
    EXPECT_EQ(p.internals->GetOwnOutputDataSync().GetPeriod(), 1000);
}

TEST(PluginInternals, AFilterWithItsOwnSyncPacesTheOutputs)
{
    auto* filter = new CTestFilter;
    // Set before the instance is built around the filter, so that the choice of sync is already in
    // place when the instance looks for it.
    filter->useOwnSync = true;
    auto internals = MakeInternals(filter);
    CCounter updates;
    Orlo::Core::TCommand<CCounter> onUpdated(&updates, &CCounter::Hit);
    internals->SetOutputsUpdatedCommand(&onUpdated);
    ProcessSetup setup;
    setup.loadInitialState = false;
    internals->Prepare(50000.0, setup);
    EXPECT_EQ(&internals->GetOutputDataSyncInUse(), &filter->ownSync);
    // The refresh rate of the settings is passed on to the filter's sync, which did not get it
    // from the test.
    EXPECT_EQ(filter->ownSync.GetRefreshRate(), 50.0);

    // Neither sync is advanced by the blocks: the filter paces itself.
    filter->ownSync.SetSampleRate(50000.0);
    filter->ownSync.Reset();
    // 5000 samples would be five full periods of 1000, so a sync advanced by this block would
    // clearly be due.
    internals->BeginBlock();
    internals->PostBlock(5000);
    internals->EndBlock(5000);
    EXPECT_FALSE(filter->ownSync.IsDue());

    // Idle: virtual blocks ask the filter's sync.
    for (int tick = 0; tick < 31; ++tick)
        internals->OnWatchdogTimer();
    // The last of the 31 ticks already ran a virtual block, but the filter's sync had not moved,
    // so no update was sent.
    EXPECT_EQ(updates.count, 0);
    // Moved by hand through exactly one period, as the filter would do, so that the next virtual
    // block finds it due.
    filter->ownSync.Advance(1000);
    internals->OnWatchdogTimer();
    EXPECT_EQ(updates.count, 1);

    auto& rate = Testing::SharedTestEnvironment().GetSettings().GetDefaultSettings().GetOutputRefreshRate();
    // The change reaches the filter's sync at once, without another Prepare. The old rate is
    // restored below for the tests that share the settings.
    rate.SetValue(25.0);
    EXPECT_EQ(filter->ownSync.GetRefreshRate(), 25.0);
    rate.SetValue(50.0);
}

TEST(PluginInternals, OutputValuesReachTheOutputObjects)
{
    CPreparedInternals p;
    // Set on the filter alone; the output object gets the value when the captures are
    // synchronised.
    p.filter->SetOutput(0.25);
    EXPECT_TRUE(p.internals->SyncOutputCaptures(false));
    EXPECT_EQ(p.outputs.GetAt(0)->GetValue(), 0.25);
}

TEST(PluginInternals, ControlChangesMoveTheMappedParametersInOneGesture)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    auto& settings = internals.GetMIDIController().GetInputSettings();
    // CC 7 on any channel drives both filter inputs.
    for (int i : {1, 2}) {
        // Settings share the indices of the parameter objects, so 1 and 2 are the filter's two
        // inputs and the bypass stays unmapped. No channel is set, which leaves both open to the
        // event on channel 3.
        settings.GetAt(i)->SetMIDIEnabled(true);
        settings.GetAt(i)->SetNumber(7);
    }
    CCounter begins, ends;
    Orlo::Core::TCommand<CCounter> onBegin(&begins, &CCounter::Hit), onEnd(&ends, &CCounter::Hit);
    p.inputs.GetAt(1)->GetBeginCaptureEvent()->Connect(&onBegin);
    p.inputs.GetAt(1)->GetEndCaptureEvent()->Connect(&onEnd);

    CMIDICCMessageRecord last;
    internals.BeginBlock();
    EXPECT_TRUE(internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 3, 7, 127), last));
    // The same message again must extend the open gesture instead of starting another, which is
    // why begins stays at 1.
    EXPECT_TRUE(internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 3, 7, 127), last));
    EXPECT_EQ(last.channel, 3);
    EXPECT_EQ(last.controller, 7);
    EXPECT_EQ(last.value, 127);
    // The top controller value 127 maps to the top of each range: 1000 for the first input and 1.0
    // for the second.
    EXPECT_EQ(p.inputs.GetAt(1)->GetValue(), 1000.0);
    EXPECT_EQ(p.inputs.GetAt(2)->GetValue(), 1.0);
    EXPECT_EQ(begins.count, 1);
    // Unmapped controllers and other messages move nothing.
    EXPECT_TRUE(internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 3, 8, 0), last));
    // The result says whether the message was a control change, not whether it moved something:
    // controller 8 above gives true without a mapping, a note gives false.
    EXPECT_FALSE(internals.HandleMIDIEvent(MakeEvent(MIDI::kNoteOn, 3, 60, 100), last));
    EXPECT_EQ(p.inputs.GetAt(1)->GetValue(), 1000.0);

    // The gesture closes half a second plus one block after the last message.
    internals.PostBlock(25000);
    // The gesture length at this rate is 25000 samples. Reaching it exactly does not close the
    // gesture yet; the next block does.
    EXPECT_EQ(ends.count, 0);
    internals.PostBlock(64);
    EXPECT_EQ(ends.count, 1);
    EXPECT_FALSE(p.inputs.GetAt(1)->IsCaptured());
    internals.EndBlock(64);
}

TEST(PluginInternals, ControlChangesNeedConnectedParameters)
{
    auto internals = MakeInternals(new CTestFilter);
    CMIDICCMessageRecord last;
    // With no parameter objects there is nothing to move, so even a control change is reported as
    // not handled.
    EXPECT_FALSE(internals->HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 1, 7, 1), last));
}

TEST(PluginInternals, BankSelectAndProgramChangeMakeOnePendingChange)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    CRecordingTarget target;
    internals.SetProgramChangeTarget(&target);
    internals.GetProgramChangeChannel().SetValue(2);
    CMIDICCMessageRecord last;

    // Controller 0 carries the upper part of the bank and controller 32 the lower. Both are held
    // back until a program change arrives on the same channel.
    internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 2, 0, 1), last);
    internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 2, 32, 5), last);
    // Another channel is not the program change channel.
    internals.HandleMIDIEvent(MakeEvent(MIDI::kProgramChange, 4, 9), last);
    EXPECT_FALSE(internals.IsProgramChangePending());
    internals.HandleMIDIEvent(MakeEvent(MIDI::kProgramChange, 2, 3), last);
    EXPECT_TRUE(internals.IsProgramChangePending());
    // MSB × 128 + LSB.
    EXPECT_EQ(internals.GetPendingBank(), 133);
    // Bank and program can be read while the change is still pending; the target hears of them
    // when it is applied.
    EXPECT_EQ(internals.GetPendingProgram(), 3);
    internals.ApplyPendingProgramChanges();
    ASSERT_EQ(target.selected.size(), 1u);
    // The entries are bank, program and channel. Bank 133 comes from 1 × 128 + 5.
    EXPECT_EQ(target.selected[0], (std::array<int, 3>{133, 3, 2}));
    EXPECT_EQ(internals.GetLastProgram(2), 3);
    EXPECT_EQ(internals.GetLastBank(2), 133);
    EXPECT_FALSE(internals.IsProgramChangePending());

    // LSB alone gives the bank; without a bank select the bank stays.
    internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 2, 32, 4), last);
    // The upper part sent for the earlier change is used up: the bank is 4 and not 1 × 128 + 4 =
    // 132.
    internals.HandleMIDIEvent(MakeEvent(MIDI::kProgramChange, 2, 1), last);
    EXPECT_EQ(internals.GetPendingBank(), 4);
    // Replaces the program that was still waiting, so at most one change is pending for the
    // target.
    internals.HandleMIDIEvent(MakeEvent(MIDI::kProgramChange, 2, 2), last);
    EXPECT_EQ(internals.GetPendingBank(), 4);

    // A controller on the channel cancels the program change still pending.
    internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 2, 11, 0), last);
    // Applying afterwards must do nothing, so the list of selections keeps its single entry.
    EXPECT_FALSE(internals.IsProgramChangePending());
    internals.ApplyPendingProgramChanges();
    EXPECT_EQ(target.selected.size(), 1u);
    internals.SetProgramChangeTarget(nullptr);
}

TEST(PluginInternals, TriggersStepPresetsAndBanks)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    CRecordingTarget target;
    internals.SetProgramChangeTarget(&target);
    auto& controller = internals.GetMIDIController();
    // This trigger gets no channel and so reacts on channels 1 and 9 alike, while the bank trigger
    // below is tied to channel 5.
    controller.GetNextPresetTrigger().SetMIDIEnabled(true);
    controller.GetNextPresetTrigger().SetNumber(20);
    controller.GetPreviousBankTrigger().SetMIDIEnabled(true);
    controller.GetPreviousBankTrigger().SetNumber(21);
    controller.GetPreviousBankTrigger().SetChannel(5);
    CMIDICCMessageRecord last;
    internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 1, 20, 127), last);
    internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 9, 20, 127), last);
    internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 5, 21, 127), last);
    internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 6, 21, 127), last); // wrong channel
    // Steps are collected until they are applied: two next-preset messages give 2, and the one
    // previous-bank message on the right channel gives -1.
    internals.ApplyPendingProgramChanges();
    EXPECT_EQ(target.presetSteps, 2);
    EXPECT_EQ(target.bankSteps, -1);
    // Applying empties the collected steps, so a second call adds nothing.
    internals.ApplyPendingProgramChanges();
    EXPECT_EQ(target.presetSteps, 2);
    internals.SetProgramChangeTarget(nullptr);
}

TEST(PluginInternals, ProgramOutputGoesToEveryChannelOnChannelZero)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    internals.GetProgramChangeChannel().SetValue(0);
    internals.GetMIDIController().SetMidiOutForProgramChangeEnabled(true);
    internals.SetCurrentProgram(5);
    MIDI::CMIDIEvent event;
    std::vector<int> channels;
    // The first argument picks the message: 0 and 1 are the two bank parts, 2 is the program
    // change. repeat asks for a further event for the same change until the call returns false.
    for (int repeat = 0; internals.MakeProgramMIDIEvent(2, event, repeat); ++repeat) {
        EXPECT_EQ(MIDI::GetMessageType(event), MIDI::kProgramChange);
        EXPECT_EQ(MIDI::GetData1(event), 5);
        channels.push_back(MIDI::GetChannel(event));
    }
    // The events run through channels 1 to 16 in order, one for each repeat.
    EXPECT_EQ(channels.size(), 16u);
    EXPECT_EQ(channels.front(), 1);
    EXPECT_EQ(channels.back(), 16);
    // Sent once: every channel's memory holds it now.
    EXPECT_FALSE(internals.MakeProgramMIDIEvent(2, event, 0));
}

TEST(PluginInternals, ProgramOutputWaitsForNoPresetLoad)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    internals.GetProgramChangeChannel().SetValue(1);
    internals.GetMIDIController().SetMidiOutForProgramChangeEnabled(true);
    internals.SetCurrentProgram(3);
    MIDI::CMIDIEvent event;
    // Another thread loading a preset holds the presets lock: the audio thread does not wait.
    std::promise<void> locked;
    // The two promises fix the order: locked tells the test that the lock is held, done tells the
    // loader to let it go.
    std::promise<void> done;
    std::thread loader([&] {
        internals.GetPresetsLock().Lock();
        locked.set_value();
        done.get_future().wait();
        internals.GetPresetsLock().Unlock();
    });
    // Without this wait the call below could run before the loader holds the lock, and the test
    // would prove nothing.
    locked.get_future().wait();
    EXPECT_FALSE(internals.MakeProgramMIDIEvent(2, event, 0));
    done.set_value();
    // Joining makes sure the lock has been released before the next attempt.
    loader.join();
    // The program was not marked sent, so it goes out once the lock is free.
    ASSERT_TRUE(internals.MakeProgramMIDIEvent(2, event, 0));
    EXPECT_EQ(MIDI::GetData1(event), 3);
}

TEST(PluginInternals, BankOutputSendsMSBThenLSBThenTheProgram)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    CRecordingTarget target;
    internals.SetProgramChangeTarget(&target);
    internals.GetProgramChangeChannel().SetValue(1);
    auto& controller = internals.GetMIDIController();
    controller.SetMidiOutForProgramChangeEnabled(true);
    controller.SetMidiOutForBankSelectEnabled(true);
    // Each entry is the first program of its bank, so program 31 lies in the bank that starts at
    // 30, at position 31 - 30 = 1.
    internals.SetBankTable({0, 10, 20, 30});
    // Bank 3 selected from another channel; current program 31 is program 1 of bank 3.
    CMIDICCMessageRecord last;
    // Opened to all channels for a moment, so that the messages on channel 7 select the bank.
    internals.GetProgramChangeChannel().SetValue(0);
    internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 7, 32, 3), last);
    internals.HandleMIDIEvent(MakeEvent(MIDI::kProgramChange, 7, 1), last);
    // A change still pending would hold back the output, so it is applied before the events are
    // asked for.
    internals.ApplyPendingProgramChanges();
    // The output goes to channel 1, which has received nothing, so the bank and the program are
    // both still due there.
    internals.GetProgramChangeChannel().SetValue(1);
    internals.SetCurrentProgram(31);

    MIDI::CMIDIEvent event;
    // Bank 3 splits into 3 / 128 = 0 for this first message and 3 % 128 = 3 for the second.
    ASSERT_TRUE(internals.MakeProgramMIDIEvent(0, event, 0));
    EXPECT_EQ(MIDI::GetMessageType(event), MIDI::kControlChange);
    EXPECT_EQ(MIDI::GetData1(event), 0);
    EXPECT_EQ(MIDI::GetSecondDataByte(event), 0);
    ASSERT_TRUE(internals.MakeProgramMIDIEvent(1, event, 0));
    EXPECT_EQ(MIDI::GetData1(event), 32);
    EXPECT_EQ(MIDI::GetSecondDataByte(event), 3);
    ASSERT_TRUE(internals.MakeProgramMIDIEvent(2, event, 0));
    EXPECT_EQ(MIDI::GetMessageType(event), MIDI::kProgramChange);
    // The position within the bank is sent, not the overall number 31.
    EXPECT_EQ(MIDI::GetData1(event), 1);
    EXPECT_EQ(MIDI::GetChannel(event), 1);
    // Bank and program are remembered once sent, so asking again gives nothing until one of them
    // changes.
    EXPECT_FALSE(internals.MakeProgramMIDIEvent(1, event, 0));
    EXPECT_FALSE(internals.MakeProgramMIDIEvent(2, event, 0));
    internals.SetProgramChangeTarget(nullptr);
}

TEST(PluginInternals, ProgramOutputWaitsForThePendingChange)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    internals.GetProgramChangeChannel().SetValue(1);
    internals.GetMIDIController().SetMidiOutForProgramChangeEnabled(true);
    internals.SetCurrentProgram(2);
    CMIDICCMessageRecord last;
    // The received program equals the current one, so what holds back the output next is the
    // pending change and not a different number.
    internals.HandleMIDIEvent(MakeEvent(MIDI::kProgramChange, 1, 2), last);
    MIDI::CMIDIEvent event;
    EXPECT_FALSE(internals.MakeProgramMIDIEvent(2, event, 0));
    // No target is set in this test; applying still clears the pending change.
    internals.ApplyPendingProgramChanges();
    // The program came in on channel 1: it is not sent back there.
    EXPECT_FALSE(internals.MakeProgramMIDIEvent(2, event, 0));
    internals.GetProgramChangeChannel().SetValue(-1);
    // Program 4 is new and was not received on any channel. It stays unsent because channel -1
    // turns the program output off.
    internals.SetCurrentProgram(4);
    EXPECT_FALSE(internals.MakeProgramMIDIEvent(2, event, 0));
}

TEST(PluginInternals, ParameterOutputSendsChangedValuesOnly)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    auto& controller = internals.GetMIDIController();
    controller.SetMidiOutForInputParamsEnabled(true);
    IMIDICCSetting& setting = *controller.GetInputSettings().GetAt(2);
    setting.SetMIDIEnabled(true);
    setting.SetNumber(9);
    setting.SetChannel(0);
    // Changed through the parameter object and not by MIDI, so no channel has the value yet.
    p.inputs.GetAt(2)->SetValue(0.5);

    // Channel 0: one event per channel whose memory differs.
    MIDI::CMIDIEvent event;
    int sent = 0;
    for (int repeat = 0; internals.MakeInputParamMIDIEvent(2, event, repeat); ++repeat) {
        EXPECT_EQ(MIDI::GetData1(event), 9);
        // 0.5 of a range from 0 to 1 is 63.5 of 127, which is rounded up to 64.
        EXPECT_EQ(MIDI::GetSecondDataByte(event), 64);
        ++sent;
    }
    EXPECT_EQ(sent, 16);
    // The round above left 64 in the memory of all 16 channels, so there is nothing to send.
    EXPECT_FALSE(internals.MakeInputParamMIDIEvent(2, event, 0));

    // A value received on a channel is not sent back there.
    CMIDICCMessageRecord last;
    // Moves the parameter to its top value and records 127 for channel 4, the channel it came
    // from. The other 15 channels still hold 64 and need the new value.
    internals.HandleMIDIEvent(MakeEvent(MIDI::kControlChange, 4, 9, 127), last);
    std::vector<int> channels;
    for (int repeat = 0; internals.MakeInputParamMIDIEvent(2, event, repeat); ++repeat)
        channels.push_back(MIDI::GetChannel(event));
    EXPECT_EQ(channels.size(), 15u);
    EXPECT_EQ(std::count(channels.begin(), channels.end(), 4), 0);

    // Outputs: sent when the CC value changes.
    IMIDICCSetting& out = *controller.GetOutputSettings().GetAt(0);
    out.SetMIDIEnabled(true);
    // With a fixed channel one event is enough, so the output call takes no repeat argument.
    out.SetChannel(3);
    out.SetNumber(70);
    p.filter->SetOutput(1.0);
    ASSERT_TRUE(internals.MakeOutputParamMIDIEvent(0, event));
    EXPECT_EQ(MIDI::GetChannel(event), 3);
    EXPECT_EQ(MIDI::GetSecondDataByte(event), 127);
    EXPECT_FALSE(internals.MakeOutputParamMIDIEvent(0, event));
    // The controller value falls from 127 to 0, which makes the output due again; the repeated
    // call above found it unchanged.
    p.filter->SetOutput(0.0);
    EXPECT_TRUE(internals.MakeOutputParamMIDIEvent(0, event));
}

TEST(PluginInternals, BufferedMIDIReachesTheBlockItFallsIn)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    internals.BeginBlock();
    // This event carries no time of its own and falls into the first block.
    internals.GetBufferedMIDIInput().ProcessEvent(MakeEvent(MIDI::kNoteOn, 1, 60, 1));
    MIDI::CMIDIEvent late = MakeEvent(MIDI::kNoteOn, 1, 61, 1);
    // Position 100 lies past the end of a block of 64 samples, so the event has to wait for the
    // next block.
    late.SetTime(100.0);
    internals.GetBufferedMIDIInput().ProcessEvent(late);
    MIDI::CMIDIEvents events(64);
    // Emptied before each pull, so that the count below covers the events of that pull alone.
    events.SetCount(0);
    EXPECT_TRUE(internals.PullBufferedMIDI(events, 64));
    ASSERT_EQ(events.GetCount(), 1);
    EXPECT_EQ(MIDI::GetData1(events[0]), 60);
    internals.EndBlock(64);
    internals.BeginBlock();
    events.SetCount(0);
    EXPECT_TRUE(internals.PullBufferedMIDI(events, 64));
    ASSERT_EQ(events.GetCount(), 1);
    // Times are relative to the block they arrive in: 100 - 64 = 36.
    EXPECT_EQ(events[0].GetTime(), 36.0);
    // The event was taken out by the first pull and must not be delivered twice in one block.
    EXPECT_FALSE(internals.PullBufferedMIDI(events, 64));
    internals.EndBlock(64);
}

TEST(PluginInternals, BlockFramingAllocatesNothing)
{
    CPreparedInternals p;
    auto& internals = *p.internals;
    auto& controller = internals.GetMIDIController();
    controller.GetInputSettings().GetAt(1)->SetMIDIEnabled(true);
    controller.GetInputSettings().GetAt(1)->SetNumber(7);
    controller.SetMidiOutForInputParamsEnabled(true);
    controller.GetOutputSettings().GetAt(0)->SetMIDIEnabled(true);
    internals.GetProgramChangeChannel().SetValue(1);
    const MIDI::CMIDIEvent cc = MakeEvent(MIDI::kControlChange, 1, 7, 100);
    const MIDI::CMIDIEvent program = MakeEvent(MIDI::kProgramChange, 1, 4);
    MIDI::CMIDIEvents pulled(64);
    MIDI::CMIDIEvent out;
    for (int block = 0; block < 4; ++block) {
        // A new value in each round after the first, so that the measured part includes the path
        // that hands changes to the filter.
        p.inputs.GetAt(2)->SetValue(0.1 * block);
        internals.BeginBlock();
        // Queued before the guard exists: filling the input is not part of what is measured.
        internals.GetBufferedMIDIInput().ProcessEvent(cc);
        pulled.SetCount(0);
        // Counts from here to the check at the end of the round, which takes in EndBlock but
        // neither BeginBlock nor the preparation above.
        Orlo::Test::CAllocationGuard guard;
        internals.PullBufferedMIDI(pulled, 256);
        CMIDICCMessageRecord last;
        internals.HandleMIDIEvent(cc, last);
        internals.HandleMIDIEvent(program, last);
        if (internals.TakePendingChanges(256, nullptr))
            internals.FinishBlockChanges();
        internals.PostBlock(256);
        internals.FilterIdleAfterBlock();
        // The empty body is intended: the calls in the loop header fetch the events until none is
        // left.
        for (int repeat = 0; internals.MakeInputParamMIDIEvent(1, out, repeat); ++repeat) {
        }
        internals.MakeOutputParamMIDIEvent(0, out);
        internals.EndBlock(256);
        // The message with its strings is built only if the check fails, after the guard has been
        // asked, so it cannot disturb the result.
        EXPECT_TRUE(guard.IsClean()) << "block " << block << ": " << guard.GetAllocations() << " allocations";
    }
}

TEST(PluginInternals, CpuMeterFollowsTheMeasuredLoad)
{
    CAudioPluginOptions options;
    options.cpuTimingEnabled = 1;
    CPreparedInternals p(options);
    auto& internals = *p.internals;
    Orlo::Audio::Plugin::Testing::CFrozenCounter counter;
    // Time stands still unless the test moves it, so the measured load does not depend on the
    // speed of the machine.
    internals.SetPerformanceCounter(&counter);
    // The meter runs while someone is watching; without this call the load would stay where it is.
    internals.SetConnected(true);
    // 512 samples at 50 kHz last 10.24 ms; each block takes 5.12 ms: half the time.
    for (int block = 0; block < 400; ++block) {
        // The counter moves between BeginBlock and EndBlock, so the whole 5.12 ms count as
        // processing time.
        internals.BeginBlock();
        counter.AdvanceMicroseconds(5120);
        internals.EndBlock(512);
    }
    // The smoothed load starts at 0 and nears 0.5 block by block; 400 blocks bring it within the
    // tolerance.
    EXPECT_NEAR(internals.GetCpuLoad(), 0.5, 1e-3);
    EXPECT_NEAR(internals.GetMaxCpuLoad(), 0.5, 1e-3);
}

TEST(PluginInternals, CpuMeterSmoothsTheLoadAndHoldsItsPeak)
{
    CAudioPluginOptions options;
    options.cpuTimingEnabled = 1;
    CPreparedInternals p(options);
    auto& internals = *p.internals;
    ProcessSetup setup;
    setup.loadInitialState = false;
    setup.maxBlockSize = 512;
    // Prepared again at another rate, because smoothing and hold time follow from the number of
    // blocks per second: 44100 / 512 = 86.13.
    internals.Prepare(44100.0, setup);
    Orlo::Audio::Plugin::Testing::CFrozenCounter counter;
    internals.SetPerformanceCounter(&counter);
    internals.SetConnected(true);
    // 512 samples at 44.1 kHz: 86.13 blocks a second, so a smoothing factor of about 0.9823 and
    // a peak held for 172 blocks. A block of 5805 microseconds takes half the block time, one of
    // 23220 twice it.
    auto block = [&](int64_t microseconds) {
        // One block whose processing takes the given time. Its own length is 512 / 44100 s, or
        // about 11610 microseconds.
        internals.BeginBlock();
        counter.AdvanceMicroseconds(microseconds);
        internals.EndBlock(512);
    };
    block(5805);
    // From 0 the smoothed load moves by the share 1 - 0.9823 of the way to 0.5, which is about
    // 0.0089 after one block.
    EXPECT_NEAR(internals.GetCpuLoad(), 0.5 * (1.0 - 0.9823), 1e-4);
    block(23220);
    // The peak takes the load of the single block, 23220 / 11610 = 2, without smoothing.
    EXPECT_NEAR(internals.GetMaxCpuLoad(), 2.0, 1e-3);
    // The hold lasts about two seconds: 172 blocks at 86.13 blocks per second.
    for (int held = 0; held < 172; ++held) {
        block(5805);
        ASSERT_NEAR(internals.GetMaxCpuLoad(), 2.0, 1e-3) << held;
    }
    block(5805);
    // One block after the hold the peak drops straight to the load of the current block and does
    // not fade.
    EXPECT_NEAR(internals.GetMaxCpuLoad(), 0.5, 1e-3);

    // Nobody watching: the meter stands still.
    internals.SetConnected(false);
    const double load = internals.GetCpuLoad();
    // A block with twice the available time would visibly raise the load if the meter were still
    // running.
    block(23220);
    EXPECT_EQ(internals.GetCpuLoad(), load);
}
