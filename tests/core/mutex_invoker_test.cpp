/*
 * Exercises an invoker that runs a command under its lock before the call returns. The tests pass
 * commands in with an ownership flag, and counters captured by reference show whether a command
 * ran, was deleted or overlapped another. The lock has to be re-entrant, since both a running
 * command and the holder of GetLock() may invoke again on the same thread.
 */
#include "core/mutex_invoker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "core/command.h"

namespace {

using Orlo::Core::ICommand;
using Orlo::Core::MakeCommand;
using Orlo::System::CMutexThreadInvoker;

// Counts into the caller's integers, which must outlive the command because the destructor writes
// to one of them.
class CCountedCommand final : public ICommand
{
public:
    CCountedCommand(int& runs, int& destroyed) : m_runs(runs), m_destroyed(destroyed) {}
    ~CCountedCommand() override { ++m_destroyed; }
    void Execute() override { ++m_runs; }

private:
    int& m_runs;
    int& m_destroyed;
};

TEST(MutexThreadInvoker, RunsAtOnceAndDeletesOnlyOwnedCommands)
{
    CMutexThreadInvoker invoker;
    int runs = 0;
    int destroyed = 0;
    EXPECT_TRUE(invoker.InvokeAsync(new CCountedCommand(runs, destroyed), true));
    EXPECT_EQ(runs, 1); // async has run before it returns
    EXPECT_EQ(destroyed, 1);

    CCountedCommand kept(runs, destroyed);
    EXPECT_TRUE(invoker.InvokeSync(&kept, false));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(invoker.IsInvokerThread());
    // A null command is refused with false, even when ownership is passed.
    EXPECT_FALSE(invoker.InvokeSync(nullptr, true));
}

TEST(MutexThreadInvoker, CommandMayInvokeThroughTheSameInvoker)
{
    CMutexThreadInvoker invoker;
    int inner = 0;
    auto innerCommand = MakeCommand([&] { ++inner; });
    auto outer = MakeCommand([&] { invoker.InvokeSync(innerCommand.get(), false); });
    invoker.InvokeSync(outer.get(), false);
    EXPECT_EQ(inner, 1);
}

TEST(MutexThreadInvoker, CommandsFromTwoThreadsNeverOverlap)
{
    CMutexThreadInvoker invoker;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int runs = 0;
    auto command = MakeCommand([&] {
        // The increment yields 1 for a command that is alone and 2 if another is still inside.
        if (++inside != 1)
            ++overlaps;
        std::this_thread::yield(); // widens the window an unlocked run would overlap in
        // A plain int, guarded only by the invoker's lock; without it, increments could be lost
        // and the total fall short of 4000.
        ++runs;
        --inside;
    });
    constexpr int kRounds = 2000;
    // Releases both threads together, so that one does not finish its rounds before the other
    // starts.
    std::latch start(2);
    auto work = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i)
            invoker.InvokeAsync(command.get(), false);
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(runs, 2 * kRounds);
}

TEST(MutexThreadInvoker, WorkUnderItsLockExcludesInvokedCommands)
{
    CMutexThreadInvoker invoker;
    std::atomic<bool> ran{false};
    auto command = MakeCommand([&] { ran = true; });
    std::latch invoking(1);

    invoker.GetLock()->Lock();
    bool ownRan = false;
    auto own = MakeCommand([&] { ownRan = true; });
    invoker.InvokeSync(own.get(), false); // the holder itself does not wait
    EXPECT_TRUE(ownRan);

    std::thread other([&] {
        // Counted down before the invoke, because InvokeSync blocks until the main thread unlocks.
        invoking.count_down();
        invoker.InvokeSync(command.get(), false);
    });
    invoking.wait();
    // Without the exclusion the command would run within this time; with it, it never does.
    for (int i = 0; i < 20 && !ran.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(ran.load()); // cannot run while this thread holds the lock
    // Must come before join: the other thread waits for this lock, so joining first would hang.
    invoker.GetLock()->Unlock();
    other.join();
    EXPECT_TRUE(ran.load());
}

} // namespace
