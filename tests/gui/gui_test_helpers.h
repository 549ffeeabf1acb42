#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "core/command.h"
#include "gui/gui_events.h"
#include "gui/widget_base.h"
#include "win32/window.h"

// Small helpers of the widget and window tests.
namespace Orlo::GUI::TestHelpers {

using CFunction = Core::TFunctorCommand<std::function<void()>>;

// Dispatches every message waiting for the calling thread.
inline void Pump()
{
    Win32::MSG message;
    while (Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE)) {
        Win32::TranslateMessage(&message);
        Win32::DispatchMessageW(&message);
    }
}

// Listens to an any-event provider and keeps the message numbers it saw.
class CMessageLog final : public Core::TIArgCommand<const IEvent&>
{
public:
    void Execute(const IEvent& event) override { messages.push_back(event.GetNativeEvent()->GetMessage()); }
    long Count(Win32::UINT message) const { return long(std::count(messages.begin(), messages.end(), message)); }

    std::vector<Win32::UINT> messages;
};

// An events target that refuses every window it is asked to open.
class CRefusingEventsHandler final : public CNativeWidgetEventsHandler
{
public:
    using CNativeWidgetEventsHandler::CNativeWidgetEventsHandler;
    bool OnOpen(const IWindowCreateEvent&) override { return false; }
};

} // namespace Orlo::GUI::TestHelpers
