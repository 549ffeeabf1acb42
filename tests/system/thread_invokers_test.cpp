/*
 * Checks the rules for handing commands to another thread: which calls are accepted, on which
 * thread and in what order they run, and who deletes them. Most tests bind a call queue to the
 * test's own thread and pump it by hand, so nothing queued runs before the test asks for it. The
 * commands write to a shared log and count their deletions, which shows both lost and repeated
 * runs. The cancellable invoker is tested as a layer over such a queue, and at the end over a real
 * loop thread racing with flushes.
 */
#include "system/thread_invokers.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <thread>

#include "system/events.h"
#include "system/message_loop.h"
#include "tests/system/thread_test_support.h"

namespace Orlo::System {
namespace {

using Testing::CLoggingCommand;
using Testing::CRunLog;

// True once the queue's descriptor polls readable (a failure guard, not a pause).
bool WaitReadable(const CThreadCallQueue& queue)
{
    // poll gives 1 when the descriptor is ready, 0 on timeout and -1 on error, so comparing with 1
    // treats the last two alike as failure.
    pollfd watched{queue.GetWakeDescriptor(), POLLIN, 0};
    return poll(&watched, 1, 20000) == 1;
}

bool IsReadableNow(const CThreadCallQueue& queue)
{
    // A timeout of zero makes poll report the present state without waiting.
    pollfd watched{queue.GetWakeDescriptor(), POLLIN, 0};
    return poll(&watched, 1, 0) == 1;
}

// --- CThreadCallQueue -------------------------------------------------------------------------

TEST(CThreadCallQueue, WithoutAThreadCallsAreRefusedAndOwnedCommandsDeleted)
{
    CThreadCallQueue queue;
    CRunLog log;
    std::atomic<int> deletions{0};
    EXPECT_FALSE(queue.IsInvokerThread());
    EXPECT_FALSE(queue.InvokeAsync(new CLoggingCommand(log, "a", &deletions), true));
    EXPECT_FALSE(queue.InvokeSync(new CLoggingCommand(log, "s", &deletions), true));
    EXPECT_FALSE(queue.InvokeAsync(nullptr, true));
    // One deletion for each of the two owned commands; the null command is refused too and adds
    // none.
    EXPECT_EQ(deletions.load(), 2);
    EXPECT_TRUE(log.GetEntries().empty());
}

TEST(CThreadCallQueue, OnItsThreadSyncRunsAtOnceAndAsyncWaitsForThePumpInOrder)
{
    CThreadCallQueue queue;
    queue.BindToCurrentThread();
    ASSERT_GE(queue.GetWakeDescriptor(), 0);
    CRunLog log;
    std::atomic<int> deletions{0};
    EXPECT_TRUE(queue.InvokeAsync(new CLoggingCommand(log, "a1", &deletions), true));
    EXPECT_TRUE(queue.InvokeSync(new CLoggingCommand(log, "sync", &deletions), true));
    EXPECT_TRUE(queue.InvokeAsync(new CLoggingCommand(log, "a2", &deletions), true));
    // a1 was queued first, yet only the sync call has run: on the queue's own thread it does not
    // wait behind queued calls.
    EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"sync"}));
    EXPECT_TRUE(IsReadableNow(queue));

    // Pump returns how many queued calls it took, here a1 and a2; the sync call never went through
    // the queue.
    EXPECT_EQ(queue.Pump(), 2);
    EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"sync", "a1", "a2"}));
    EXPECT_EQ(deletions.load(), 3);
    EXPECT_FALSE(IsReadableNow(queue));
}

TEST(CThreadCallQueue, APumpRunsOnlyWhatWasQueuedBeforeIt)
{
    CThreadCallQueue queue;
    queue.BindToCurrentThread();
    CRunLog log;
    queue.InvokeAsync(Core::MakeCommand([&] {
                          log.Add("first");
                          queue.InvokeAsync(new CLoggingCommand(log, "requeued"), true);
                      }).release(),
                      true);
    // The first command queues another while it runs, but this Pump still counts 1. A command that
    // keeps requeuing itself therefore cannot hold a Pump forever.
    EXPECT_EQ(queue.Pump(), 1);
    EXPECT_TRUE(IsReadableNow(queue)); // the new call raised the flag again
    EXPECT_EQ(queue.Pump(), 1);
    EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"first", "requeued"}));
}

TEST(CThreadCallQueue, SyncCallsFromOtherThreadsRunOnTheQueueThreadWhenItPumps)
{
    CThreadCallQueue queue;
    queue.BindToCurrentThread();
    CRunLog log;
    // Lives on the test's stack and is passed with false, so the queue must not delete it; the
    // caller is joined before it goes out of scope.
    CLoggingCommand command(log, "sync");
    std::atomic<bool> result{false};
    std::thread caller([&] {
        EXPECT_EQ(queue.Pump(), 0); // not its thread: does nothing
        result.store(queue.InvokeSync(&command, false));
    });
    // The call must be queued before the Pump below. A Pump that came too early would find
    // nothing, and the join would then wait for a caller still blocked in InvokeSync.
    ASSERT_TRUE(WaitReadable(queue));
    EXPECT_EQ(queue.Pump(), 1);
    caller.join();
    EXPECT_TRUE(result.load());
    EXPECT_EQ(command.GetLastThread(), CThread::GetCurrentThreadId());
}

TEST(CThreadCallQueue, UnbindingReleasesWaitingCallersAndDropsTheirCalls)
{
    auto queue = std::make_unique<CThreadCallQueue>();
    queue->BindToCurrentThread();
    CRunLog log;
    std::atomic<int> deletions{0};
    // Starts at -1 so that a result never stored differs from a refused call (0) and a completed
    // one (1).
    std::atomic<int> result{-1};
    queue->InvokeAsync(new CLoggingCommand(log, "async", &deletions), true);
    std::thread caller(
        [&] { result.store(queue->InvokeSync(new CLoggingCommand(log, "sync", &deletions), true) ? 1 : 0); });
    // Waits until both calls are queued. Unbinding earlier could refuse the sync call outright,
    // and the release of a caller that is already waiting would go untested.
    while (queue->GetPendingCount() < 2)
        std::this_thread::yield();
    queue->Unbind();
    caller.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(deletions.load(), 2);
    EXPECT_TRUE(log.GetEntries().empty());
    EXPECT_FALSE(queue->InvokeAsync(new CLoggingCommand(log, "late", &deletions), true));
    EXPECT_EQ(deletions.load(), 3);
}

TEST(CThreadCallQueue, DestroyingTheQueueReleasesWaitingCallers)
{
    auto queue = std::make_unique<CThreadCallQueue>();
    queue->BindToCurrentThread();
    CRunLog log;
    std::atomic<int> result{-1};
    std::thread caller(
        [&] { result.store(queue->InvokeSync(new CLoggingCommand(log, "sync"), true) ? 1 : 0); });
    // The caller must be inside InvokeSync before the reset, which also clears the pointer that
    // its lambda reads.
    while (queue->GetPendingCount() < 1)
        std::this_thread::yield();
    queue.reset();
    caller.join();
    EXPECT_EQ(result.load(), 0);
}

// --- CMainThreadInvoker ------------------------------------------------------------------------

TEST(CMainThreadInvoker, EnsureWindowMovesItToTheCallingThreadAndRunsWhatWasPending)
{
    GUI::CMainThreadInvoker invoker;
    CRunLog log;
    EXPECT_FALSE(invoker.HasWindow());
    EXPECT_FALSE(invoker.InvokeAsync(new CLoggingCommand(log, "refused"), true));

    std::thread first([&] { invoker.EnsureWindow(); });
    first.join(); // bound to a thread that is gone: calls wait
    EXPECT_TRUE(invoker.HasWindow());
    EXPECT_FALSE(invoker.IsInvokerThread());
    CLoggingCommand pending(log, "pending");
    EXPECT_TRUE(invoker.InvokeAsync(&pending, false));

    invoker.EnsureWindow();
    EXPECT_TRUE(invoker.IsInvokerThread());
    // Logged without any Pump: EnsureWindow itself ran the waiting call while moving to this
    // thread.
    EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"pending"}));
    EXPECT_EQ(pending.GetLastThread(), CThread::GetCurrentThreadId());

    invoker.InvokeAsync(new CLoggingCommand(log, "next"), true);
    invoker.EnsureWindow(); // its thread already: changes nothing, runs nothing
    EXPECT_EQ(log.Count("next"), 0);
    EXPECT_EQ(invoker.Pump(), 1);
}

// --- CCancellableThreadInvoker ----------------------------------------------------------------

// A cancellable invoker over a call queue that the test pumps by hand.
class CancellableTest : public testing::Test
{
protected:
    CancellableTest() { m_queue.BindToCurrentThread(); }

    // Outlives the invokers that point to it, since those are locals of the test bodies.
    CThreadCallQueue m_queue;
    CRunLog m_log;
    std::atomic<int> m_deletions{0};
};

TEST_F(CancellableTest, ACallRunOnTheInvokerLeavesNothingPending)
{
    CCancellableThreadInvoker invoker(&m_queue);
    EXPECT_TRUE(invoker.InvokeAsync(new CLoggingCommand(m_log, "a", &m_deletions), true));
    // Counts the invoker's own record of the call, which drops to 0 once the queue has run its
    // copy.
    EXPECT_EQ(invoker.GetPendingCount(), 1);
    m_queue.Pump();
    EXPECT_EQ(m_log.Count("a"), 1);
    EXPECT_EQ(invoker.GetPendingCount(), 0);
    EXPECT_EQ(m_deletions.load(), 1);
}

TEST_F(CancellableTest, FlushRunsPendingCallsHereAndTheirLateCopiesDoNothing)
{
    CCancellableThreadInvoker invoker(&m_queue);
    invoker.InvokeAsync(new CLoggingCommand(m_log, "a", &m_deletions), true);
    invoker.InvokeAsync(new CLoggingCommand(m_log, "b", &m_deletions), true);
    // Disabling refuses new calls only; the two already accepted still run in the flush, in order.
    invoker.SetEnabled(false);
    invoker.FlushPending();
    EXPECT_EQ(m_log.GetEntries(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(m_deletions.load(), 0); // the copies still travelling hold them
    // Both copies are still taken from the queue and counted, but they run nothing; taking them is
    // what finally deletes the commands.
    EXPECT_EQ(m_queue.Pump(), 2);
    EXPECT_EQ(m_log.GetEntries(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(m_deletions.load(), 2);
}

// Every invoker owns an owned command from the call on, so a refused one is deleted there, once,
// unrun; a command not handed over stays the caller's.
TEST_F(CancellableTest, ARefusedOwnedCallIsDeletedOnceAndNeverRuns)
{
    CCancellableThreadInvoker disabled(&m_queue);
    disabled.SetEnabled(false);
    CThreadCallQueue unbound; // refuses: no thread
    CCancellableThreadInvoker over(&unbound);
    CCancellableThreadInvoker none(nullptr);
    for (CCancellableThreadInvoker* invoker : {&disabled, &over, &none}) {
        // Needed in each round: the kept command adds its own deletion when the round ends, which
        // would leave 2 here for the next invoker.
        m_deletions = 0;
        EXPECT_FALSE(invoker->InvokeAsync(new CLoggingCommand(m_log, "refused", &m_deletions), true));
        EXPECT_EQ(m_deletions.load(), 1);
        CLoggingCommand kept(m_log, "kept", &m_deletions);
        EXPECT_FALSE(invoker->InvokeAsync(&kept, false));
        EXPECT_EQ(m_deletions.load(), 1);
        EXPECT_EQ(invoker->GetPendingCount(), 0);
    }
    EXPECT_EQ(m_queue.GetPendingCount(), 0);
    EXPECT_EQ(m_log.GetEntries(), std::vector<std::string>{});
}

TEST_F(CancellableTest, DestroyingItCancelsWhatIsStillPending)
{
    {
        CCancellableThreadInvoker invoker(&m_queue);
        invoker.InvokeAsync(new CLoggingCommand(m_log, "cancelled", &m_deletions), true);
    }
    // The copy outlives its invoker in the queue, so Pump still counts it, but the command is
    // deleted without being run.
    EXPECT_EQ(m_queue.Pump(), 1);
    EXPECT_EQ(m_log.Count("cancelled"), 0);
    EXPECT_EQ(m_deletions.load(), 1);
}

TEST(CCancellableThreadInvoker, EachCallRunsExactlyOnceWhenAFlushRacesTheInvokerThread)
{
    // Declared first and so destroyed last, after the log and counters that the commands use. The
    // InvokeSync below makes sure that no copy still needs them by then.
    CMessageLoopThread loop;
    constexpr int kCalls = 200;
    // One counter per call, because a single total of 200 would hide one call run twice and
    // another lost.
    std::atomic<int> runs[kCalls] = {};
    std::atomic<int> deletions{0};
    CRunLog log;
    {
        CCancellableThreadInvoker invoker(&loop);
        for (int i = 0; i < kCalls; ++i) {
            invoker.InvokeAsync(
                new CLoggingCommand(log, "run", &deletions, [&runs, i] { runs[i].fetch_add(1); }), true);
            // Flushes after calls 25, 75, 125 and 175, while the loop may be running the same
            // calls.
            if (i % 50 == 25)
                invoker.FlushPending();
        }
        invoker.SetEnabled(false);
        invoker.FlushPending();
        EXPECT_EQ(invoker.GetPendingCount(), 0);
        // Every copy has reached the loop once this returns.
        loop.InvokeSync(Core::MakeCommand([] {}).release(), true);
    }
    for (int i = 0; i < kCalls; ++i)
        ASSERT_EQ(runs[i].load(), 1) << i;
    EXPECT_EQ(deletions.load(), kCalls);
}

} // namespace
} // namespace Orlo::System
