#pragma once

#include <condition_variable>
#include <mutex>

#include "core/locks.h"

namespace Orlo::System {

// Manual-reset event: stays set until Reset, and a Set releases every waiter. Any thread.
class CEvent
{
public:
    explicit CEvent(bool initialState);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;
    virtual ~CEvent() { Core::ForgetMutex(&m_mutex); }

    bool Set();
    bool Reset();
    // True once set (at once when it is); false when milliseconds pass first. Negative waits
    // without limit. The event stays set.
    bool Wait(int milliseconds);

private:
    std::condition_variable m_condition;
    std::mutex m_mutex;
    bool m_flag;
};

// Automatic-reset event: a successful wait clears it, so one Set releases one waiter, and
// several Sets before a wait count as one. Any thread.
class CWaitableEvent
{
public:
    explicit CWaitableEvent(bool initialState);
    CWaitableEvent(const CWaitableEvent&) = delete;
    CWaitableEvent& operator=(const CWaitableEvent&) = delete;
    virtual ~CWaitableEvent() { Core::ForgetMutex(&m_mutex); }

    bool Set();
    // As CEvent::Wait, but a successful wait clears the event.
    bool Wait(int milliseconds);
    // The same with a fractional timeout (message loops wait to the tick); NaN counts as 0, a
    // timeout too long for the clock as no limit.
    bool Wait(double milliseconds);

private:
    template <class Duration> bool WaitFor(const Duration& timeout, bool unlimited);

    std::condition_variable m_condition;
    std::mutex m_mutex;
    bool m_flag;
};

} // namespace Orlo::System
