#include "system/timer_serializer.h"

#include <gtest/gtest.h>

#include <climits>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <map>

#include "system/message_loop.h"
#include "system/unwound_command.h"
#include "tests/system/thread_test_support.h"

namespace Orlo::System {
namespace {

using Testing::CLoggingCommand;
using Testing::CRunLog;

// A timer provider that only records: tests tick its commands by hand.
class CRecordingProvider final : public ITimerProvider
{
public:
    void AddTimer(int periodMs, Core::ICommand* command) override
    {
        m_timers[command] = periodMs;
        ++m_adds;
    }
    void RemoveTimer(Core::ICommand* command, bool destroy) override
    {
        m_timers.erase(command);
        ++m_removes;
        if (destroy)
            delete command;
    }

    int GetPeriod(Core::ICommand* command) const
    {
        auto found = m_timers.find(command);
        return found == m_timers.end() ? -1 : found->second;
    }
    void Tick(Core::ICommand* command, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            command->Execute();
    }
    size_t GetCount() const { return m_timers.size(); }
    // Ticks every registered timer once (a copy: a tick may change the registrations).
    void TickAll()
    {
        auto timers = m_timers;
        for (auto& entry : timers)
            entry.first->Execute();
    }
    int m_adds = 0;
    int m_removes = 0;

private:
    std::map<Core::ICommand*, int> m_timers;
};

// An invoker whose thread is the test itself: posted calls wait until the test runs them.
class CRecordingInvoker final : public IThreadInvoker
{
public:
    bool InvokeSync(Core::ICommand* command, bool takeOwnership) override
    {
        Core::TOwnership<Core::ICommand> call(command, takeOwnership ? 1 : 0);
        call->Execute();
        return true;
    }
    bool InvokeAsync(Core::ICommand* command, bool takeOwnership) override
    {
        m_posted.emplace_back(command, takeOwnership ? 1 : 0);
        return true;
    }
    bool IsInvokerThread() override { return true; }

    int GetPostedCount() const { return static_cast<int>(m_posted.size()); }
    void RunPosted()
    {
        auto posted = std::move(m_posted);
        m_posted.clear();
        for (auto& call : posted)
            call->Execute();
    }

private:
    std::deque<Core::TOwnership<Core::ICommand>> m_posted;
};

// --- CTimerSerializer -------------------------------------------------------------------------

struct RoundCase
{
    int period;
    int served;
};

constexpr RoundCase kRoundCases[] = {
    {5, 10},  {15, 20}, {20, 20},  {1, 10},  {10, 10},
    {11, 20}, {0, 10},  {-30, 10}, {33, 40}, {INT_MAX, INT_MAX / 10 * 10}, // no overflow near the top
};

TEST(CTimerSerializer, RaisesPeriodsToWholeStepsOfTenMilliseconds)
{
    for (const auto& c : kRoundCases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(CTimerSerializer::RoundPeriod(c.period), c.served);
    }
}

TEST(CTimerSerializer, TicksAtTheGreatestCommonDivisorAndReRegistersWhenItChanges)
{
    CRecordingProvider provider;
    CTimerSerializer serializer(&provider, true);
    CRunLog log;
    CLoggingCommand a(log, "a");
    CLoggingCommand b(log, "b");
    EXPECT_EQ(serializer.GetTick(), -1);
    EXPECT_EQ(provider.GetCount(), 0u);

    serializer.AddTimer(20, &a);
    serializer.AddTimer(30, &b);
    EXPECT_EQ(serializer.GetTick(), 10);
    EXPECT_EQ(provider.GetPeriod(&serializer), 10);

    serializer.RemoveTimer(&b, false);
    EXPECT_EQ(serializer.GetTick(), 20);
    EXPECT_EQ(provider.GetPeriod(&serializer), 20);

    serializer.RemoveTimer(&a, false);
    EXPECT_EQ(serializer.GetTick(), -1);
    EXPECT_EQ(provider.GetCount(), 0u);

    serializer.AddTimer(50, &a);
    EXPECT_EQ(provider.GetPeriod(&serializer), 50);
    serializer.RemoveTimer(&a, false);
}

TEST(CTimerSerializer, EachCommandRunsOnceEveryPeriodCountedInTicks)
{
    CRecordingProvider provider;
    CTimerSerializer serializer(&provider, true);
    CRunLog log;
    CLoggingCommand fast(log, "50");
    CLoggingCommand slow(log, "120");
    serializer.AddTimer(50, &fast);
    serializer.AddTimer(120, &slow);
    ASSERT_EQ(serializer.GetTick(), 10);

    provider.Tick(&serializer, 12);
    EXPECT_EQ(log.Count("50"), 2);
    EXPECT_EQ(log.Count("120"), 1);

    serializer.ClearMarks();
    provider.Tick(&serializer, 4);
    EXPECT_EQ(log.Count("50"), 2);
    provider.Tick(&serializer);
    EXPECT_EQ(log.Count("50"), 3);
}

TEST(CTimerSerializer, ACommandMayRemoveItselfOrOthersDuringATick)
{
    CRecordingProvider provider;
    CTimerSerializer serializer(&provider, true);
    CRunLog log;
    CLoggingCommand c(log, "c");
    CLoggingCommand d(log, "d");
    Core::ICommand* self = nullptr;
    self = Core::MakeCommand([&] {
               log.Add("self");
               serializer.RemoveTimer(&c, false); // the next one: does not run
               serializer.RemoveTimer(self, true);
           }).release();
    serializer.AddTimer(10, self);
    serializer.AddTimer(10, &c);
    serializer.AddTimer(10, &d);

    provider.Tick(&serializer);
    EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"self", "d"}));
    provider.Tick(&serializer);
    EXPECT_EQ(log.Count("d"), 2);
    EXPECT_EQ(log.Count("self"), 1);
    serializer.RemoveTimer(&d, false);
}

TEST(CTimerSerializer, RegistersOnlyWhileEnabledAndFollowsANewProvider)
{
    CRecordingProvider first;
    CRecordingProvider second;
    CTimerSerializer serializer(&first, false);
    int changes = 0;
    auto listener = Core::MakeCommand([&] { ++changes; });
    serializer.GetEnableChangedEvent()->AddListener(listener.get());
    CRunLog log;
    CLoggingCommand a(log, "a");
    serializer.AddTimer(20, &a);
    EXPECT_EQ(first.GetCount(), 0u);

    serializer.SetEnabled(true);
    EXPECT_EQ(first.GetPeriod(&serializer), 20);
    serializer.SetEnabled(true);
    EXPECT_EQ(changes, 1);

    serializer.SetTimerProvider(&second);
    EXPECT_EQ(first.GetCount(), 0u);
    EXPECT_EQ(second.GetPeriod(&serializer), 20);
    EXPECT_TRUE(serializer.IsEnabled());

    serializer.SetEnabled(false);
    EXPECT_EQ(second.GetCount(), 0u);
    serializer.GetEnableChangedEvent()->Disconnect(listener.get());
}

TEST(CTimerSerializer, RemoveTimerDestroysEvenAnUnknownCommandAndIgnoresNull)
{
    CRecordingProvider provider;
    CTimerSerializer serializer(&provider, true);
    CRunLog log;
    std::atomic<int> deletions{0};
    serializer.RemoveTimer(new CLoggingCommand(log, "x", &deletions), true);
    serializer.RemoveTimer(nullptr, true);
    EXPECT_EQ(deletions.load(), 1);
}

// --- CThreadInvokerSerializer -----------------------------------------------------------------

TEST(CThreadInvokerSerializer, PostsOnceForManyCallsAndRunsThemOnlyOnceStarted)
{
    CRecordingInvoker invoker;
    CThreadInvokerSerializer serializer(&invoker, nullptr, 0);
    CRunLog log;
    std::atomic<int> deletions{0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(serializer.InvokeAsync(new CLoggingCommand(log, std::to_string(i), &deletions), true));
    EXPECT_EQ(invoker.GetPostedCount(), 1);

    invoker.RunPosted(); // not started: nothing runs, the calls wait
    EXPECT_TRUE(log.GetEntries().empty());

    serializer.Start(); // posts again for the waiting calls
    EXPECT_EQ(invoker.GetPostedCount(), 1);
    invoker.RunPosted();
    EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(deletions.load(), 3);
    serializer.Stop();
}

// A deletion marked to wait for the modal loops is not run by the drain, which may itself run
// inside one: it goes to the invoker in its turn, after the calls queued before it.
TEST(CThreadInvokerSerializer, HandsADeletionOnToTheInvokerInItsTurn)
{
    CRecordingInvoker invoker;
    CThreadInvokerSerializer serializer(&invoker, nullptr, 0);
    serializer.Start();
    CRunLog log;
    ASSERT_TRUE(serializer.InvokeAsync(new CLoggingCommand(log, "before"), true));
    ASSERT_TRUE(serializer.InvokeAsync(MakeRunWhenUnwound([&log] { log.Add("deletion"); }).release(), true));
    ASSERT_TRUE(serializer.InvokeAsync(new CLoggingCommand(log, "after"), true));
    invoker.RunPosted(); // the drain
    EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(invoker.GetPostedCount(), 1);
    invoker.RunPosted();
    EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"before", "after", "deletion"}));
    serializer.Stop();
}

TEST(CThreadInvokerSerializer, TimerModeDrainsOnEachTickWithoutPosting)
{
    CRecordingInvoker invoker;
    CRecordingProvider provider;
    CThreadInvokerSerializer serializer(&invoker, &provider, 50);
    serializer.Start();
    EXPECT_EQ(provider.GetPeriod(&serializer), 50);
    CRunLog log;
    serializer.InvokeAsync(new CLoggingCommand(log, "a"), true);
    EXPECT_EQ(invoker.GetPostedCount(), 0);
    provider.Tick(&serializer);
    EXPECT_EQ(log.Count("a"), 1);

    serializer.SetRefreshTime(100);
    EXPECT_EQ(provider.GetPeriod(&serializer), 100);
    // Leaving timer mode unregisters the timer before the new mode starts.
    serializer.SetRefreshTime(0);
    EXPECT_EQ(provider.GetCount(), 0u);
    serializer.InvokeAsync(new CLoggingCommand(log, "b"), true);
    EXPECT_EQ(invoker.GetPostedCount(), 1);
    invoker.RunPosted();
    EXPECT_EQ(log.Count("b"), 1);
    serializer.Stop();
}

TEST(CThreadInvokerSerializer, FlushRunsTheQueueHereAndRefusesCallsMeanwhile)
{
    CRecordingInvoker invoker;
    CThreadInvokerSerializer serializer(&invoker, nullptr, 0);
    CRunLog log;
    bool refused = false;
    bool ownedRefused = false;
    std::atomic<int> deletions{0};
    auto late = std::make_unique<CLoggingCommand>(log, "late");
    serializer.InvokeAsync(Core::MakeCommand([&] {
                               refused = !serializer.InvokeAsync(late.get(), false);
                               // An owned command is the serializer's to delete, refused or not.
                               ownedRefused = !serializer.InvokeAsync(
                                   new CLoggingCommand(log, "owned", &deletions), true);
                           }).release(),
                           true);
    serializer.InvokeAsync(new CLoggingCommand(log, "second"), true);
    serializer.Flush(); // also while stopped: flushing runs the calls rather than dropping them
    EXPECT_TRUE(refused);
    EXPECT_TRUE(ownedRefused);
    EXPECT_EQ(deletions.load(), 1);
    EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"second"}));
    EXPECT_TRUE(serializer.InvokeAsync(new CLoggingCommand(log, "after"), true));
    serializer.Clear();
    serializer.Start();
    invoker.RunPosted();
    EXPECT_EQ(log.Count("after"), 0);
}

TEST(CThreadInvokerSerializer, StoppingInTimerModeDoesNotDeadlockWithATickAboutToDrain)
{
    // A loop waits in RemoveTimer for a tick in progress; that tick waits for the serializer's
    // state lock, so Stop must not hold the lock while it unregisters.
    Testing::RunWithDeadline("StopDuringTick", [] {
        CMessageLoopThread loop;
        CRecordingInvoker invoker;
        CRunLog log;
        // A refresh time below a millisecond makes the drain due at every pass of the loop.
        CThreadInvokerSerializer serializer(&invoker, &loop, -1);
        for (int i = 0; i < 300; ++i) {
            serializer.InvokeAsync(new CLoggingCommand(log, "call"), true);
            serializer.Start();
            serializer.Stop();
            serializer.Start();
            serializer.SetRefreshTime(i % 2 == 0 ? -2 : -1);
            serializer.Stop();
        }
        serializer.Flush();
        EXPECT_EQ(log.Count("call"), 300);
        EXPECT_EQ(invoker.GetPostedCount(), 0);
    });
}

// An editor stops or flushes the skin's queue under its own lock while the queue's drain runs a
// call (a preset load) that waits for that lock: neither may wait for the other. The call gives up
// after a while, so that a deadlock fails the test instead of hanging it.
TEST(CThreadInvokerSerializer, StopAndFlushDoNotWaitForADrainedCallThatWaitsForTheirCallersLock)
{
    using namespace std::chrono_literals;
    for (const bool flush : {false, true}) {
        SCOPED_TRACE(flush ? "Flush" : "Stop");
        CRecordingInvoker invoker;
        CThreadInvokerSerializer serializer(&invoker, nullptr, 0);
        serializer.Start();
        std::mutex editorLock;
        std::atomic<bool> inCall{false};
        std::atomic<bool> callGotLock{false};
        CRunLog log;
        serializer.InvokeAsync(Core::MakeCommand([&] {
                                   inCall = true;
                                   // Polled: the thread sanitizer does not follow timed locks.
                                   const auto until = std::chrono::steady_clock::now() + 10s;
                                   bool got = false;
                                   while (!(got = editorLock.try_lock()) && std::chrono::steady_clock::now() < until)
                                       std::this_thread::sleep_for(1ms);
                                   if (got) {
                                       callGotLock = true;
                                       editorLock.unlock();
                                   }
                                   log.Add("load");
                               }).release(),
                               true);
        serializer.InvokeAsync(new CLoggingCommand(log, "next"), true);
        ASSERT_EQ(invoker.GetPostedCount(), 1);

        std::unique_lock held(editorLock);
        std::thread drainer([&] { invoker.RunPosted(); });
        while (!inCall)
            std::this_thread::sleep_for(1ms);
        auto editor = std::async(std::launch::async, [&] { flush ? serializer.Flush() : serializer.Stop(); });
        const bool returned = editor.wait_for(5s) == std::future_status::ready;
        held.unlock();
        drainer.join();
        editor.wait();
        EXPECT_TRUE(returned);
        EXPECT_TRUE(callGotLock);
        // A stop ends the drain after its call; a flush has it run the rest, once.
        EXPECT_EQ(log.Count("next"), flush ? 1 : 0);
        serializer.Stop();
    }
}

// A call that throws leaves through its drain, which ends with it: a drain on another thread
// afterwards runs the calls behind it instead of leaving them to a drain that is gone.
TEST(CThreadInvokerSerializer, ACallThatThrowsEndsItsDrain)
{
    CRecordingInvoker invoker;
    CThreadInvokerSerializer serializer(&invoker, nullptr, 0);
    serializer.Start();
    CRunLog log;
    serializer.InvokeAsync(Core::MakeCommand([] { throw std::runtime_error("call"); }).release(), true);
    serializer.InvokeAsync(new CLoggingCommand(log, "after"), true);
    EXPECT_THROW(invoker.RunPosted(), std::runtime_error);
    std::thread([&] { serializer.Execute(); }).join();
    EXPECT_EQ(log.Count("after"), 1);
    serializer.Stop();
}

TEST(CThreadInvokerSerializer, ADrainStillPostedWhenTheSerializerDiesDoesNothing)
{
    CRecordingInvoker invoker;
    std::atomic<int> deletions{0};
    CRunLog log;
    {
        CThreadInvokerSerializer serializer(&invoker, nullptr, 0);
        serializer.InvokeAsync(new CLoggingCommand(log, "dropped", &deletions), true);
        EXPECT_EQ(invoker.GetPostedCount(), 1);
    }
    EXPECT_EQ(deletions.load(), 1);
    invoker.RunPosted();
    EXPECT_EQ(log.Count("dropped"), 0);
}

// --- CTimerWithThreadSynchronization ----------------------------------------------------------

TEST(CTimerWithThreadSynchronization, ABlockedInvokerGetsOneRunThenOneMoreAfterSixteenSkippedTicks)
{
    CRecordingProvider provider;
    CRecordingInvoker invoker;
    CTimerWithThreadSynchronization timer(&provider, &invoker);
    CRunLog log;
    CLoggingCommand tick(log, "tick");
    timer.AddTimer(10, &tick);
    ASSERT_EQ(provider.GetCount(), 1u);
    EXPECT_EQ(provider.GetPeriod(&tick), -1); // the provider sees an adapter, not the command

    provider.TickAll();
    EXPECT_EQ(invoker.GetPostedCount(), 1);
    for (int i = 0; i < CTimerWithThreadSynchronization::kMaxSkippedTicks; ++i)
        provider.TickAll();
    EXPECT_EQ(invoker.GetPostedCount(), 1);
    provider.TickAll();
    EXPECT_EQ(invoker.GetPostedCount(), 2);

    invoker.RunPosted();
    EXPECT_EQ(log.Count("tick"), 2);
    provider.TickAll(); // the run happened: the next tick posts at once
    EXPECT_EQ(invoker.GetPostedCount(), 1);
    timer.RemoveTimer(&tick, false);
    EXPECT_EQ(provider.GetCount(), 0u);
    invoker.RunPosted(); // posted before the removal: does nothing
    EXPECT_EQ(log.Count("tick"), 2);
}

TEST(CTimerWithThreadSynchronization, DyingItLeavesTheProviderAndItsPostedTicksDoNothing)
{
    CRecordingProvider provider;
    CRecordingInvoker invoker;
    CRunLog log;
    std::atomic<int> deletions{0};
    CLoggingCommand tick(log, "tick");
    {
        CTimerWithThreadSynchronization timer(&provider, &invoker);
        timer.AddTimer(10, &tick);
        timer.AddTimer(20, &tick); // the same adapter, re-registered
        EXPECT_EQ(provider.GetCount(), 1u);
        provider.TickAll();
        timer.RemoveTimer(new CLoggingCommand(log, "unknown", &deletions), true);
        timer.RemoveTimer(nullptr, true);
    }
    EXPECT_EQ(deletions.load(), 1);
    EXPECT_EQ(provider.GetCount(), 0u);
    invoker.RunPosted();
    EXPECT_EQ(log.Count("tick"), 0);
}

} // namespace
} // namespace Orlo::System
