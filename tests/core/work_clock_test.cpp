#include "core/work_clock.h"

#include <gtest/gtest.h>

#include "core/command.h"
#include "core/event_provider.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <time.h>

namespace Orlo::Core {
namespace {

int64_t ThreadNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Steps until the check says stop, at most max.
uint64_t SpinUntilStopped(const char* what, uint64_t max)
{
    uint64_t steps = 0;
    volatile uint64_t sink = 0;
    while (steps < max && WorkCheck(what)) {
        for (int i = 0; i < 100; ++i)
            sink = sink + uint64_t(i);
        ++steps;
    }
    return steps;
}

// A turn whose work made no check (one long native call) is compared with its limit as it ends:
// the skin stops after the fact and its owner is told; a turn within its limit stops nothing, and
// neither does the plug-in's own work inside a turn.
TEST(WorkClock, ATurnThatRanOverWithoutACheckStopsItsClockAsItEnds)
{
    const auto spin = [](int64_t ns) {
        const int64_t until = ThreadNs() + ns;
        volatile uint64_t sink = 0;
        while (ThreadNs() < until)
            sink = sink + 1;
    };
    CWorkClock clock;
    clock.SetLimitFactor(0.1); // 25 ms a turn
    int told = 0;
    std::string what;
    clock.SetStopHandler([&](const std::string& overrun) {
        ++told;
        what = overrun;
    });
    {
        const CWorkTurn turn(&clock);
        spin(5'000'000);
    }
    EXPECT_FALSE(clock.IsStopped()) << "within its limit";
    {
        const CWorkTurn turn(&clock);
        const CPluginWork own;
        spin(40'000'000);
    }
    EXPECT_FALSE(clock.IsStopped()) << "the plug-in's own work is not the turn's";
    {
        const CWorkTurn turn(&clock);
        spin(40'000'000);
        EXPECT_FALSE(clock.IsStopped()) << "no check on the way";
    }
    EXPECT_TRUE(clock.IsStopped());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(what, "work between two checks of the clock");
}

TEST(WorkClock, ATurnPastItsLimitStopsTheLoopAndTheClockAndTellsItsOwnerOnce)
{
    CWorkClock clock;
    clock.SetLimitFactor(0.1); // 25 ms a turn
    int told = 0;
    std::string what;
    clock.SetStopHandler([&](const std::string& overrun) {
        ++told;
        what = overrun;
    });
    const int64_t start = ThreadNs();
    {
        CWorkTurn turn(&clock);
        {
            CWorkTurn inner(&clock); // joins
            SpinUntilStopped("a formula", uint64_t(1) << 40);
        }
        EXPECT_EQ(told, 0); // only when the outermost turn ends
        EXPECT_FALSE(WorkCheck("after"));
    }
    const int64_t spent = ThreadNs() - start;
    EXPECT_GE(spent, 25'000'000);
    EXPECT_LT(spent, 1'000'000'000);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(what, "a formula");
    EXPECT_TRUE(clock.IsStopped());
    // A later turn of a stopped clock stops at its first check, and tells nobody again.
    {
        CWorkTurn turn(&clock);
        EXPECT_FALSE(WorkCheck("later"));
    }
    EXPECT_EQ(told, 1);
}

TEST(WorkClock, ChecksOutsideATurnOrInAnotherClocksTurnCountNothingOfIt)
{
    EXPECT_TRUE(WorkCheck("no turn"));
    CWorkClock stopped;
    stopped.Stop("earlier");
    CWorkClock running;
    {
        CWorkTurn outer(&stopped);
        EXPECT_FALSE(WorkCheck("x", 1000));
        {
            CWorkTurn inner(&running);
            EXPECT_TRUE(WorkCheck("y", 1000));
            EXPECT_EQ(CWorkTurn::Current(), &running);
            CWorkTurn none(nullptr);
            EXPECT_TRUE(WorkCheck("z", 1000));
        }
        EXPECT_EQ(CWorkTurn::Current(), &stopped);
    }
    EXPECT_EQ(CWorkTurn::Current(), nullptr);
    EXPECT_FALSE(running.IsStopped());
    EXPECT_EQ(stopped.GetOverrun(), "earlier");
}

// What a turn has left bounds a long step that checks nothing itself (a script's run); reading
// the clock at once after it stops the clock when the turn ran over. A turn that keeps its clock
// keeps it alive past its owner.
TEST(WorkClock, AStepWithoutChecksGetsWhatTheTurnHasLeftAndIsCountedAtOnce)
{
    EXPECT_EQ(WorkTurnLeftNs(), INT64_MAX);
    EXPECT_TRUE(WorkCheckNow("no turn"));
    auto clock = std::make_shared<CWorkClock>();
    clock->SetLimitFactor(0.1); // 25 ms a turn
    std::weak_ptr<CWorkClock> kept = clock;
    {
        CWorkTurn turn(std::move(clock));
        const int64_t left = WorkTurnLeftNs();
        EXPECT_GT(left, 0);
        EXPECT_LE(left, 25'000'000);
        const int64_t start = ThreadNs();
        volatile uint64_t sink = 0;
        while (ThreadNs() - start < 30'000'000)
            sink = sink + 1;
        EXPECT_FALSE(kept.expired());
        EXPECT_FALSE(kept.lock()->IsStopped()) << "no check ran";
        EXPECT_FALSE(WorkCheckNow("a script"));
        EXPECT_EQ(WorkTurnLeftNs(), 0);
    }
    EXPECT_TRUE(kept.expired());
}

// A message handled inside a turn of the same clock (a dialog's loop run by a click) counts on its
// own, and the turn around it does not count that time.
TEST(WorkClock, ANestedMessageCountsOnItsOwnAndNotInTheTurnAroundIt)
{
    CWorkClock clock;
    clock.SetLimitFactor(0.1); // 25 ms a turn
    const auto spin = [](int64_t ns) {
        const int64_t start = ThreadNs();
        volatile uint64_t sink = 0;
        while (ThreadNs() - start < ns)
            sink = sink + 1;
    };
    {
        CWorkTurn click(&clock, CWorkClock::EKind::kMessage);
        for (int i = 0; i < 3; ++i) {
            CWorkTurn paint(&clock, CWorkClock::EKind::kMessage);
            spin(15'000'000);
            EXPECT_TRUE(WorkCheckNow("a paint in the dialog"));
        }
        EXPECT_TRUE(WorkCheckNow("the click"));
        EXPECT_GT(WorkTurnLeftNs(), 10'000'000);
    }
    EXPECT_FALSE(clock.IsStopped());
}

TEST(WorkClock, ALoadGetsTheLongerLimit)
{
    CWorkClock clock;
    EXPECT_EQ(clock.GetLimitNs(CWorkClock::EKind::kLoad) / clock.GetLimitNs(CWorkClock::EKind::kTurn), 8);
}


TEST(WorkClock, AGesturesListenersRunWholeInATurnThatRanOver)
{
    CWorkClock clock;
    clock.Stop("earlier");
    CWorkTurn turn(&clock);
    EXPECT_FALSE(WorkCheck("a fan-out", 1000));
    struct SEvent
    {
        int told = 0;
        void Notify() { told += WorkCheck("an end edit's listener", 1000) ? 1 : 0; }
    } end;
    NotifyWhole(end);
    EXPECT_EQ(end.told, 1);
    EXPECT_FALSE(WorkCheck("after", 1000));
}

// Joins a thread that keeps its processor busy for ns, this thread waiting in wait's scope,
// which is charged at most atMostNs.
void WaitOnBusyThread(int64_t ns, CWorkWait::ECharge charge = CWorkWait::kCharged, int64_t atMostNs = INT64_MAX)
{
    std::thread busy([ns] {
        const int64_t start = ThreadNs();
        volatile uint64_t sink = 0;
        while (ThreadNs() - start < ns)
            sink = sink + 1;
    });
    CWorkWait wait(charge);
    busy.join();
    wait.ChargeAtMost(atMostNs);
}

// Work handed to another thread counts as the waiting turn's own: the check after a long wait
// stops the clock, a short one leaves the turn going; an uncharged wait, or one outside a turn,
// counts nothing, and a wait mostly for the other thread to get free counts only the work's run.
TEST(WorkClock, ATurnsWaitOnAnotherThreadCountsAsItsOwnTime)
{
    struct SCase
    {
        const char* name;
        int64_t busyNs;
        CWorkWait::ECharge charge;
        int64_t atMostNs;
        bool stopped;
    };
    const SCase cases[] = {
        {"ten times the limit", 250'000'000, CWorkWait::kCharged, INT64_MAX, true},
        {"a fifth of the limit", 5'000'000, CWorkWait::kCharged, INT64_MAX, false},
        {"uncharged", 250'000'000, CWorkWait::kUncharged, INT64_MAX, false},
        {"the work a fifth of the limit", 250'000'000, CWorkWait::kCharged, 5'000'000, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CWorkClock clock;
        clock.SetLimitFactor(0.1); // 25 ms a turn
        int told = 0;
        clock.SetStopHandler([&](const std::string&) { ++told; });
        {
            CWorkTurn turn(&clock);
            WaitOnBusyThread(c.busyNs, c.charge, c.atMostNs);
            EXPECT_EQ(WorkCheckNow("a synchronous call"), !c.stopped);
            EXPECT_EQ(WorkTurnLeftNs() > 0, !c.stopped);
        }
        EXPECT_EQ(clock.IsStopped(), c.stopped);
        EXPECT_EQ(told, c.stopped ? 1 : 0);
        EXPECT_EQ(clock.GetOverrun(), c.stopped ? "a synchronous call" : "");
    }
    WaitOnBusyThread(50'000'000);
    EXPECT_EQ(WorkTurnLeftNs(), INT64_MAX);
}

// What the thread does itself while it waits (the calls it serves) is on its processor time
// already: it is counted once, and a wait inside a wait is counted by the outer one only.
TEST(WorkClock, AWaitDoesNotCountTheThreadsOwnWorkTwice)
{
    CWorkClock clock;
    clock.SetLimitFactor(1.0); // 250 ms a turn
    CWorkTurn turn(&clock);
    const auto wallStart = std::chrono::steady_clock::now();
    {
        const CWorkWait wait;
        const CWorkWait inner;
        const int64_t start = ThreadNs();
        volatile uint64_t sink = 0;
        while (ThreadNs() - start < 100'000'000)
            sink = sink + 1;
    }
    // The turn used at most the wall time that passed (a loaded machine that took the thread off
    // its core counts as a wait); counted twice, 100 ms more.
    const int64_t wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - wallStart).count();
    EXPECT_GE(WorkTurnLeftNs(), clock.GetLimitNs(CWorkClock::EKind::kTurn) - wallNs - 20'000'000);
}

void Spin(int64_t ns)
{
    const int64_t start = ThreadNs();
    volatile uint64_t sink = 0;
    while (ThreadNs() - start < ns)
        sink = sink + 1;
}

// The plug-in's work inside a skin's turn (a preset load, a dialog): never cut, also when the
// skin's clock stopped, and not charged to the turn it interrupts, however long it runs; a skin's
// turn opened inside counts on its own.
TEST(WorkClock, ThePluginsWorkIsNeitherCutNorChargedToTheSkinsTurnAroundIt)
{
    CWorkClock clock;
    clock.SetLimitFactor(0.1); // 25 ms a turn
    {
        CWorkTurn click(&clock, CWorkClock::EKind::kMessage);
        const int64_t left = WorkTurnLeftNs();
        {
            const CPluginWork own;
            EXPECT_EQ(CWorkTurn::Current(), nullptr);
            EXPECT_FALSE(CPluginWork::InSkinTurn());
            Spin(40'000'000);
            EXPECT_TRUE(WorkCheckNow("a preset load"));
            {
                CWorkTurn skins(&clock);
                EXPECT_GT(WorkTurnLeftNs(), 20'000'000) << "a turn of its own";
            }
        }
        EXPECT_EQ(CWorkTurn::Current(), &clock);
        EXPECT_TRUE(WorkCheckNow("the click"));
        EXPECT_GT(WorkTurnLeftNs(), left - 10'000'000) << "nothing of the plug-in's work charged";
    }
    EXPECT_FALSE(clock.IsStopped());

    clock.Stop("earlier");
    CWorkTurn posted(&clock);
    EXPECT_FALSE(WorkCheck("the skin's", 1000));
    const CPluginWork own;
    EXPECT_TRUE(WorkCheck("a preset load after the stop", 1000));
    EXPECT_TRUE(WorkCheckNow("a preset load after the stop"));
}

// In a skin's turn that ran over a walk leaves out the skin's listeners (those added in its turns)
// and runs the plug-in's (added outside), as the plug-in's work: the internals hear every value
// written, and a walk inside them is whole.
TEST(WorkClock, AWalkInATurnThatRanOverRunsThePluginsListenersWhole)
{
    CWorkClock clock;
    CEventProvider written;
    CEventProvider inner;
    int pluginRuns = 0, skinRuns = 0, innerRuns = 0;
    auto plugin = MakeCommand([&] {
        ++pluginRuns;
        EXPECT_TRUE(WorkCheckNow("the internals' listener"));
        inner.Notify();
    });
    auto innerListener = MakeCommand([&] { ++innerRuns; });
    auto skin = MakeCommand([&] { ++skinRuns; });
    written.Connect(plugin.get());
    {
        CWorkTurn load(&clock, CWorkClock::EKind::kLoad);
        written.Connect(skin.get());
        inner.Connect(innerListener.get());
    }
    written.Notify();
    EXPECT_EQ(pluginRuns, 1);
    EXPECT_EQ(skinRuns, 1);
    EXPECT_EQ(innerRuns, 1);

    clock.Stop("a script");
    {
        CWorkTurn turn(&clock);
        EXPECT_FALSE(WorkCheckNow("the skin's"));
        written.Notify();
    }
    EXPECT_EQ(pluginRuns, 2);
    EXPECT_EQ(skinRuns, 1);
    EXPECT_EQ(innerRuns, 2) << "a skin's listener under the plug-in's runs as its work";
    written.Disconnect(plugin.get());
    written.Disconnect(skin.get());
    inner.Disconnect(innerListener.get());
}

// The skin's listener on an event (added in its turn) that the plug-in's work or a gesture's whole
// work reaches runs on its clock: its checks count and cut it past the limit, the skin is told
// once as its turn ends; the plug-in's listener after it on the same event still runs whole.
TEST(WorkClock, ASkinsListenerReachedInsideThePluginsWorkOrWholeWorkRunsOnItsClock)
{
    constexpr uint64_t kMaxSteps = 20'000'000;
    constexpr uint64_t kPluginSteps = 20'000;
    struct SCase
    {
        const char* name;
        void (*notify)(CWorkClock& clock, CEventProvider& event);
    };
    const SCase cases[] = {
        {"a gesture in the skin's own turn",
         [](CWorkClock& clock, CEventProvider& event) {
             const CWorkTurn turn(&clock, CWorkClock::EKind::kMessage);
             NotifyWhole(event);
         }},
        {"a gesture in the plug-in's work inside the skin's turn",
         [](CWorkClock& clock, CEventProvider& event) {
             const CWorkTurn turn(&clock, CWorkClock::EKind::kMessage);
             const CPluginWork own;
             NotifyWhole(event);
         }},
        {"a value written by the plug-in's work inside the skin's turn",
         [](CWorkClock& clock, CEventProvider& event) {
             const CWorkTurn turn(&clock, CWorkClock::EKind::kMessage);
             const CPluginWork own;
             event.Notify();
         }},
        {"a gesture of the plug-in's work outside every skin's turn",
         [](CWorkClock&, CEventProvider& event) {
             const CPluginWork own;
             NotifyWhole(event);
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<CWorkClock>();
        clock->SetLimitFactor(0.1); // 25 ms a turn
        int told = 0;
        clock->SetStopHandler([&](const std::string&) { ++told; });
        CEventProvider event;
        uint64_t skinSteps = 0, pluginSteps = 0;
        auto skin = MakeCommand([&] { skinSteps = SpinUntilStopped("the skin's sequence", kMaxSteps); });
        auto plugin = MakeCommand([&] {
            for (uint64_t i = 0; i < kPluginSteps; ++i)
                pluginSteps += WorkCheck("the internals' listener", 16) ? 1 : 0;
        });
        {
            const CWorkTurn load(clock, CWorkClock::EKind::kLoad);
            event.Connect(skin.get());
        }
        event.Connect(plugin.get());
        c.notify(*clock, event);
        EXPECT_LT(skinSteps, kMaxSteps);
        EXPECT_TRUE(clock->IsStopped());
        EXPECT_EQ(told, 1);
        EXPECT_EQ(pluginSteps, kPluginSteps);
        event.Disconnect(skin.get());
        event.Disconnect(plugin.get());
    }
}

// A skin's listener whose clock stopped earlier: inside the plug-in's work it is left out; inside
// a gesture it still runs (a link forwarding the gesture's end to the host forwards it) but its
// checks say stop; inside whole work of everything (a dictionary's removal) it runs whole. One
// whose clock is gone runs as the plug-in's.
TEST(WorkClock, ASkinsListenerOfAStoppedOrGoneClockIsLeftOutCutOrRunWholeByTheWorkAroundIt)
{
    struct SCase
    {
        const char* name;
        bool clockGone;
        void (*notify)(CEventProvider& event);
        int runs;
        bool checksGoOn;
    };
    const SCase cases[] = {
        {"the plug-in's work", false,
         [](CEventProvider& event) {
             const CPluginWork own;
             event.Notify();
         },
         0, false},
        {"a gesture", false,
         [](CEventProvider& event) {
             const CPluginWork own;
             NotifyWhole(event);
         },
         1, false},
        {"whole work of everything", false,
         [](CEventProvider& event) {
             const CPluginWork own;
             const CWholeWork whole;
             event.Notify();
         },
         1, true},
        {"a gesture, the clock gone", true,
         [](CEventProvider& event) {
             const CPluginWork own;
             NotifyWhole(event);
         },
         1, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<CWorkClock>();
        CEventProvider event;
        int runs = 0, pluginRuns = 0;
        bool checksGoOn = false;
        auto skin = MakeCommand([&] {
            ++runs;
            checksGoOn = WorkCheckNow("the skin's trigger");
        });
        auto plugin = MakeCommand([&] { pluginRuns += WorkCheckNow("the internals' listener") ? 1 : 0; });
        {
            const CWorkTurn load(clock, CWorkClock::EKind::kLoad);
            event.Connect(skin.get());
        }
        event.Connect(plugin.get());
        clock->Stop("earlier");
        if (c.clockGone)
            clock.reset();
        c.notify(event);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(checksGoOn, c.checksGoOn);
        EXPECT_EQ(pluginRuns, 1);
        event.Disconnect(skin.get());
        event.Disconnect(plugin.get());
    }
}

// A skin's listener that runs past the limit without a check inside the plug-in's work stops its
// skin as its turn ends, with the walk.
TEST(WorkClock, ASkinsListenerThatRanOverUncheckedInThePluginsWorkStopsItsSkin)
{
    auto clock = std::make_shared<CWorkClock>();
    clock->SetLimitFactor(0.1); // 25 ms a turn
    int told = 0;
    clock->SetStopHandler([&](const std::string&) { ++told; });
    CEventProvider event;
    auto skin = MakeCommand([] { Spin(40'000'000); });
    {
        const CWorkTurn load(clock, CWorkClock::EKind::kLoad);
        event.Connect(skin.get());
    }
    {
        const CPluginWork own;
        event.Notify();
        EXPECT_TRUE(clock->IsStopped());
        EXPECT_EQ(told, 1);
    }
    event.Disconnect(skin.get());
}

// The stop is told as the plug-in's work: its listeners hear it even when it comes at the end of a
// message inside an outer turn of the same clock that ran over (a timer tick in the loop of a
// dialog a skin's click opened).
TEST(WorkClock, TheStopIsHeardInsideAnOuterTurnThatRanOver)
{
    CWorkClock clock;
    CEventProvider stopped;
    int heard = 0;
    auto editor = MakeCommand([&] { ++heard; });
    stopped.Connect(editor.get());
    clock.SetStopHandler([&](const std::string&) { stopped.Notify(); });
    {
        CWorkTurn click(&clock, CWorkClock::EKind::kMessage);
        clock.Stop("a script");
        EXPECT_FALSE(WorkCheckNow("the click"));
        {
            CWorkTurn tick(&clock, CWorkClock::EKind::kMessage);
        }
        EXPECT_EQ(heard, 1);
    }
    EXPECT_EQ(heard, 1);
    stopped.Disconnect(editor.get());
}

// A fiber that hands the thread to a host's loop in the middle of a skin's turn takes the turn
// with it: the host's calls meanwhile run in no turn, and the turn coming back does not count
// the time away.
TEST(WorkClock, ATurnLeftOnAStackThatWaitsIsNotTheHostsAndNotChargedForIt)
{
    CWorkClock clock;
    clock.SetLimitFactor(0.1); // 25 ms a turn
    CWorkContext away;
    CWorkTurn click(&clock, CWorkClock::EKind::kMessage);
    const int64_t left = WorkTurnLeftNs();
    {
        const CWholeWork whole;
        away.Swap(); // to the host
        EXPECT_EQ(CWorkTurn::Current(), nullptr);
        EXPECT_EQ(WorkTurnLeftNs(), INT64_MAX);
        Spin(40'000'000);
        // The loop's whole work stays with it too.
        CWorkClock stopped;
        stopped.Stop("earlier");
        {
            CWorkTurn other(&stopped);
            EXPECT_FALSE(WorkCheck("another skin's turn in the host's call", 1000));
        }
        away.Swap(); // back into the loop
    }
    EXPECT_EQ(CWorkTurn::Current(), &clock);
    EXPECT_TRUE(WorkCheckNow("the click"));
    EXPECT_GT(WorkTurnLeftNs(), left - 10'000'000);
}

} // namespace
} // namespace Orlo::Core

// What counts a skin's time beside its turn (a script run's allowance) pauses with the turn: the
// plug-in's work and a switch of the thread's work context pause every account open on the
// thread once, however nested, and resume it after; one opened meanwhile counts on its own.
TEST(WorkClock, ThePluginsWorkAndAContextSwitchPauseTheThreadsAccounts)
{
    struct SAccount final : Orlo::Core::CWorkAccount
    {
        int pauses = 0;
        int resumes = 0;
        void OnWorkPaused() override { ++pauses; }
        void OnWorkResumed() override { ++resumes; }
    };
    SAccount run;
    run.Open();
    {
        const Orlo::Core::CPluginWork loop;
        EXPECT_TRUE(run.IsPaused());
        SAccount inside;
        inside.Open();
        {
            const Orlo::Core::CPluginWork nested;
            EXPECT_EQ(run.pauses, 1) << "paused once";
            EXPECT_EQ(inside.pauses, 1);
        }
        EXPECT_EQ(run.resumes, 0) << "until the outer work ends";
        EXPECT_EQ(inside.resumes, 1);
        inside.Close();
    }
    EXPECT_FALSE(run.IsPaused());
    EXPECT_EQ(run.resumes, 1);

    // The thread leaves for a host's loop and comes back.
    Orlo::Core::CWorkContext away;
    away.Swap();
    EXPECT_TRUE(run.IsPaused());
    {
        const Orlo::Core::CPluginWork hosts; // the host's side: the account away is not on it
        EXPECT_EQ(run.pauses, 2);
    }
    away.Swap();
    EXPECT_FALSE(run.IsPaused());
    EXPECT_EQ(run.resumes, 2);
    run.Close();
    {
        const Orlo::Core::CPluginWork after;
        EXPECT_EQ(run.pauses, 2) << "a closed account is not paused";
    }
}
