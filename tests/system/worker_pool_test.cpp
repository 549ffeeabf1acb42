#include "system/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "system/events.h"
#include "tests/system/thread_test_support.h"

namespace Orlo::System {
namespace {

using Testing::CLoggingCommand;
using Testing::CRunLog;

TEST(CWorkerThreadsPool, WithoutWorkersATriggerRunsOnceThroughRunIfPending)
{
    CWorkerThreadsPool pool(0, -1.0f);
    CRunLog log;
    std::atomic<int> deletions{0};
    std::unique_ptr<IPoolWorkerTask> task(pool.CreateTask(new CLoggingCommand(log, "run", &deletions), true));
    ASSERT_TRUE(task);
    EXPECT_EQ(pool.GetWorkerCount(), 0);
    EXPECT_FALSE(task->RunIfPending());
    task->Trigger();
    task->Trigger(); // still pending: one run
    EXPECT_TRUE(task->RunIfPending());
    EXPECT_FALSE(task->RunIfPending());
    EXPECT_EQ(log.Count("run"), 1);
    task.reset();
    EXPECT_EQ(deletions.load(), 1);
    EXPECT_EQ(pool.CreateTask(nullptr, true), nullptr);
}

TEST(CWorkerThreadsPool, WorkersFollowTheTasksUpToTheMaximum)
{
    CWorkerThreadsPool pool(3, -1.0f);
    CRunLog log;
    std::vector<std::unique_ptr<IPoolWorkerTask>> tasks;
    for (int i = 0; i < 5; ++i) {
        tasks.emplace_back(pool.CreateTask(new CLoggingCommand(log, "t"), true));
        EXPECT_EQ(pool.GetWorkerCount(), std::min(i + 1, 3));
    }
    EXPECT_EQ(pool.GetTaskCount(), 5);
    tasks.erase(tasks.begin() + 1); // from the middle: the others keep working
    for (auto& task : tasks)
        task->Trigger();
    EXPECT_TRUE(log.WaitForCount("t", 4));
    tasks.clear();
    EXPECT_EQ(pool.GetWorkerCount(), 0);
    EXPECT_EQ(pool.GetTaskCount(), 0);

    std::unique_ptr<IPoolWorkerTask> again(pool.CreateTask(new CLoggingCommand(log, "again"), true));
    EXPECT_EQ(pool.GetWorkerCount(), 1);
    again->Trigger();
    EXPECT_TRUE(log.WaitForCount("again", 1));
}

TEST(CWorkerThreadsPool, AWaitableTaskReturnsFromWaitAfterAWorkerRanIt)
{
    CWorkerThreadsPool pool(2, -1.0f);
    CRunLog log;
    std::unique_ptr<IWaitablePoolWorkerTask> task(
        pool.CreateWaitableTask(new CLoggingCommand(log, "run"), true));
    for (int i = 1; i <= 20; ++i) {
        task->Trigger();
        task->Wait();
        EXPECT_FALSE(task->RunIfPending()); // the worker took it
        ASSERT_EQ(log.Count("run"), i);
    }
    pool.Sync();
}

// The owner's cycle "if (!RunIfPending()) Wait();": a run by the owner itself leaves no done
// signal behind, so the next cycle's Wait returns only after the worker's run has ended.
TEST(CWorkerThreadsPool, AnOwnersOwnRunLeavesNoSignalForTheNextWait)
{
    CWorkerThreadsPool pool(1, -1.0f);
    std::mutex mutex;
    std::condition_variable changed;
    bool waitReturned = false, released = false;
    std::latch blocking(1);
    // Holds the one worker, so that the waitable task stays the owner's to run.
    std::unique_ptr<IPoolWorkerTask> blocker(pool.CreateTask(Core::MakeCommand([&] {
                                                                 blocking.count_down();
                                                                 std::unique_lock lock(mutex);
                                                                 changed.wait(lock, [&] { return released; });
                                                             }).release(),
                                                             true));
    CRunLog log;
    std::unique_ptr<IWaitablePoolWorkerTask> task(
        pool.CreateWaitableTask(new CLoggingCommand(log, "run"), true));
    blocker->Trigger();
    blocking.wait();
    task->Trigger();
    ASSERT_TRUE(task->RunIfPending());
    task->Trigger(); // the next cycle: pending until the worker is free
    // The worker is freed when Wait returns, or else after a while: a Wait that returns before
    // the worker ran the task sees one run only, however the threads are scheduled.
    std::thread releaser([&] {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return waitReturned; });
        released = true;
        changed.notify_all();
    });
    task->Wait();
    const int runs = log.Count("run");
    {
        std::lock_guard lock(mutex);
        waitReturned = true;
    }
    changed.notify_all();
    releaser.join();
    EXPECT_EQ(runs, 2);
    blocker.reset();
    task.reset();
}

TEST(CWorkerThreadsPool, DeletingAWaitableTaskWhileAWorkerRunsItWaitsWithTheTaskWhole)
{
    CWorkerThreadsPool pool(1, -1.0f);
    std::latch running(1), release(1);
    std::atomic<bool> ended{false};
    std::unique_ptr<IWaitablePoolWorkerTask> task(pool.CreateWaitableTask(Core::MakeCommand([&] {
                                                                              running.count_down();
                                                                              release.wait();
                                                                              ended.store(true);
                                                                          }).release(),
                                                                          true));
    task->Trigger();
    running.wait();
    // The worker still has to signal the task's done event when the command returns: the
    // deletion must wait for that before any part of the task goes.
    std::thread deleter([&] { task.reset(); });
    release.count_down();
    deleter.join();
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(pool.GetTaskCount(), 0);
}

TEST(CWorkerThreadsPool, ATaskNeverRunsTwiceAtOnce)
{
    CWorkerThreadsPool pool(4, -1.0f);
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> runs{0};
    std::unique_ptr<IPoolWorkerTask> task(pool.CreateTask(Core::MakeCommand([&] {
                                                              if (inside.fetch_add(1) != 0)
                                                                  overlaps.fetch_add(1);
                                                              runs.fetch_add(1);
                                                              inside.fetch_sub(1);
                                                          }).release(),
                                                          true));
    for (int i = 0; i < 2000; ++i) {
        task->Trigger();
        task->RunIfPending();
    }
    task.reset(); // waits for a run in progress
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GE(runs.load(), 1);
}

TEST(CProcessWorkerPoolShare, SharesOnePoolAndTheLastShareTakesItsWorkersAway)
{
    CRunLog log;
    {
        CProcessWorkerPoolShare first;
        CProcessWorkerPoolShare second;
        ASSERT_NE(first.Get(), nullptr);
        EXPECT_EQ(first.Get(), second.Get());
        EXPECT_EQ(first->GetMaxThreads(), CProcessWorkerPoolShare::GetProcessPoolThreadCount());
        std::unique_ptr<IWaitablePoolWorkerTask> task(
            first->CreateWaitableTask(new CLoggingCommand(log, "run"), true));
        task->Trigger();
        if (!task->RunIfPending())
            task->Wait();
        EXPECT_EQ(log.Count("run"), 1);
    }
    EXPECT_EQ(CProcessWorkerPoolShare::GetProcessPoolThreadCount(),
              std::max(CThread::GetProcessorCount() - 1, 0));
}

} // namespace
} // namespace Orlo::System
