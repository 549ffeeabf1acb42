#pragma once

#include <memory>
#include <unordered_map>

#include "core/command.h"
#include "core/event_provider.h"
#include "gui/drag_drop.h"
#include "gui/ole_drag_drop.h"
#include "gui/gui_objects.h"
#include "gui/key_events_manager.h"
#include "gui/thread_invokers.h"
#include "gui/window_layer.h"

// The native widget base: the state every widget with a window of its own keeps with or without
// that window (CWidgetRoot), and the ownership of the window (CWidgetBase): subclassing, message
// translation into the widget's events, timers and commands on the window's thread, repainting
// and DPI changes. Everything runs on the window's thread except IsWindowThread and the invoker.
namespace Orlo::GUI {

class CWidgetDrawer;
class CRecursiveWidgetDrawer;

// Window timers of a widget or window: the command pointer is the timer identifier. Timers added
// before the window exists start when it is created (RearmTimers).
template <class TOwner> class TGUIWin32TimerProvider final : public System::ITimerProvider
{
public:
    explicit TGUIWin32TimerProvider(const TOwner& owner) : m_owner(owner) { m_timers.max_load_factor(1.0f); }

    // A recorded command keeps its first period in the record; a live timer takes the new one.
    void AddTimer(int periodMs, Core::ICommand* command) override
    {
        if (!command)
            return;
        if (HWND window = m_owner.GetNativeHandle())
            Win32::SetTimer(window, reinterpret_cast<uintptr_t>(command), Win32::UINT(periodMs), nullptr);
        m_timers.emplace(command, periodMs);
    }
    void RemoveTimer(Core::ICommand* command, bool destroy) override { RemoveTimerRecord(command, destroy); }

    // The number of records removed (0 for a timer never added).
    int RemoveTimerRecord(Core::ICommand* command, bool destroy)
    {
        if (HWND window = m_owner.GetNativeHandle())
            Win32::KillTimer(window, reinterpret_cast<uintptr_t>(command));
        const int removed = int(m_timers.erase(command));
        if (destroy)
            delete command;
        return removed;
    }
    void RearmTimers()
    {
        if (HWND window = m_owner.GetNativeHandle()) {
            for (const auto& [command, period] : m_timers)
                Win32::SetTimer(window, reinterpret_cast<uintptr_t>(command), Win32::UINT(period), nullptr);
        }
    }
    // WM_TIMER: runs the recorded command whose pointer is the identifier.
    bool RunTimer(WPARAM id)
    {
        auto* command = reinterpret_cast<Core::ICommand*>(id);
        if (!command || m_timers.find(command) == m_timers.end())
            return false;
        command->Execute();
        return true;
    }
    size_t GetTimerCount() const { return m_timers.size(); }

private:
    const TOwner& m_owner;
    std::unordered_map<Core::ICommand*, int> m_timers{16};
};

// The default events target: agrees to open and gives the other life-cycle messages to the
// window's default procedure.
class CNativeWidgetEventsHandler : public virtual IWidgetEventsTarget, public virtual IWidgetBaseEventsTarget
{
public:
    explicit CNativeWidgetEventsHandler(IWindowProc& windowProc) : m_windowProc(windowProc) {}

    // IWidgetBaseEventsTarget
    void OnSize(const ISizeEvent& event) override { Forward(event); }
    void OnMove(const IPositionEvent& event) override { Forward(event); }
    void OnEnable(const IEnableEvent& event) override { Forward(event); }
    void OnOtherEvent(const IEvent& event) override { Forward(event); }

    // IWidgetEventsTarget
    bool OnOpen(const IWindowCreateEvent&) override { return true; }
    void OnClose(const IEvent& event) override { Forward(event); }
    void OnParentWindowChanged(const IEvent&) override {}

private:
    void Forward(const IEvent& event);

    IWindowProc& m_windowProc;
};

// A plain event over a native message (close and focus messages).
namespace Private {
class CEvent final : public IEvent
{
public:
    explicit CEvent(INativeEvent& native) : m_native(native) {}
    INativeEvent* GetNativeEvent() const override { return &m_native; }

private:
    INativeEvent& m_native;
};
} // namespace Private

// The state of a native widget, kept before, during and after the life of its window.
class CWidgetRoot : public virtual IWidget, public virtual IWindowProc
{
public:
    CWidgetRoot() = default;
    CWidgetRoot(const CWidgetRoot&) = delete;
    CWidgetRoot& operator=(const CWidgetRoot&) = delete;
    ~CWidgetRoot() override; // notifies the deleting event first

    virtual Core::IEventProvider& GetResizedEvent() { return m_resized; }
    virtual Core::IEventProvider& GetDeletingEvent() { return m_deleting; }

    // IObject
    bool IsVisible() const override { return m_visible; }
    Core::IEventProvider& GetVisibleChangedEvent() override { return m_visibleChanged; }
    Core::C2DPoint GetPosition() const override { return m_position; }
    Core::IEventProvider& GetFocusChangedEvent() override { return m_focusChanged; }
    float GetOpacity() const override { return m_opacity; }
    Core::IEventProvider& GetOpacityChangedEvent() override { return m_opacityChanged; }
    Core::TIArgEventProvider<const IEvent&>& GetAnyEvent() override { return m_anyEvent; }

    // IConstEnable / IConst2DSize
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChanged; }
    Core::C2DSize GetSize() const override { return m_size; }
    Core::IEventProvider* GetSizeChangedEvent() override { return &m_sizeChanged; }

    // IWidgetBase
    void SetAcceptFocus(bool accept) override { m_acceptFocus = accept; }
    bool GetAcceptFocus() const override { return m_acceptFocus; }
    void SetAutoFocus(bool autoFocus) override { m_autoFocus = autoFocus; }
    bool GetAutoFocus() const override { return m_autoFocus; }
    bool IsMouseOver() const override { return m_mouseOver; }
    Core::TIArgEventProvider<const Core::C2DPoint&>& GetMouseHoverEvent() override { return m_hover; }
    Core::IEventProvider& GetMouseOverChangedEvent() override { return m_mouseOverChanged; }
    Core::TIArgEventProvider<const Core::C2DPoint&>& GetMouseMoveEvent() override { return m_mouseMove; }
    Core::TIArgEventProvider<const IMouseEvent&>& GetMouseButtonEvent() override { return m_button; }
    Core::TIArgEventProvider<const IMouseEvent&>& GetMouseDoubleClickEvent() override { return m_doubleClick; }
    Core::TIArgEventProvider<const IMouseWheelEvent&>& GetMouseWheelEvent() override { return m_wheel; }
    void SetMouseSensitive(bool sensitive) override { m_mouseSensitive = sensitive; }
    bool IsMouseSensitive() const override { return m_mouseSensitive; }
    Core::TIArgEventProvider<const IKeyEvent&>* GetKeyDownEvent(const IKeyEventFilter* filter) override;
    Core::TIArgEventProvider<const IKeyEvent&>* GetKeyUpEvent(const IKeyEventFilter* filter) override;
    void SetCursor(const ICursor* cursor) override;
    const ICursor* GetCursor() const override { return m_cursor.get(); }
    Core::IEventProvider& GetSecondTreeEvent() override { return m_secondTree; }

    // ISystemObject
    Core::IEventProvider& GetCreatedEvent() override { return m_created; }
    Core::IEventProvider& GetDestroyedEvent() override { return m_destroyed; }
    bool IsCreated() const override { return m_window != nullptr; }

    // IWidget
    HWND GetNativeHandle() const override { return m_window; }
    Core::IEventProvider& GetParentWindowChangedEvent() override { return m_parentWindowChanged; }

    // The light widget the widget was created in (positions are relative to it); null when none.
    IWidgetBase* GetLightParent() const { return m_lightParent; }
    void SetLightParent(IWidgetBase* parent) { m_lightParent = parent; }

protected:
    Core::C2DPoint LightParentOffset() const;

    HWND m_window = nullptr;
    std::unique_ptr<ICursor> m_cursor;
    Core::CEventProvider m_mouseOverChanged;
    bool m_mouseOver = false;
    Core::CEventProvider m_created;
    Core::CEventProvider m_destroyed;
    Core::CEventProvider m_deleting;
    Core::CEventProvider m_sizeChanged;
    Core::CEventProvider m_resized;
    Core::CEventProvider m_focusChanged;
    Core::TArgEventProvider<const Core::C2DPoint&> m_hover;
    Core::TArgEventProvider<const Core::C2DPoint&> m_mouseMove;
    Core::TArgEventProvider<const IMouseEvent&> m_button;
    Core::TArgEventProvider<const IMouseEvent&> m_doubleClick;
    Core::TArgEventProvider<const IMouseWheelEvent&> m_wheel;
    Core::TArgEventProvider<const IEvent&> m_anyEvent;
    Core::CEventProvider m_opacityChanged;
    Core::CEventProvider m_enableChanged;
    Core::CEventProvider m_visibleChanged;
    Core::CEventProvider m_secondTree;
    Core::CEventProvider m_parentWindowChanged;
    Core::CEventProvider m_spareEvent; // kept for subclasses
    CKeyEventsManager m_keyDown;
    CKeyEventsManager m_keyUp;
    bool m_enabled = true;
    Core::C2DSize m_size;
    Core::C2DSize m_requestedSize;
    bool m_visible = true;
    Core::C2DPoint m_position;
    float m_opacity = 1.0f;
    bool m_mouseSensitive = true;
    bool m_autoFocus = false;
    bool m_acceptFocus = true;
    IWidgetBase* m_lightParent = nullptr;
};

// A native widget that owns its window.
class CWidgetBase : public CWidgetRoot
{
public:
    CWidgetBase();
    ~CWidgetBase() override; // lets go of the window and destroys it

    virtual CWidgetDrawer& GetDrawer();
    virtual const CWidgetDrawer& GetDrawer() const;
    virtual void DrawToDC(Win32::HDC dc);
    virtual bool DrawToSurface(Graphics::IDrawSurface& surface);
    virtual bool ApplyOpacity() { return false; }
    // The message entry: translation, WindowProc unless consumed, then the notifications.
    virtual void ProcessNativeEvent(INativeEvent& event);
    virtual void WindowProc(INativeEvent& event) { CallDefaultProcedure(event); }
    virtual IWidgetEventsTarget* GetEventsTarget() { return &m_eventsHandler; }
    // True lets WindowProc run; may name one change event to notify afterwards.
    virtual bool TranslateNativeEvent(INativeEvent& event, Core::IEventProvider** notifyAfter);

    // Takes the window over: subclassing, property, invoker, size and position from the window.
    void AttachToWindow(HWND window);
    // Gives the window back as it was; pending invoker commands are dropped unrun.
    void DetachFromWindow();
    bool IsWindowThread();
    TGUIWin32TimerProvider<IWidget>& GetWidgetTimers() { return m_timers; }

    // IObject
    HWND GetParentWindow() const override;
    void SetVisible(bool visible) override;
    bool IsShown() const override;
    void SetPosition(const Core::C2DPoint& position) override;
    void Move(const Core::C2DPoint& delta) override;
    void BringToFront() override;
    bool IsTransparent() const override { return false; }
    void SetFocus(bool take) override;
    bool HasFocus() const override;
    void SetOpacity(float opacity) override;

    // IEnable / I2DSize
    void SetEnabled(bool enabled) override;
    void SetSize(const Core::C2DSize& size) override;

    // IWidgetBase
    bool HasMouseCapture() const override;
    bool HitTest(const Core::C2DPoint& point) const override;
    bool AddDragSource(IDragDropSource* source) override { return m_dragDrop.AppendSource(source); }
    bool RemoveDragSource(IDragDropSource* source) override { return m_dragDrop.RemoveDragSource(source); }
    bool AddDropTarget(IDragDropTarget* target) override { return m_dragDrop.AddDropTarget(target); }
    bool RemoveDropTarget(IDragDropTarget* target) override { return m_dragDrop.RemoveDropTarget(target); }
    void Invalidate(const Core::C2DRectangle& area) override;
    void InvalidateAll() override;
    IWidget* GetParentWidget() const override;
    Core::C2DPoint GetPositionInWindow() const override;

    // ISystemObjectDestroy / ISystemObject
    void DestroyNativeWindow() override;
    Core::C2DSize GetSystemSize() const override;
    Core::C2DRectangle GetSystemBounds() const override;
    System::ITimerProvider* GetTimerProvider() override { return &m_timers; }
    System::IThreadInvoker* GetThreadInvoker() override { return &m_invoker; }
    double GetScaleFactor() const override;
    void SendNativeEvent(INativeEvent& event) override;

    // IWidget
    void Redraw(const Core::C2DRectangle& area, bool allChildren) override;
    void Reparent(IWidget& newParent) override;
    Containers::IIterator<IWidget>* CreateChildIterator(bool wrapAll) override;
    void PlaceBefore(IWidget& other) override;
    void SendToBack() override;
    void PlaceAfter(IWidget& other) override;
    bool IsTabStop() const override;
    void SetTabStop(bool tabStop) override;
    Core::C2DPoint GetScreenPosition() const override;
    void SetEraseBackground(bool) override {}
    void SetOffscreenMode(int) override {}
    void SetAsyncRedraw(bool async) override { m_asyncRedraw = async; }
    Graphics::I2DDrawer& GetRecursiveDrawer() override;

    // IWindowProc
    void CallDefaultProcedure(INativeEvent& event) override;

    // The procedure every native widget puts on its window.
    static LRESULT SubclassWindowProc(HWND window, Win32::UINT message, WPARAM wParam, LPARAM lParam);

protected:
    void DispatchNativeEvent(INativeEvent& event, Core::IEventProvider* notifyAfter);
    // False once the widget is deleted: a handler or listener may delete the widget whose
    // message it handles, and the code that called it must then stop touching it.
    std::shared_ptr<const bool> GetAliveFlag() const { return m_alive; }
    // Shared with the handler's WM_DPICHANGED_AFTERPARENT row: nesting of DPI handling.
    int m_dpiDepth = 0;
    CWin32DragDropHelper m_dragDrop;

private:
    void ReleaseWindow(); // forgets the window: procedure, property, invoker
    void CheckParentWindowChanged(INativeEvent& event);
    void CheckTrackedDpi(INativeEvent& event);
    void RunUpdate();
    // Repaints the transparent windows stacked above this widget's area.
    void RedrawTransparentSiblings(const Core::C2DRectangle& area);

    Win32::WNDPROC m_previousProcedure = nullptr;
    TGUIWin32TimerProvider<IWidget> m_timers;
    CWin32WindowThreadInvoker m_invoker;
    std::unique_ptr<CWidgetDrawer> m_drawer;
    std::unique_ptr<CRecursiveWidgetDrawer> m_recursiveDrawer;
    Win32::DWORD m_hoverTime = 0xFFFFFFFF;
    bool m_updatePending = false;
    bool m_asyncRedraw = false;
    Core::TCommand<CWidgetBase> m_updateCommand;
    HWND m_topLevelSeen = nullptr;
    HWND m_parentWindow = nullptr;
    CNativeWidgetEventsHandler m_eventsHandler;
    unsigned m_trackedDpi = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Gives the window the keyboard focus, or takes the focus away only when the window holds it.
void SetNativeFocus(HWND window, bool take);
// The procedure in place before a takeover (DefWindowProcW when none) on an event of the window;
// 0 for an event of another window. The answer is stored in the event.
void CallPreviousProcedure(HWND window, Win32::WNDPROC previous, INativeEvent& event);
// Message 0x8001 of an invoker: true when consumed (the event is answered with 0).
bool RunInvokerMessage(CWin32ThreadInvokerBase& invoker, INativeEvent& event);

// Sends a message to every window below the given one (not to the window itself), topmost
// child first at each level.
void SendToWindowTree(HWND window, Win32::UINT message);

} // namespace Orlo::GUI
