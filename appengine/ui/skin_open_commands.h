#pragma once

#include "core/command.h"
#include "gui/gui_objects.h"
#include "gui/light_widget.h"

namespace Orlo::AppEngine {

// Creates a native widget inside its parent (a window, a native widget or a light widget) when
// the window that holds it opens, then puts it after the sibling recorded when it was built, or
// first among its siblings. The adapter, parent and sibling are borrowed: they belong to the
// skin, which clears its open lists before they go.
template <class P> class TOpenWidgetCommand final : public virtual Core::TIReturnCommand<bool>
{
public:
    TOpenWidgetCommand(GUI::ICreatableWidget* adapter, P* parent, GUI::IWidget* after)
        : m_adapter(adapter), m_parent(parent), m_after(after)
    {
    }

    bool Execute() override
    {
        if (!m_adapter || !m_parent || !m_adapter->CreateIn(*m_parent))
            return false;
        if (m_after && m_after->GetNativeHandle())
            m_adapter->PlaceAfter(*m_after);
        else
            m_adapter->SendToBack();
        return true;
    }

private:
    GUI::ICreatableWidget* m_adapter;
    P* m_parent;
    GUI::IWidget* m_after;
};

// Opens a window inside its parent when the window that holds it opens.
template <class P> class TOpenWindowCommand final : public virtual Core::TIReturnCommand<bool>
{
public:
    TOpenWindowCommand(GUI::IChildCreate* window, P* parent) : m_window(window), m_parent(parent) {}

    bool Execute() override { return m_window && m_parent && m_window->CreateIn(*m_parent); }

private:
    GUI::IChildCreate* m_window;
    P* m_parent;
};

} // namespace Orlo::AppEngine
