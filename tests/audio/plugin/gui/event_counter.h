/*
 * Keeps a command connected to an event for the counter's lifetime and adds one at each
 * notification; the event must outlive the counter.
 */
#pragma once

#include <memory>

#include "core/command.h"
#include "core/event_provider.h"

namespace Orlo::Audio::Plugin::Testing {

// Counts the notifications of an event while it lives.
class CCounter
{
public:
    explicit CCounter(Core::IEventProvider* event) : m_event(event) { m_event->Connect(m_command.get()); }
    ~CCounter() { m_event->Disconnect(m_command.get()); }
    // The command captures this, so a copy could not share it.
    CCounter(const CCounter&) = delete;
    CCounter& operator=(const CCounter&) = delete;
    int count = 0;

private:
    Core::IEventProvider* m_event;
    std::unique_ptr<Core::ICommand> m_command = Core::MakeCommand([this] { ++count; });
};

} // namespace Orlo::Audio::Plugin::Testing
