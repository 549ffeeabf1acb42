#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Orlo::Core {

// A lock shared by the threads that touch one piece of data.
class ILock
{
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual ~ILock() = default;
};

// Holds a lock for its scope, so that every exit releases it. A null lock is skipped.
class CScopedLock final
{
public:
    explicit CScopedLock(ILock* lock);
    explicit CScopedLock(ILock& lock);
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;
    ~CScopedLock();

private:
    ILock* m_lock;
};

} // namespace Orlo::Core

namespace Orlo::System {

// Re-entrant lock: the thread that holds it may lock again and must unlock as often.
class CCriticalSection : public Core::ILock
{
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // Takes the lock only when that is possible at once; true when it did.
    virtual bool TryLock();

    // ILock
    void Lock() override;
    void Unlock() override;

private:
    std::recursive_mutex m_mutex;
};

// Re-entrant as CCriticalSection, for a lock that every audio block takes and rarely finds held:
// an uncontended TryLock or Unlock is one atomic instruction and no library call; a thread that
// has to wait sleeps on the lock's word.
class CLightCriticalSection final : public Core::ILock
{
public:
    CLightCriticalSection();
    CLightCriticalSection(const CLightCriticalSection&) = delete;
    CLightCriticalSection& operator=(const CLightCriticalSection&) = delete;
    ~CLightCriticalSection() override;

    // Takes the lock only when that is possible at once; true when it did.
    bool TryLock();

    // ILock
    void Lock() override;
    void Unlock() override;

private:
    std::atomic<uint32_t> m_state{0};  // 0 free, 1 held, 2 held and a thread waits or is about to
    std::atomic<uintptr_t> m_owner{0}; // the holder's thread; written by the holder only
    int m_depth = 0;                   // the holder's
};

} // namespace Orlo::System
