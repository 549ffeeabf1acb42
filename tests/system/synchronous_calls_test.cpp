#include "system/synchronous_calls.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <functional>
#include <latch>
#include <thread>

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
