#include "system/synchronous_calls.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <utility>

#include "core/work_clock.h"
#include "system/message_loop.h"
#include "system/thread_invokers.h"
#include "tests/system/thread_test_support.h"

namespace Orlo::System {
namespace {

using Testing::CRunLog;
using Testing::RunWithDeadline;

// A synchronous call whose command is a lambda; records the thread it ran on.
bool CallOn(IThreadInvoker& invoker, CRunLog& log, const std::string& name, uint32_t& thread,
            std::function<void()> inner = {})
{
    return invoker.InvokeSync(Core::MakeCommand([&log, &thread, name, inner] {
                                  thread = CThread::GetCurrentThreadId();
                                  if (inner)
                                      inner();
                                  log.Add(name);
                              }).release(),
                              true);
}

uint32_t ThreadOf(CMessageLoop& loop)
{
    uint32_t id = 0;
    loop.InvokeSync(Core::MakeCommand([&] { id = CThread::GetCurrentThreadId(); }).release(), true);
    return id;
}

TEST(SynchronousCalls, TwoLoopsCallingEachOtherSynchronouslyDoNotDeadlock)
{
    RunWithDeadline("TwoLoops", [] {
        CMessageLoopThread a;
        CMessageLoopThread b;
        CRunLog log;
        uint32_t outer = 0, middle = 0, inner = 0;
        bool innerResult = false, middleResult = false;
        const bool result = CallOn(a, log, "a", outer, [&] {
            middleResult = CallOn(b, log, "b", middle, [&] {
                // a waits for this very call: it must serve the call while it waits.
                innerResult = CallOn(a, log, "a again", inner);
            });
        });
        EXPECT_TRUE(result);
        EXPECT_TRUE(middleResult);
        EXPECT_TRUE(innerResult);
        EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"a again", "b", "a"}));
        EXPECT_EQ(outer, ThreadOf(a));
        EXPECT_EQ(inner, ThreadOf(a));
        EXPECT_EQ(middle, ThreadOf(b));
    });
}

TEST(SynchronousCalls, NestedThreeDeepAcrossThreeLoops)
{
    RunWithDeadline("ThreeDeep", [] {
        CMessageLoopThread a;
        CMessageLoopThread b;
        CMessageLoopThread c;
        CRunLog log;
        uint32_t threads[5] = {};
        // a -> b -> c -> a -> b: every thread on the way waits and serves at once.
        const bool result = CallOn(a, log, "a", threads[0], [&] {
            CallOn(b, log, "b", threads[1], [&] {
                CallOn(c, log, "c", threads[2],
                       [&] { CallOn(a, log, "a2", threads[3], [&] { CallOn(b, log, "b2", threads[4]); }); });
            });
        });
        EXPECT_TRUE(result);
        EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"b2", "a2", "c", "b", "a"}));
        EXPECT_EQ(threads[0], ThreadOf(a));
        EXPECT_EQ(threads[3], ThreadOf(a));
        EXPECT_EQ(threads[1], ThreadOf(b));
        EXPECT_EQ(threads[4], ThreadOf(b));
        EXPECT_EQ(threads[2], ThreadOf(c));
    });
}

// The host's main thread (a call queue it pumps) and the plug-in's message-loop thread call each
// other: the main thread waits on the loop, whose command flushes edits on the main thread.
TEST(SynchronousCalls, AThreadWaitingOnALoopServesSynchronousCallsToItsOwnQueueButNotPostedOnes)
{
    RunWithDeadline("QueueAndLoop", [] {
        GUI::CMainThreadInvoker mainThread;
        mainThread.EnsureWindow();
        CMessageLoopThread loop;
        CRunLog log;
        uint32_t flushThread = 0, tickThread = 0;
        bool flushed = false;
        std::latch posted(1);
        // Queued before the wait: as a posted message, it waits for the main thread's pump.
        ASSERT_TRUE(mainThread.InvokeAsync(Core::MakeCommand([&] { log.Add("posted"); }).release(), true));
        const bool result = CallOn(loop, log, "tick", tickThread,
                                   [&] { flushed = CallOn(mainThread, log, "flush", flushThread); });
        EXPECT_TRUE(result);
        EXPECT_TRUE(flushed);
        EXPECT_EQ(flushThread, CThread::GetCurrentThreadId());
        EXPECT_EQ(tickThread, ThreadOf(loop));
        EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"flush", "tick"}));
        EXPECT_EQ(mainThread.Pump(), 1);
        EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"flush", "tick", "posted"}));
    });
}

TEST(SynchronousCalls, ALoopWaitingOnAnotherThreadServesSynchronousCallsOfAThirdOne)
{
    RunWithDeadline("LoopServesThirdThread", [] {
        CMessageLoopThread loop;
        CThreadCallQueue queue;
        CRunLog log;
        std::latch bound(1), loopBusy(1), served(1);
        // The queue's thread pumps only after the loop has served this thread's call.
        std::thread queueThread([&] {
            queue.BindToCurrentThread();
            bound.count_down();
            served.wait();
            while (queue.Pump() == 0) {
                pollfd watched{queue.GetWakeDescriptor(), POLLIN, 0};
                poll(&watched, 1, 10000);
            }
        });
        bound.wait();
        std::thread waiter([&] {
            uint32_t loopThread = 0, queueThreadId = 0;
            CallOn(loop, log, "loop", loopThread, [&] {
                loopBusy.count_down();
                CallOn(queue, log, "queue", queueThreadId);
            });
        });
        loopBusy.wait();
        uint32_t thirdThread = 0;
        EXPECT_TRUE(CallOn(loop, log, "third", thirdThread));
        EXPECT_EQ(thirdThread, ThreadOf(loop));
        served.count_down();
        waiter.join();
        queueThread.join();
        EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"third", "queue", "loop"}));
    });
}

TEST(SynchronousCalls, DestroyingALoopReleasesAWaitingCallerThatServesItsOwnQueue)
{
    RunWithDeadline("Release", [] {
        auto loop = std::make_unique<CMessageLoop>(); // never started: the call waits
        CThreadCallQueue queue;
        queue.BindToCurrentThread();
        std::latch queued(1);
        std::thread destroyer([&] {
            queued.wait();
            while (loop->GetQueuedCallCount() == 0)
                std::this_thread::yield();
            loop.reset();
        });
        queued.count_down();
        EXPECT_FALSE(loop->InvokeSync(Core::MakeCommand([] {}).release(), true));
        destroyer.join();
    });
}

// A synchronous call's run on the other thread is the waiting turn's time; the time before it, the
// other thread busy with work of its own, is not.
TEST(SynchronousCalls, AWaitingTurnIsChargedTheCallsRunOnly)
{
    using namespace std::chrono_literals;
    struct SCase
    {
        const char* name;
        std::chrono::milliseconds before; // the loop's own work queued ahead of the call
        std::chrono::milliseconds run;
        bool stopped;
    };
    const SCase cases[] = {
        {"a run of ten limits", 0ms, 250ms, true},
        {"a short run after ten limits of the loop's own", 250ms, 0ms, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMessageLoopThread loop;
        Core::CWorkClock clock;
        clock.SetLimitFactor(0.1); // 25 ms a turn
        const Core::CWorkTurn turn(&clock);
        const auto before = c.before;
        loop.InvokeAsync(Core::MakeCommand([before] { std::this_thread::sleep_for(before); }).release(),
                         true);
        const auto run = c.run;
        EXPECT_TRUE(
            loop.InvokeSync(Core::MakeCommand([run] { std::this_thread::sleep_for(run); }).release(), true));
        EXPECT_EQ(Core::WorkCheckNow("a synchronous call"), !c.stopped);
    }
}

} // namespace
} // namespace Orlo::System

namespace Orlo::System {
namespace {

// Holds a loop's thread inside one long call until the test lets it go, as a worker in one long
// native call: nothing of the wall clock decides what the test sees.
class CHeldLoop
{
public:
    CHeldLoop()
    {
        m_loop.InvokeAsync(Core::MakeCommand([this] {
                               m_entered.count_down();
                               m_release.wait();
                           }).release(),
                           true);
        m_entered.wait();
    }
    ~CHeldLoop() { Release(); }
    void Release()
    {
        if (!std::exchange(m_released, true))
            m_release.count_down();
    }
    CMessageLoopThread& Loop() { return m_loop; }

private:
    CMessageLoopThread m_loop;
    std::latch m_entered{1};
    std::latch m_release{1};
    bool m_released = false;
};

TEST(SynchronousCallDeadline, ACallNotBegunByTheDeadlineIsWithdrawnAndNeverRuns)
{
    CRunLog log;
    std::atomic<int> deletions{0};
    {
        CHeldLoop held;
        bool answered = true;
        {
            const CSyncCallDeadline bounded(0);
            answered = held.Loop().InvokeSync(new Testing::CLoggingCommand(log, "withdrawn", &deletions), true);
        }
        // Answered while the loop's thread is still held.
        EXPECT_FALSE(answered);
        held.Release();
        // A later call runs: the withdrawn one, queued before it, did not.
        EXPECT_TRUE(held.Loop().InvokeSync(new Testing::CLoggingCommand(log, "later"), true));
        EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"later"}));
        EXPECT_EQ(deletions.load(), 1); // the owned command went where it waited
    }
}

TEST(SynchronousCallDeadline, ACallAnsweredInTimeOrAlreadyRunningIsWaitedFor)
{
    CMessageLoopThread loop;
    CRunLog log;
    {
        // Control: a loop that answers gives the call's own result.
        const CSyncCallDeadline bounded(BoundedWaitNs());
        EXPECT_TRUE(loop.InvokeSync(new Testing::CLoggingCommand(log, "answered"), true));
    }
    {
        // A call that began runs past the deadline: what it reaches may be the caller's.
        int written = 0;
        const CSyncCallDeadline bounded(1'000'000);
        const int64_t deadline = CSyncCallDeadline::Current();
        EXPECT_TRUE(loop.InvokeSync(Core::MakeCommand([&] {
                                        while (CSyncCallDeadline::Now() <= deadline)
                                            std::this_thread::yield();
                                        written = 1;
                                    }).release(),
                                    true));
        EXPECT_EQ(written, 1);
    }
    EXPECT_EQ(CSyncCallDeadline::Current(), INT64_MAX);
}

TEST(SynchronousCallDeadline, TheCallsServedDuringABoundedWaitAreNotBounded)
{
    RunWithDeadline("ServedUnbounded", [] {
        CMessageLoopThread a;
        CThreadCallQueue here;
        here.BindToCurrentThread();
        int64_t seenInServed = 0;
        // This thread waits on a (bounded), and serves a's call to it meanwhile (unbounded).
        const CSyncCallDeadline bounded(BoundedWaitNs());
        EXPECT_TRUE(a.InvokeSync(Core::MakeCommand([&] {
                                     here.InvokeSync(Core::MakeCommand([&] {
                                                         seenInServed = CSyncCallDeadline::Current();
                                                     }).release(),
                                                     true);
                                 }).release(),
                                 true));
        EXPECT_EQ(seenInServed, INT64_MAX);
        EXPECT_NE(CSyncCallDeadline::Current(), INT64_MAX);
    });
}

TEST(SynchronousCallDeadline, InASkinsTurnTheWaitIsWhatIsLeftOfIt)
{
    EXPECT_GT(BoundedWaitNs(), 0); // the plug-in's own work: bounded, never cut to nothing
    EXPECT_LT(BoundedWaitNs(), INT64_MAX);
    Core::CWorkClock clock;
    const Core::CWorkTurn turn(&clock);
    EXPECT_LE(BoundedWaitNs(), clock.GetLimitNs(Core::CWorkClock::EKind::kTurn));
    clock.Stop("a test");
    EXPECT_EQ(BoundedWaitNs(), 0);
}

} // namespace
} // namespace Orlo::System

namespace Orlo::System {
namespace {

// Reads that gave up on a busy loop do not pile up in its queue while it stays busy.
TEST(SynchronousCallDeadline, WithdrawnCallsDoNotPileUpBehindABusyLoop)
{
    CHeldLoop held;
    CRunLog log;
    Testing::CLoggingCommand copy(log, "copy"); // a proxy's own copy command, not owned
    for (int i = 0; i < 10000; ++i) {
        const CSyncCallDeadline bounded(0);
        EXPECT_FALSE(held.Loop().InvokeSync(&copy, false));
    }
    EXPECT_LT(held.Loop().GetQueuedCallCount(), 200);
    held.Release();
    EXPECT_TRUE(held.Loop().InvokeSync(&copy, false));
    EXPECT_EQ(log.Count("copy"), 1);
}

} // namespace
} // namespace Orlo::System
