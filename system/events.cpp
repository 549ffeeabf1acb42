/*
 * Builds two kinds of event from a flag, a mutex and a condition variable. Set raises the flag and
 * notifies under the mutex, and the waits test the flag itself, so a Set made before the wait is
 * not lost and a spurious wakeup goes back to waiting. CEvent wakes all waiters and leaves the
 * flag up; CWaitableEvent wakes one, and the wait that succeeds lowers it.
 */
#include "system/events.h"

#include <chrono>
#include <cmath>

namespace Orlo::System {

namespace {

// Longest timeout handed to the clock: steady_clock's now plus more would overflow.
constexpr double kLongestTimeoutNanoseconds = 1.0e18;

} // namespace

CEvent::CEvent(bool initialState) : m_flag(initialState) {}

bool CEvent::Set()
{
    // Notified under the mutex: a waiter that returns may destroy the event at once (events of
    // synchronous calls live on the caller's stack).
    std::lock_guard lock(m_mutex);
    m_flag = true;
    m_condition.notify_all();
    return true;
}

bool CEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_flag = false;
    return true;
}

bool CEvent::Wait(int milliseconds)
{
    std::unique_lock lock(m_mutex);
    if (milliseconds < 0) {
        m_condition.wait(lock, [this] { return m_flag; });
        return true;
    }
    return m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_flag; });
}

CWaitableEvent::CWaitableEvent(bool initialState) : m_flag(initialState) {}

bool CWaitableEvent::Set()
{
    std::lock_guard lock(m_mutex);
    m_flag = true;
    m_condition.notify_one();
    return true;
}

template <class Duration> bool CWaitableEvent::WaitFor(const Duration& timeout, bool unlimited)
{
    std::unique_lock lock(m_mutex);
    auto isSet = [this] { return m_flag; };
    if (unlimited)
        m_condition.wait(lock, isSet);
    else if (!m_condition.wait_until(lock, std::chrono::steady_clock::now() + timeout, isSet))
        return false;
    // Cleared under the lock that saw it set, so two waiters cannot both take the same Set.
    m_flag = false;
    return true;
}

bool CWaitableEvent::Wait(int milliseconds)
{
    return WaitFor(std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds), milliseconds < 0);
}

bool CWaitableEvent::Wait(double milliseconds)
{
    if (std::isnan(milliseconds))
        milliseconds = 0.0;
    if (milliseconds < 0.0)
        return WaitFor(std::chrono::nanoseconds(0), true);
    // Rounds to the nearest nanosecond: 0.0000016 ms is 1.6 ns, plus 0.5 is 2.1, cut to 2.
    const double nanoseconds = std::trunc(milliseconds * 1000000.0 + 0.5);
    // Infinity ends up here as well.
    if (!(nanoseconds < kLongestTimeoutNanoseconds))
        return WaitFor(std::chrono::nanoseconds(0), true);
    return WaitFor(std::chrono::nanoseconds(static_cast<int64_t>(nanoseconds)), false);
}

} // namespace Orlo::System
