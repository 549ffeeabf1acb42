/*
 * Takes and releases the scope guard's lock, forwards the standard re-entrant mutex, and holds the
 * slow half of the light lock. That lock's Lock puts 2 in the state word before it sleeps, and
 * Unlock calls Wake only when it swaps out a 2. Thread sanitizer builds replace the inline TryLock
 * and Unlock with the annotated bodies here, which must follow the same steps.
 */
#include "core/locks.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
// The thread sanitizer checks this lock's order and pairs as it does the library's.
#define ORLO_TSAN_MUTEX(call) call
#else
// The argument vanishes, so it may use names that only the sanitizer header declares.
#define ORLO_TSAN_MUTEX(call)
#endif

namespace Orlo::Core {

CScopedLock::CScopedLock(ILock* lock) : m_lock(lock)
{
    if (m_lock)
        m_lock->Lock();
}

CScopedLock::CScopedLock(ILock& lock) : CScopedLock(&lock) {}

CScopedLock::~CScopedLock()
{
    if (m_lock)
        m_lock->Unlock();
}

void ForgetMutex([[maybe_unused]] void* mutex)
{
    ORLO_TSAN_MUTEX(__tsan_mutex_destroy(mutex, 0));
}

} // namespace Orlo::Core

namespace Orlo::System {

bool CCriticalSection::TryLock()
{
    return m_mutex.try_lock();
}

void CCriticalSection::Lock()
{
    m_mutex.lock();
}

void CCriticalSection::Unlock()
{
    m_mutex.unlock();
}

CLightCriticalSection::CLightCriticalSection()
{
    ORLO_TSAN_MUTEX(__tsan_mutex_create(this, __tsan_mutex_write_reentrant));
}

CLightCriticalSection::~CLightCriticalSection()
{
    ORLO_TSAN_MUTEX(__tsan_mutex_destroy(this, 0));
}

#if defined(__SANITIZE_THREAD__)
bool CLightCriticalSection::TryLockAnnotated()
{
    __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
    const uintptr_t self = ThreadToken();
    bool locked = true;
    if (m_owner.load(std::memory_order_relaxed) == self) {
        ++m_depth;
    } else {
        uint32_t free = 0;
        locked = m_state.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed);
        if (locked) {
            m_owner.store(self, std::memory_order_relaxed);
            m_depth = 1;
        }
    }
    // Every pre_lock needs its post_lock, so a failed try is reported too, with the failed flag.
    __tsan_mutex_post_lock(this, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
                           0);
    return locked;
}

void CLightCriticalSection::UnlockAnnotated()
{
    __tsan_mutex_pre_unlock(this, 0);
    if (--m_depth == 0) {
        // The owner goes before the word is freed: cleared later, it could erase the next holder's
        // token.
        m_owner.store(0, std::memory_order_relaxed);
        if (m_state.exchange(0, std::memory_order_release) == 2)
            Wake();
    }
    __tsan_mutex_post_unlock(this, 0);
}
#endif

void CLightCriticalSection::Lock()
{
    ORLO_TSAN_MUTEX(__tsan_mutex_pre_lock(this, 0));
    const uintptr_t self = ThreadToken();
    if (m_owner.load(std::memory_order_relaxed) == self) {
        ++m_depth;
    } else {
        uint32_t state = 0;
        if (!m_state.compare_exchange_strong(state, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            // Marked as waited for, so that the holder's Unlock wakes a sleeper; whoever swaps a 0
            // out of the word holds the lock.
            if (state != 2)
                state = m_state.exchange(2, std::memory_order_acquire);
            // With A holding (1), B swaps in 2, reads 1 and sleeps; A's Unlock swaps out 2 and
            // wakes B, which swaps in 2 again, reads 0 and holds.
            while (state != 0) {
                // Returns at once if the word is no longer 2, so an Unlock just before the sleep
                // is not missed.
                m_state.wait(2, std::memory_order_relaxed);
                state = m_state.exchange(2, std::memory_order_acquire);
            }
        }
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }
    ORLO_TSAN_MUTEX(__tsan_mutex_post_lock(this, 0, 0));
}

void CLightCriticalSection::Wake()
{
    // One is enough: a woken thread leaves 2 in the word, so its own Unlock wakes the next.
    m_state.notify_one();
}

} // namespace Orlo::System
