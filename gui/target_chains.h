#pragma once

#include "gui/gui_events.h"
#include "gui/gui_objects.h"

// Chain links of input and widget events: each passes every call on to its next target.
// Handlers derive from them, override what they handle and leave the rest to the chain.
// Window thread only.
namespace Orlo::GUI {

// Without a next target every call is swallowed and OnMouseDrag answers false.
class CMouseTarget : public virtual IMouseTarget
{
public:
    explicit CMouseTarget(IMouseTarget* next = nullptr) : m_next(next) {}

    void OnLeftButtonDown(const IMouseEvent& e) override { if (m_next) m_next->OnLeftButtonDown(e); }
    void OnLeftButtonUp(const IMouseEvent& e) override { if (m_next) m_next->OnLeftButtonUp(e); }
    void OnLeftClick(const IMouseEvent& e) override { if (m_next) m_next->OnLeftClick(e); }
    void OnLeftDoubleClick(const IMouseEvent& e) override { if (m_next) m_next->OnLeftDoubleClick(e); }
    void OnRightButtonDown(const IMouseEvent& e) override { if (m_next) m_next->OnRightButtonDown(e); }
    void OnRightButtonUp(const IMouseEvent& e) override { if (m_next) m_next->OnRightButtonUp(e); }
    void OnRightClick(const IMouseEvent& e) override { if (m_next) m_next->OnRightClick(e); }
    void OnRightDoubleClick(const IMouseEvent& e) override { if (m_next) m_next->OnRightDoubleClick(e); }
    void OnMouseEnter(const IMouseEvent& e) override { if (m_next) m_next->OnMouseEnter(e); }
    void OnMouseMove(const IMouseEvent& e) override { if (m_next) m_next->OnMouseMove(e); }
    void OnMouseHover(const IMouseEvent& e) override { if (m_next) m_next->OnMouseHover(e); }
    void OnMouseLeave(const IMouseEvent& e) override { if (m_next) m_next->OnMouseLeave(e); }
    bool OnMouseDrag(const IMouseEvent& e) override { return m_next && m_next->OnMouseDrag(e); }
    void OnMouseWheel(const IMouseWheelEvent& e) override { if (m_next) m_next->OnMouseWheel(e); }
    void OnMouseCaptureLost() override { if (m_next) m_next->OnMouseCaptureLost(); }

private:
    IMouseTarget* m_next;
};

// Without a next target every call is swallowed and WantsKey answers false.
class CKeyboardTarget : public virtual IKeyboardTarget
{
public:
    explicit CKeyboardTarget(IKeyboardTarget* next = nullptr) : m_next(next) {}

    void OnKeyDown(const IKeyEvent& e) override { if (m_next) m_next->OnKeyDown(e); }
    void OnKeyUp(const IKeyEvent& e) override { if (m_next) m_next->OnKeyUp(e); }
    void OnHotKey(const IHotKeyEvent& e) override { if (m_next) m_next->OnHotKey(e); }
    bool WantsKey(const IKeyEvent& e) override { return m_next && m_next->WantsKey(e); }
    void OnFocusGained(const IEvent& e) override { if (m_next) m_next->OnFocusGained(e); }
    void OnFocusLost(const IEvent& e) override { if (m_next) m_next->OnFocusLost(e); }

private:
    IKeyboardTarget* m_next;
};

// Passes every widget event to next, which must live as long as this target.
class CWidgetEventsTarget : public virtual IWidgetEventsTarget, public virtual IWidgetBaseEventsTarget
{
public:
    explicit CWidgetEventsTarget(IWidgetEventsTarget& next) : m_next(next) {}

    void OnSize(const ISizeEvent& e) override { m_next.OnSize(e); }
    void OnMove(const IPositionEvent& e) override { m_next.OnMove(e); }
    void OnEnable(const IEnableEvent& e) override { m_next.OnEnable(e); }
    void OnOtherEvent(const IEvent& e) override { m_next.OnOtherEvent(e); }
    bool OnOpen(const IWindowCreateEvent& e) override { return m_next.OnOpen(e); }
    void OnClose(const IEvent& e) override { m_next.OnClose(e); }
    void OnParentWindowChanged(const IEvent& e) override { m_next.OnParentWindowChanged(e); }

private:
    IWidgetEventsTarget& m_next;
};

} // namespace Orlo::GUI
