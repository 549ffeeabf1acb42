#pragma once

#include <functional>
#include <utility>

#include "core/command.h"
#include "core/event_provider.h"

namespace Orlo::Tests {

// Counts the notifications of one event while it lives, and can run a check inside each one.
// The provider must outlive the counter.
class CEventCounter
{
public:
    explicit CEventCounter(Core::IEventProvider* provider, std::function<void()> during = {})
        : m_provider(provider), m_during(std::move(during))
    {
        m_provider->AddListener(&m_command);
    }
    CEventCounter(const CEventCounter&) = delete;
    CEventCounter& operator=(const CEventCounter&) = delete;
    ~CEventCounter() { m_provider->Disconnect(&m_command); }

    int Take()
    {
        const int count = m_count;
        m_count = 0;
        return count;
    }
    int Count() const { return m_count; }

private:
    void Hit()
    {
        ++m_count;
        if (m_during)
            m_during();
    }

    Core::IEventProvider* m_provider;
    std::function<void()> m_during;
    int m_count = 0;
    Core::TCommand<CEventCounter> m_command{this, &CEventCounter::Hit};
};

} // namespace Orlo::Tests
