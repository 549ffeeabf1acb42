#include "core/locks.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Orlo::Core::CScopedLock;
using Orlo::System::CCriticalSection;

bool TryLockFromAnotherThread(CCriticalSection& lock)
{
    bool locked = false;
    std::thread([&] {
        locked = lock.TryLock();
        if (locked)
            lock.Unlock();
    }).join();
    return locked;
}

TEST(CriticalSection, IsReentrantForTheOwningThread)
{
    CCriticalSection lock;
    lock.Lock();
    lock.Lock();
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
    lock.Unlock();
    EXPECT_FALSE(TryLockFromAnotherThread(lock)); // still held once
    lock.Unlock();
    EXPECT_TRUE(TryLockFromAnotherThread(lock));
}

TEST(CriticalSection, TryLockFailsAtOnceWhileAnotherThreadHoldsIt)
{
    CCriticalSection lock;
    lock.Lock();
    EXPECT_FALSE(TryLockFromAnotherThread(lock));
    lock.Unlock();
}

TEST(ScopedLock, ReleasesTheLockOnLeavingItsScope)
{
    CCriticalSection lock;
    {
        CScopedLock guard(lock);
        EXPECT_FALSE(TryLockFromAnotherThread(lock));
        CScopedLock nested(&lock);
    }
    EXPECT_TRUE(TryLockFromAnotherThread(lock));
}

TEST(ScopedLock, SkipsANullLock)
{
    CScopedLock guard(static_cast<Orlo::Core::ILock*>(nullptr));
    SUCCEED();
}

} // namespace
