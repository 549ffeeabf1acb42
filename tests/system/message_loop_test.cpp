#include "system/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/work_clock.h"
#include "system/events.h"
#include "tests/system/thread_test_support.h"

namespace Orlo::System {
namespace {

using Testing::CLoggingCommand;
using Testing::CManualCounter;
using Testing::CRunLog;

// Returns once the loop has served every timer due at the current (frozen) time and every call
// posted before, also those the timers posted, so that counts read afterwards are final.
void Barrier(CMessageLoop& loop)
{
    EXPECT_TRUE(loop.RunDueTimers());
    EXPECT_TRUE(loop.InvokeSync(Core::MakeCommand([] {}).release(), true));
}

// A manual clock that also moves by a step at every reading the thread that armed it makes:
// that thread paused between two readings. Microsecond ticks.
class CPausingCounter final : public IPerformanceCounter
{
public:
    int64_t GetTicks() const override
    {
        const int64_t step = m_step.load();
        if (step != 0 && std::this_thread::get_id() == m_pausingThread)
            return m_ticks.fetch_add(step);
        return m_ticks.load();
    }
    int64_t GetFrequency() const override { return 1000000; }

    void PauseAtEachReadingOfThisThread(int64_t ms)
    {
        m_pausingThread = std::this_thread::get_id();
        m_step.store(ms * 1000);
    }
    void AdvanceMs(int64_t ms) { m_ticks.fetch_add(ms * 1000); }
    int64_t GetMs() const { return m_ticks.load() / 1000; }

private:
    mutable std::atomic<int64_t> m_ticks{1000000};
    std::atomic<int64_t> m_step{0};
    std::thread::id m_pausingThread;
};

// A started loop on a manual clock.
class MessageLoopTest : public testing::Test
{
protected:
    MessageLoopTest() { m_loop.Start(-1.0f); }

    void Advance(int64_t ms)
    {
        m_counter.AdvanceMs(ms);
        Barrier();
    }

    void Barrier() { System::Barrier(m_loop); }

    CManualCounter m_counter;
    CRunLog m_log;
    CMessageLoop m_loop{&m_counter};
};

TEST_F(MessageLoopTest, PeriodCountsFromTheStartOfThePreviousRunWithoutCatchingUp)
{
    CLoggingCommand tick(m_log, "tick", nullptr,
                         [&] { m_log.Add("at " + std::to_string(m_counter.GetMs())); });
    const int64_t start = m_counter.GetMs();
    m_loop.AddTimer(20, &tick);

    Advance(19);
    EXPECT_EQ(m_log.Count("tick"), 0);
    Advance(6); // late: runs at 25
    ASSERT_TRUE(m_log.WaitForCount("tick", 1));
    Advance(15); // 40: only 15 since the run started
    EXPECT_EQ(m_log.Count("tick"), 1);
    Advance(5); // 45
    ASSERT_TRUE(m_log.WaitForCount("tick", 2));
    Advance(100); // five periods missed: one run, no catching up
    ASSERT_TRUE(m_log.WaitForCount("tick", 3));
    Barrier();
    EXPECT_EQ(m_log.Count("tick"), 3);
    EXPECT_EQ(m_log.Count("at " + std::to_string(start + 25)), 1);
    EXPECT_EQ(m_log.Count("at " + std::to_string(start + 45)), 1);

    m_loop.RemoveTimer(&tick, false);
}

TEST_F(MessageLoopTest, TheTimeACommandTakesDoesNotShiftItsNextStart)
{
    // Each run costs 5 ms of the manual clock: the next run is due 20 ms after this one started,
    // not 20 ms after it ended.
    CLoggingCommand tick(m_log, "tick", nullptr, [&] {
        m_log.Add("at " + std::to_string(m_counter.GetMs()));
        m_counter.AdvanceMs(5);
    });
    const int64_t start = m_counter.GetMs();
    m_loop.AddTimer(20, &tick);

    Advance(20);
    ASSERT_TRUE(m_log.WaitForCount("tick", 1));
    Advance(14); // 39: the run ended at 25, started at 20
    EXPECT_EQ(m_log.Count("tick"), 1);
    Advance(1);
    ASSERT_TRUE(m_log.WaitForCount("tick", 2));
    EXPECT_EQ(m_log.Count("at " + std::to_string(start + 40)), 1);
    m_loop.RemoveTimer(&tick, false);
}

TEST_F(MessageLoopTest, ACommandLongerThanItsPeriodRunsBackToBack)
{
    // The first three runs cost 30 ms each on a 20 ms period; nobody else moves the clock.
    int runs = 0;
    CLoggingCommand tick(m_log, "tick", nullptr, [&] {
        m_log.Add("at " + std::to_string(m_counter.GetMs()));
        if (++runs <= 3)
            m_counter.AdvanceMs(30);
    });
    const int64_t start = m_counter.GetMs();
    m_loop.AddTimer(20, &tick);

    Advance(20);
    ASSERT_TRUE(m_log.WaitForCount("tick", 4));
    Barrier();
    EXPECT_EQ(m_log.Count("tick"), 4); // the fourth took no time: the fifth waits until 130
    for (int64_t at : {20, 50, 80, 110})
        EXPECT_EQ(m_log.Count("at " + std::to_string(start + at)), 1) << at;
    m_loop.RemoveTimer(&tick, false);
}

TEST_F(MessageLoopTest, StopFromACallStillRunsTheDueTimerOfTheSamePass)
{
    // Two timers due in one scan: the first one to run posts a call that stops the loop. That
    // call runs in the next pass, together with the second timer, which therefore still runs.
    std::atomic<bool> posted{false};
    auto stopOnce = [&] {
        if (!posted.exchange(true))
            m_loop.InvokeAsync(Core::MakeCommand([&] { m_loop.Stop(); }).release(), true);
    };
    CLoggingCommand a(m_log, "a", nullptr, stopOnce);
    CLoggingCommand b(m_log, "b", nullptr, stopOnce);
    m_loop.AddTimer(10, &a);
    m_loop.AddTimer(10, &b);
    m_counter.AdvanceMs(10);
    m_loop.InvokeAsync(Core::MakeCommand([] {}).release(), true); // wakes the loop to scan

    ASSERT_TRUE(m_log.WaitForCount("a", 1));
    ASSERT_TRUE(m_log.WaitForCount("b", 1));
    m_loop.Stop(); // waits for the thread to leave
    EXPECT_FALSE(m_loop.IsAlive());
    m_loop.RemoveTimer(&a, false);
    m_loop.RemoveTimer(&b, false);
}

TEST_F(MessageLoopTest, ACallThatAlwaysFindsTheNextQueuedDoesNotKeepADueTimerWaiting)
{
    // Each call posts the next before it returns, so that the loop never finds its queue empty
    // until the chain ends; the due timer still runs after the first call.
    CLoggingCommand tick(m_log, "tick");
    m_loop.AddTimer(10, &tick);
    m_counter.AdvanceMs(10);
    std::atomic<int> ticksAtEnd{-1};
    std::function<void(int)> link = [&](int left) {
        if (left == 0) {
            ticksAtEnd.store(m_log.Count("tick"));
            m_log.Add("end");
            return;
        }
        m_loop.InvokeAsync(Core::MakeCommand([&link, left] { link(left - 1); }).release(), true);
    };
    m_loop.InvokeAsync(Core::MakeCommand([&] { link(20); }).release(), true);
    ASSERT_TRUE(m_log.WaitForCount("end", 1));
    EXPECT_EQ(ticksAtEnd.load(), 1);
    m_loop.RemoveTimer(&tick, false);
}

TEST_F(MessageLoopTest, RunDueTimersReturnsOnceEveryTimerDueNowRan)
{
    CLoggingCommand a(m_log, "a");
    CLoggingCommand b(m_log, "b");
    CLoggingCommand later(m_log, "later");
    m_loop.AddTimer(10, &a);
    m_loop.AddTimer(10, &b);
    m_loop.AddTimer(30, &later);
    for (int step = 1; step <= 6; ++step) {
        m_counter.AdvanceMs(10);
        ASSERT_TRUE(m_loop.RunDueTimers());
        EXPECT_EQ(m_log.Count("a"), step);
        EXPECT_EQ(m_log.Count("b"), step);
        EXPECT_EQ(m_log.Count("later"), step / 3);
    }
    // On the loop's own thread it runs them before returning too.
    m_counter.AdvanceMs(10);
    m_loop.InvokeSync(Core::MakeCommand([&] { EXPECT_TRUE(m_loop.RunDueTimers()); }).release(), true);
    EXPECT_EQ(m_log.Count("a"), 7);

    m_loop.Stop();
    m_counter.AdvanceMs(10);
    EXPECT_FALSE(m_loop.RunDueTimers());
    EXPECT_EQ(m_log.Count("a"), 7);
    m_loop.RemoveTimer(&a, false);
    m_loop.RemoveTimer(&b, false);
    m_loop.RemoveTimer(&later, false);
}

TEST_F(MessageLoopTest, RunDueTimersInsideATimersCommandRunsNothingAndSaysSo)
{
    // The first run of "asking" moves the clock so that "due" comes due, then asks for the due
    // timers itself and through a thread it waits for (the loop serves that request while the
    // command waits). Neither may run "due" inside the command, and neither may report success:
    // a caller stepping a clock would read its counts too early.
    CMessageLoop other;
    ASSERT_TRUE(other.Start(-1.0f));
    std::atomic<bool> asked{false};
    std::atomic<int> fromCommand{-1};
    std::atomic<int> fromWaitedThread{-1};
    std::atomic<int> dueRunsInside{-1};
    CLoggingCommand due(m_log, "due");
    CLoggingCommand asking(m_log, "asking", nullptr, [&] {
        if (asked.exchange(true))
            return;
        m_counter.AdvanceMs(10);
        fromCommand.store(m_loop.RunDueTimers() ? 1 : 0);
        ASSERT_TRUE(other.InvokeSync(
            Core::MakeCommand([&] { fromWaitedThread.store(m_loop.RunDueTimers() ? 1 : 0); }).release(),
            true));
        dueRunsInside.store(m_log.Count("due"));
    });
    m_loop.AddTimer(10, &asking);
    m_loop.AddTimer(20, &due);

    // Woken rather than stepped: a step's own request, served while the command waits, would
    // report the same.
    m_counter.AdvanceMs(10);
    m_loop.InvokeAsync(Core::MakeCommand([] {}).release(), true);
    ASSERT_TRUE(m_log.WaitForCount("asking", 1));
    EXPECT_EQ(fromCommand.load(), 0);
    EXPECT_EQ(fromWaitedThread.load(), 0);
    EXPECT_EQ(dueRunsInside.load(), 0);
    // Once the command is over, the timer it kept waiting runs.
    Barrier();
    EXPECT_EQ(m_log.Count("due"), 1);
    m_loop.RemoveTimer(&asking, false);
    m_loop.RemoveTimer(&due, false);
}

TEST(MessageLoop, APauseWhileATimerIsAddedDoesNotLengthenItsPeriod)
{
    // The adding thread's readings are 5 ms apart: the period counts from the one reading taken,
    // never from a later one less the gap between two taken as the reading's own cost (which
    // delayed every later run of the timer).
    CPausingCounter counter;
    CMessageLoop loop(&counter);
    ASSERT_TRUE(loop.Start(-1.0f));
    CRunLog log;
    CLoggingCommand tick(log, "tick");
    const int64_t added = counter.GetMs();
    counter.PauseAtEachReadingOfThisThread(5);
    loop.AddTimer(20, &tick);
    counter.PauseAtEachReadingOfThisThread(0);
    counter.AdvanceMs(added + 19 - counter.GetMs());
    Barrier(loop);
    EXPECT_EQ(log.Count("tick"), 0);
    counter.AdvanceMs(1);
    Barrier(loop);
    EXPECT_EQ(log.Count("tick"), 1);
    loop.RemoveTimer(&tick, false);
}

TEST_F(MessageLoopTest, AddingACommandAgainRearmsItWithTheNewPeriodFromNow)
{
    CLoggingCommand tick(m_log, "tick");
    m_loop.AddTimer(20, &tick);
    Advance(15);
    m_loop.AddTimer(50, &tick);
    Advance(45); // 60 from the start, 45 from the re-arm
    EXPECT_EQ(m_log.Count("tick"), 0);
    Advance(5);
    ASSERT_TRUE(m_log.WaitForCount("tick", 1));
    Barrier();
    EXPECT_EQ(m_log.Count("tick"), 1); // one entry, not two

    m_loop.RemoveTimer(&tick, false);
}

TEST_F(MessageLoopTest, TimersDueTogetherAllRunAndRemovedOnesStop)
{
    CLoggingCommand a(m_log, "a");
    CLoggingCommand b(m_log, "b");
    CLoggingCommand c(m_log, "c");
    m_loop.AddPreciseTimer(10.0, &a);
    m_loop.AddPreciseTimer(10.0, &b);
    m_loop.AddPreciseTimer(0.0, &c); // due at every pass
    Advance(10);
    ASSERT_TRUE(m_log.WaitForCount("a", 1));
    ASSERT_TRUE(m_log.WaitForCount("b", 1));
    ASSERT_TRUE(m_log.WaitForCount("c", 1));

    m_loop.RemoveTimer(&a, false);
    m_loop.RemoveTimer(&c, false);
    Advance(10);
    ASSERT_TRUE(m_log.WaitForCount("b", 2));
    const int cRuns = m_log.Count("c");
    Advance(10);
    EXPECT_EQ(m_log.Count("a"), 1);
    EXPECT_EQ(m_log.Count("c"), cRuns);
    m_loop.RemoveTimer(&b, false);
}

TEST_F(MessageLoopTest, ACommandMayRemoveAndDeleteItselfAndChangeOtherTimers)
{
    CLoggingCommand other(m_log, "other");
    CLoggingCommand added(m_log, "added");
    Core::ICommand* self = nullptr;
    // Removing itself with destroy is the last thing the command does: it is gone afterwards.
    self = Core::MakeCommand([&] {
               m_log.Add("self");
               m_loop.RemoveTimer(&other, false);
               m_loop.AddTimer(10, &added);
               m_loop.RemoveTimer(self, true);
           }).release();
    m_loop.AddTimer(10, self);
    m_loop.AddTimer(30, &other);

    Advance(10);
    ASSERT_TRUE(m_log.WaitForCount("self", 1));
    Advance(10);
    ASSERT_TRUE(m_log.WaitForCount("added", 1));
    Advance(20);
    EXPECT_EQ(m_log.Count("self"), 1);
    EXPECT_EQ(m_log.Count("other"), 0);
    m_loop.RemoveTimer(&added, false);
}

TEST_F(MessageLoopTest, RemoveTimerWaitsForARunInProgress)
{
    CEvent entered(false);
    CEvent release(false);
    std::atomic<bool> removeReturned{false};
    std::atomic<bool> returnedDuringRun{false};
    CLoggingCommand slow(m_log, "slow", nullptr, [&] {
        entered.Set();
        release.Wait(-1);
        returnedDuringRun.store(removeReturned.load());
    });
    m_loop.AddTimer(10, &slow);
    m_counter.AdvanceMs(10);
    m_loop.InvokeAsync(Core::MakeCommand([] {}).release(), true);
    ASSERT_TRUE(entered.Wait(20000));

    std::thread remover([&] {
        m_loop.RemoveTimer(&slow, false);
        removeReturned.store(true);
    });
    std::this_thread::yield();
    release.Set();
    remover.join();
    EXPECT_FALSE(returnedDuringRun.load());
    EXPECT_TRUE(removeReturned.load());
}

TEST_F(MessageLoopTest, RemoveTimerWithDestroyDeletesEvenAnUnknownCommandAndIgnoresNull)
{
    std::atomic<int> deletions{0};
    m_loop.RemoveTimer(new CLoggingCommand(m_log, "x", &deletions), true);
    m_loop.RemoveTimer(nullptr, true);
    EXPECT_EQ(deletions.load(), 1);
}

TEST_F(MessageLoopTest, InvokeSyncRunsOnTheLoopThreadAndAtOnceFromIt)
{
    uint32_t loopThread = 0;
    std::vector<std::string> order;
    ASSERT_TRUE(m_loop.InvokeSync(
        Core::MakeCommand([&] {
            loopThread = CThread::GetCurrentThreadId();
            EXPECT_TRUE(m_loop.IsInvokerThread());
            m_loop.InvokeAsync(Core::MakeCommand([&] { order.push_back("async"); }).release(), true);
            m_loop.InvokeSync(Core::MakeCommand([&] { order.push_back("sync"); }).release(), true);
            order.push_back("outer");
        }).release(),
        true));
    Barrier();
    EXPECT_NE(loopThread, CThread::GetCurrentThreadId());
    EXPECT_FALSE(m_loop.IsInvokerThread());
    EXPECT_EQ(order, (std::vector<std::string>{"sync", "outer", "async"}));
}

TEST_F(MessageLoopTest, AsynchronousCallsRunInOrderAndOwnedOnesAreDeletedOnce)
{
    std::atomic<int> deletions{0};
    CLoggingCommand borrowed(m_log, "borrowed");
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(m_loop.InvokeAsync(new CLoggingCommand(m_log, std::to_string(i), &deletions), true));
    m_loop.InvokeAsync(&borrowed, false);
    Barrier();
    EXPECT_EQ(m_log.GetEntries(), (std::vector<std::string>{"0", "1", "2", "3", "4", "borrowed"}));
    EXPECT_EQ(deletions.load(), 5);
}

TEST(MessageLoop, CallsPostedBeforeStartRunAfterIt)
{
    CRunLog log;
    CMessageLoop loop;
    loop.InvokeAsync(new CLoggingCommand(log, "early"), true);
    EXPECT_FALSE(loop.IsAlive());
    ASSERT_TRUE(loop.Start(-1.0f));
    EXPECT_FALSE(loop.Start(-1.0f)); // running already
    EXPECT_TRUE(log.WaitForCount("early", 1));
}

TEST(MessageLoop, StartReturnsWhenACallPostedBeforeItStopsTheLoopAtOnce)
{
    // The loop used to clear its started event on the way out, so that Start could miss it.
    Testing::RunWithDeadline("StartThenStop", [] {
        for (int i = 0; i < 200; ++i) {
            CMessageLoop loop;
            loop.InvokeAsync(Core::MakeCommand([&] { loop.Stop(); }).release(), true);
            EXPECT_TRUE(loop.Start(-1.0f));
        }
    });
}

TEST(MessageLoop, StopFromACommandReturnsAtOnceAndALaterStartServesCallsAgain)
{
    CRunLog log;
    CMessageLoop loop;
    ASSERT_TRUE(loop.Start(-1.0f));
    ASSERT_TRUE(loop.InvokeSync(Core::MakeCommand([&] { loop.Stop(); }).release(), true));
    loop.Stop(); // waits for the thread to leave
    EXPECT_FALSE(loop.IsAlive());

    loop.InvokeAsync(new CLoggingCommand(log, "later"), true);
    EXPECT_EQ(loop.GetQueuedCallCount(), 1);
    ASSERT_TRUE(loop.Start(-1.0f));
    EXPECT_TRUE(log.WaitForCount("later", 1));
}

TEST(MessageLoop, DestroyingTheLoopReleasesWaitingSynchronousCallers)
{
    CRunLog log;
    std::atomic<int> deletions{0};
    auto loop = std::make_unique<CMessageLoop>(); // never started: the call waits
    std::atomic<int> result{-1};
    std::thread caller(
        [&] { result.store(loop->InvokeSync(new CLoggingCommand(log, "never", &deletions), true) ? 1 : 0); });
    while (loop->GetQueuedCallCount() == 0)
        std::this_thread::yield();
    loop.reset();
    caller.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(deletions.load(), 1);
    EXPECT_EQ(log.Count("never"), 0);
}

TEST(MessageLoop, TheThreadVariantStartsWithItsConstructionAndServesRealTimers)
{
    CRunLog log;
    CMessageLoopThread loop;
    EXPECT_TRUE(loop.IsAlive());
    CLoggingCommand tick(log, "tick");
    loop.AddTimer(1, &tick);
    EXPECT_TRUE(log.WaitForCount("tick", 3));
    loop.RemoveTimer(&tick, false);
}

TEST_F(MessageLoopTest, ItsTimerSerializerTicksOnTheLoopInStepsOfTenMilliseconds)
{
    CLoggingCommand tick(m_log, "tick");
    m_loop.InvokeSync(Core::MakeCommand([&] { m_loop.GetTimerSerializer().AddTimer(15, &tick); }).release(),
                      true);
    Advance(10);
    EXPECT_EQ(m_log.Count("tick"), 0);
    Advance(10);
    EXPECT_EQ(m_log.Count("tick"), 1); // 15 ms served as 20
    m_loop.InvokeSync(
        Core::MakeCommand([&] { m_loop.GetTimerSerializer().RemoveTimer(&tick, false); }).release(), true);
}

TEST(MessageLoop, AStoppedLoopsSynchronousCallRunsOnTheCallersThread)
{
    CMessageLoop loop;
    ASSERT_TRUE(loop.Start(-1.0f));
    loop.Stop();
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    auto record = [&] { return Core::MakeCommand([&] { ranOn = std::this_thread::get_id(); }).release(); };
    EXPECT_TRUE(loop.InvokeSync(record(), true));
    EXPECT_EQ(ranOn, caller);
    // Started again, it serves them on its thread.
    ASSERT_TRUE(loop.Start(-1.0f));
    EXPECT_TRUE(loop.InvokeSync(record(), true));
    EXPECT_NE(ranOn, caller);
    loop.Stop();
}

// A skin's loop past its clock's share of the processor holds its posted calls until the share
// falls back, but a caller waiting for a call (synchronous, or awaited as a worker's stop between
// two runs is) is served at once.
TEST(MessageLoop, PastItsShareOfTheProcessorItServesOnlyTheCallsACallerWaitsFor)
{
    auto clock = std::make_shared<Core::CWorkClock>();
    CMessageLoop loop;
    loop.SetWorkClock(clock);
    ASSERT_TRUE(loop.Start(-1.0f));
    clock->ChargeBackground(Core::CWorkClock::kBackgroundSavedNs + 1'000'000'000);
    std::atomic<bool> posted{false}, awaited{false};
    EXPECT_TRUE(loop.InvokeAsync(Core::MakeCommand([&] { posted.store(true); }).release(), true));
    CEvent awaitedRan(false);
    EXPECT_TRUE(loop.InvokeAwaited(Core::MakeCommand([&] {
                                       awaited.store(true);
                                       awaitedRan.Set();
                                   }).release(),
                                   true));
    EXPECT_TRUE(awaitedRan.Wait(5000));
    bool ranSync = false;
    EXPECT_TRUE(loop.InvokeSync(Core::MakeCommand([&] { ranSync = true; }).release(), true));
    EXPECT_TRUE(ranSync);
    EXPECT_FALSE(posted.load()) << "ran within the spent share";
    // The debt is paid in a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!posted.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(posted.load());
    loop.Stop();
}

} // namespace
} // namespace Orlo::System
