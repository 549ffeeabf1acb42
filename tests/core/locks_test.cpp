/*
 * Checks that both lock types are reentrant and exclude other threads, and that the scoped guard
 * releases what it took. Whether a lock is free can only be asked from another thread, because the
 * owner's own TryLock succeeds again; TryLockFromAnotherThread does this for the tests. Each
 * successful Lock or TryLock needs its own Unlock on the same thread.
 */
#include "core/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Orlo::Core::CScopedLock;
using Orlo::System::CCriticalSection;
using Orlo::System::CLightCriticalSection;

template <class Lock> bool TryLockFromAnotherThread(Lock& lock)
{
    bool locked = false;
    std::thread([&] {
        // The new thread gives back what it took, as the lock belongs to the thread that locked
        // it. The join comes before the result is read, so a plain bool is enough.
        locked = lock.TryLock();
        if (locked)
            lock.Unlock();
    }).join();
    return locked;
}

// The library's lock and the light one behave alike.
template <class Lock> class ReentrantLock : public testing::Test
{
};
using LockTypes = testing::Types<CCriticalSection, CLightCriticalSection>;
TYPED_TEST_SUITE(ReentrantLock, LockTypes);

TYPED_TEST(ReentrantLock, IsReentrantForTheOwningThread)
{
    TypeParam lock;
    lock.Lock();
    lock.Lock();
    // This raises the depth to 3, so the two Unlock calls that follow leave it held once.
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
    lock.Unlock();
    EXPECT_FALSE(TryLockFromAnotherThread(lock)); // still held once
    lock.Unlock();
    EXPECT_TRUE(TryLockFromAnotherThread(lock));
}

TYPED_TEST(ReentrantLock, TryLockFailsAtOnceWhileAnotherThreadHoldsIt)
{
    TypeParam lock;
    lock.Lock();
    EXPECT_FALSE(TryLockFromAnotherThread(lock));
    lock.Unlock();
}

// Threads that wait in Lock sleep until the holder lets go, and each then holds it alone: a
// plain counter under the lock loses no increment.
TYPED_TEST(ReentrantLock, WaitersTakeTheLockInTurnAndLoseNoUpdate)
{
    TypeParam lock;
    int counter = 0;
    std::atomic<bool> go{false};
    constexpr int kThreads = 4, kRounds = 20000;
    lock.Lock(); // the threads start against a held lock
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                // A third of the rounds take the lock by spinning on TryLock, and t shifts them:
                // thread 0 does so in rounds 0 and 3, thread 1 in rounds 2 and 5. Both ways in
                // thus compete with each other.
                if ((i + t) % 3 == 0) {
                    while (!lock.TryLock())
                        std::this_thread::yield();
                } else {
                    lock.Lock();
                }
                lock.Lock(); // nested
                ++counter;
                lock.Unlock();
                lock.Unlock();
            }
        });
    go.store(true);
    // Gives the threads time to run into the held lock. The count does not depend on the length of
    // the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++counter;
    lock.Unlock();
    for (std::thread& thread : threads)
        thread.join();
    // 4 * 20000 rounds plus the one increment made here under the lock: 80001.
    EXPECT_EQ(counter, kThreads * kRounds + 1);
    EXPECT_TRUE(TryLockFromAnotherThread(lock));
}

TEST(ScopedLock, ReleasesTheLockOnLeavingItsScope)
{
    CCriticalSection lock;
    {
        CScopedLock guard(lock);
        EXPECT_FALSE(TryLockFromAnotherThread(lock));
        // The pointer form locks a second time on the same thread, so the lock is free below only
        // if both guards have released it.
        CScopedLock nested(&lock);
    }
    EXPECT_TRUE(TryLockFromAnotherThread(lock));
}

TEST(ScopedLock, SkipsANullLock)
{
    // The cast gives null the type of a lock pointer. The guard's destructor, which runs at the
    // end of the test, must skip the null too.
    CScopedLock guard(static_cast<Orlo::Core::ILock*>(nullptr));
    SUCCEED();
}

} // namespace
