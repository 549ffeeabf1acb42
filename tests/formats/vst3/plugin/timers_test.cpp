// The shared message-loop thread's timers of one instance, run on a clock the test moves: an idle
// instance wakes the thread only for the watchdog and the program job, and the component's 20 ms
// tick runs while the host processes or an edit waits.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "audio/plugin/plugin_internals.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "tests/formats/vst3/plugin/wah_instance.h"

namespace {

using namespace Orlo;
using OrloExt::VST3Plugin::CVST3ParamAdapter;
using OrloExt::VST3Plugin::Testing::CWahInstance;
using OrloExt::VST3Plugin::Testing::UseSharedLoopCounter;
using Kind = VST3::CRecordingComponentHandler::CallKind;
using CManualCounter = Audio::Plugin::Testing::CFrozenCounter;

// ms of the shared thread's time in 10 ms steps; every timer due in a step has run before the
// next, so that counts read afterwards are final.
void RunFor(CManualCounter& counter, int ms)
{
    System::CMessageLoopThread* loop = Audio::Plugin::CAudioPluginInternalsBase::PeekSharedLoop();
    ASSERT_NE(loop, nullptr);
    for (int t = 0; t < ms; t += 10) {
        counter.AdvanceMicroseconds(10000);
        ASSERT_TRUE(loop->RunDueTimers());
    }
}

TEST(WahTimers, AnIdleInstanceWakesTheSharedThreadForTheWatchdogAndTheProgramJobAndEditsStillGoOut)
{
    // The clock is the shared thread's: no other instance may hold it.
    ASSERT_EQ(Audio::Plugin::CAudioPluginInternalsBase::PeekSharedLoop(), nullptr);
    static CManualCounter counter; // outlives a failed assertion's early return
    UseSharedLoopCounter(&counter);
    {
        CWahInstance wah;
        auto& plug = wah.Plug();
        wah.Prepare();

        // While the host processes the tick runs: 50 + 20 + 20 runs a second. Counted after a warm-up,
        // so that the instance's start on a busy machine does not enter the count.
        for (int i = 0; i < 25; ++i) {
            wah.Process(64);
            RunFor(counter, 10);
        }
        int64_t runs = plug.GetTimerRunCount();
        for (int i = 0; i < 25; ++i) {
            wah.Process(64);
            RunFor(counter, 10);
        }
        EXPECT_TRUE(plug.IsThreadUpdateRunning());
        // (A run the loop takes a step late moves the timer's later runs by a step.)
        const int64_t busyRuns = plug.GetTimerRunCount() - runs;
        EXPECT_GE(busyRuns, 20);
        EXPECT_LE(busyRuns, 23);

        // The host stops calling process: the tick stops after a tenth of a second, and a second
        // of idle time is 20 runs of the watchdog and 20 of the program job.
        RunFor(counter, 2000);
        EXPECT_FALSE(plug.IsThreadUpdateRunning());
        runs = plug.GetTimerRunCount();
        RunFor(counter, 1000);
        const int64_t idleRuns = plug.GetTimerRunCount() - runs;
        EXPECT_GE(idleRuns, 36);
        EXPECT_LE(idleRuns, 40);
        RecordProperty("idle_wakeups_per_second", int(idleRuns));

        // An edit from another thread starts the tick at the next watchdog tick and reaches the
        // host on its main thread.
        CVST3ParamAdapter& position =
            *plug.GetController().GetInputAdapters().GetAdapter(int(wah.FindParameter("Position")));
        wah.Handler().Clear();
        const double value = position.GetValue() == 60.0 ? 30.0 : 60.0;
        std::thread([&] { position.SetValue(value); }).join();
        RunFor(counter, 80);
        EXPECT_TRUE(plug.IsThreadUpdateRunning());
        plug.PumpMainThread();
        const auto calls = wah.Handler().GetCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, Kind::PerformEdit);
        EXPECT_EQ(calls[0].value, value / 100);
    }
    UseSharedLoopCounter(nullptr);
}

} // namespace
