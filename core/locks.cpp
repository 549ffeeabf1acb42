#include "core/locks.h"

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

} // namespace Orlo::System
