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

// The standard library's mutexes end without telling the thread sanitizer (their destructor does
// nothing), so the next one at the same stack address would inherit their lock order. Their
// owners call this as they end; outside that sanitizer it does nothing.
void ForgetMutex(void* mutex);

} // namespace Orlo::Core

namespace Orlo::System {

// Re-entrant lock: the thread that holds it may lock again and must unlock as often.
class CCriticalSection : public Core::ILock
{
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    ~CCriticalSection() override { Core::ForgetMutex(&m_mutex); }

    // Takes the lock only when that is possible at once; true when it did.
    virtual bool TryLock();

    // ILock
    void Lock() override;
    void Unlock() override;

private:
    std::recursive_mutex m_mutex;
};

// Re-entrant as CCriticalSection, for a lock that every audio block takes and rarely finds held:
// an uncontended TryLock or Unlock is one atomic instruction, inline, and no library call; a
// thread that has to wait sleeps on the lock's word.
class CLightCriticalSection final : public Core::ILock
{
public:
    CLightCriticalSection();
    CLightCriticalSection(const CLightCriticalSection&) = delete;
    CLightCriticalSection& operator=(const CLightCriticalSection&) = delete;
    ~CLightCriticalSection() override;

    // Takes the lock only when that is possible at once; true when it did.
    bool TryLock()
    {
#if defined(__SANITIZE_THREAD__)
        return TryLockAnnotated();
#else
        const uintptr_t self = ThreadToken();
        // Only this thread ever stores its own token: a stale read never matches it.
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        uint32_t free = 0;
        if (!m_state.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
#endif
    }

    // ILock
    void Lock() override;
    void Unlock() override
    {
#if defined(__SANITIZE_THREAD__)
        UnlockAnnotated();
#else
        if (--m_depth == 0) {
            m_owner.store(0, std::memory_order_relaxed);
            if (m_state.exchange(0, std::memory_order_release) == 2)
                Wake();
        }
#endif
    }

private:
    // The calling thread's token: its thread pointer, which no other live thread shares.
    static uintptr_t ThreadToken() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }
    void Wake();
#if defined(__SANITIZE_THREAD__)
    // With the thread sanitizer's lock annotations, which check this lock's order and pairs.
    bool TryLockAnnotated();
    void UnlockAnnotated();
#endif

    std::atomic<uint32_t> m_state{0};  // 0 free, 1 held, 2 held and a thread waits or is about to
    std::atomic<uintptr_t> m_owner{0}; // the holder's thread; written by the holder only
    int m_depth = 0;                   // the holder's
};

} // namespace Orlo::System
