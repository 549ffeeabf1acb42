/*
 * Hands timers to a serializer that ticks on a private message loop, and switches ticking by
 * starting or stopping that loop, leaving the registered timers alone.
 */
#include "system/threaded_timer.h"

namespace Orlo::System {

CThreadedTimer::CThreadedTimer(IThreadInvoker* invoker, bool enabled, const IPerformanceCounter* counter)
    : m_invoker(invoker), m_loop(counter), m_timer(&m_loop, invoker), m_enabled(enabled)
{
    if (m_enabled)
        m_loop.Start(-1.0f);
}

CThreadedTimer::~CThreadedTimer()
{
    // Stopped while both members still exist: destruction then takes m_timer first, m_loop after
    // it.
    m_loop.Stop();
}

void CThreadedTimer::AddTimer(int periodMs, Core::ICommand* command)
{
    m_timer.AddTimer(periodMs, command);
}

void CThreadedTimer::RemoveTimer(Core::ICommand* command, bool destroy)
{
    m_timer.RemoveTimer(command, destroy);
}

void CThreadedTimer::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!m_enabled)
        m_loop.Stop();
    else if (!m_loop.IsAlive())
        m_loop.Start(-1.0f);
    // Comes last, so a listener asking IsEnabled gets the new value; setting the same value again
    // returns above without notifying.
    m_enableChanged.Notify();
}

} // namespace Orlo::System
