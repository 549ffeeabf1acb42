#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "audio/midi/midi_messages.h"
#include "audio/plugin/plugin_internals.h"
#include "tests/audio/plugin/plugin_test_support.h"

using namespace Orlo::Audio;
using namespace Orlo::Audio::Plugin;
using Orlo::Audio::Plugin::Testing::CParamObjects;
using Orlo::Audio::Plugin::Testing::CTestFilter;
using Orlo::Audio::Plugin::Testing::MakeInternals;

namespace {

void RunBlocks(CAudioPluginInternalsBase& internals, int count)
{
    for (int block = 0; block < count; ++block) {
        internals.BeginBlock();
        if (internals.TakePendingChanges(64, nullptr))
            internals.FinishBlockChanges();
        internals.PostBlock(64);
        internals.FilterIdleAfterBlock();
        internals.EndBlock(64);
    }
}

} // namespace

// Blocks on the audio thread, watchdog ticks with their virtual blocks on the timer thread, a
// host preparing again and an editor changing values all meet on one instance.
TEST(PluginInternalsThreads, WatchdogBlocksAndPrepareDoNotRace)
{
    auto internals = MakeInternals(new CTestFilter);
    CParamObjects inputs(internals->GetInputParamsInfo());
    CParamObjects outputs(internals->GetOutputParamsInfo());
    internals->ConnectParamObjects(&inputs, &outputs);
    Orlo::Core::TFunctorCommand updated([] {});
    internals->SetOutputsUpdatedCommand(&updated);
    ProcessSetup setup;
    setup.loadInitialState = false;
    setup.maxBlockSize = 64;
    internals->Prepare(48000.0, setup);

    std::latch start(4);
    std::thread audio([&] {
        start.arrive_and_wait();
        RunBlocks(*internals, 200);
    });
    std::thread watchdog([&] {
        start.arrive_and_wait();
        // Enough ticks for the host to look idle once the audio thread has finished.
        for (int tick = 0; tick < 400; ++tick)
            internals->OnWatchdogTimer();
    });
    std::thread editor([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 200; ++i)
            inputs.GetAt(1 + i % 2)->SetValue(0.001 * i);
    });
    start.arrive_and_wait();
    for (int i = 0; i < 20; ++i)
        internals->Prepare(i % 2 ? 48000.0 : 44100.0, setup);
    audio.join();
    watchdog.join();
    editor.join();

    // Idle now: the watchdog takes over and hands the last values to the filter.
    for (int tick = 0; tick < 31; ++tick)
        internals->OnWatchdogTimer();
    EXPECT_FALSE(internals->IsProcessingActive());
    EXPECT_TRUE(internals->IsPrepared());
    internals->ConnectParamObjects(nullptr, nullptr);
}

// A program change received on the audio thread is applied by the job on another thread.
TEST(PluginInternalsThreads, ProgramChangesCrossToTheJobThread)
{
    auto internals = MakeInternals(new CTestFilter);
    CParamObjects inputs(internals->GetInputParamsInfo());
    internals->ConnectParamObjects(&inputs, nullptr);
    internals->GetProgramChangeChannel().SetValue(0);

    struct CTarget final : IProgramChangeTarget
    {
        void SelectProgram(int, int program, int) override { last.store(program); }
        void StepBank(int) override {}
        void StepPreset(int steps) override { presetSteps.fetch_add(steps); }
        std::atomic<int> last{-1};
        std::atomic<int> presetSteps{0};
    } target;
    internals->SetProgramChangeTarget(&target);
    internals->GetMIDIController().GetNextPresetTrigger().SetMIDIEnabled(true);
    internals->GetMIDIController().GetNextPresetTrigger().SetNumber(20);

    std::latch start(2);
    std::thread audio([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 100; ++i) {
            MIDI::CMIDIEvent event;
            MIDI::SetMessageType(event, i % 2 ? MIDI::kProgramChange : MIDI::kControlChange);
            MIDI::SetChannel(event, 1);
            MIDI::SetData1(event, i % 2 ? i : 20);
            CMIDICCMessageRecord last;
            internals->BeginBlock();
            internals->HandleMIDIEvent(event, last);
            internals->EndBlock(64);
        }
    });
    start.arrive_and_wait();
    for (int i = 0; i < 100; ++i)
        internals->ApplyPendingProgramChanges();
    audio.join();
    internals->ApplyPendingProgramChanges();
    EXPECT_EQ(target.last.load(), 99);
    EXPECT_EQ(target.presetSteps.load(), 50);
    internals->SetProgramChangeTarget(nullptr);
    internals->ConnectParamObjects(nullptr, nullptr);
}

// With the option set, the timer thread only queues the program change; the main thread loads it.
TEST(PluginInternalsThreads, ProgramChangesCanRunOnTheMainThread)
{
    CAudioPluginOptions options;
    options.programChangesOnMainThread = 1;
    auto internals = MakeInternals(new CTestFilter, "VST3", options);
    internals->GetProgramChangeChannel().SetValue(0);
    struct CTarget final : IProgramChangeTarget
    {
        void SelectProgram(int, int program, int) override
        {
            last = program;
            thread = std::this_thread::get_id();
        }
        void StepBank(int) override {}
        void StepPreset(int) override {}
        int last = -1;
        std::thread::id thread;
    } target;
    internals->SetProgramChangeTarget(&target);

    MIDI::CMIDIEvent event;
    MIDI::SetMessageType(event, MIDI::kProgramChange);
    MIDI::SetChannel(event, 1);
    MIDI::SetData1(event, 6);
    CMIDICCMessageRecord last;
    internals->HandleMIDIEvent(event, last);
    std::thread timer([&] { internals->OnProgramChangeTimer(); });
    timer.join();
    EXPECT_EQ(target.last, -1);
    // The instance was built on this thread, whose invoker runs the queued job.
    EXPECT_GE(internals->GetMainThreadInvoker()->Pump(), 1);
    EXPECT_EQ(target.last, 6);
    EXPECT_EQ(target.thread, std::this_thread::get_id());
    internals->SetProgramChangeTarget(nullptr);
}
