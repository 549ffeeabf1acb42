#pragma once

#include <memory>
#include <string>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/ownership.h"
#include "gui/default_button.h"
#include "gui/gui_objects.h"
#include "gui/thread_invokers.h"
#include "gui/widget_base.h"

// Top-level windows: the state a window object keeps with or without its native window
// (CWindowRoot), and the working window (CWindowBase): binding to the native window, the
// content widget kept at the client size, messages in three stages (pre-handling, the class
// stage, notification), DPI changes and the modal loop. Window thread only, except SetEnabled
// and SetVisible, which queue the native change on the window's thread.
namespace Orlo::GUI {

class CWindowRoot : public virtual IWindow, public virtual IWindowProc
{
public:
    CWindowRoot();
    CWindowRoot(const CWindowRoot&) = delete;
    CWindowRoot& operator=(const CWindowRoot&) = delete;
    ~CWindowRoot() override; // the deleted event goes first

    virtual void SetHideOnClose(bool hide) { m_hideOnClose = hide; }
    virtual Core::IEventProvider& GetDeletedEvent() { return m_deleted; }

    // IObject
    HWND GetParentWindow() const override; // the owner
    bool IsVisible() const override { return m_visible; }
    bool IsShown() const override;
    Core::IEventProvider& GetVisibleChangedEvent() override { return m_visibleChanged; }
    void SetPosition(const Core::C2DPoint& position) override;
    void Move(const Core::C2DPoint& delta) override;
    Core::C2DPoint GetPosition() const override; // screen, DPI-unaware
    void BringToFront() override;
    bool IsTransparent() const override;
    void SetFocus(bool take) override;
    bool HasFocus() const override;
    Core::IEventProvider& GetFocusChangedEvent() override { return m_focusChanged; }
    void SetOpacity(float opacity) override;
    float GetOpacity() const override { return m_opacity; }
    Core::IEventProvider& GetOpacityChangedEvent() override { return m_opacityChanged; }
    Core::TIArgEventProvider<const IEvent&>& GetAnyEvent() override { return m_anyEvent; }

    // IConstEnable / IConst2DSize / I2DSize
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChanged; }
    Core::C2DSize GetSize() const override; // the outer size; (0, 0) without a window
    Core::IEventProvider* GetSizeChangedEvent() override { return &m_sizeChanged; }
    void SetSize(const Core::C2DSize& size) override;

    // ISystemObject
    Core::IEventProvider& GetCreatedEvent() override { return m_created; }
    Core::IEventProvider& GetDestroyedEvent() override { return m_destroyed; }
    bool IsCreated() const override { return m_window != nullptr; }
    Core::C2DSize GetSystemSize() const override;
    Core::C2DRectangle GetSystemBounds() const override;
    double GetScaleFactor() const override;
    void SendNativeEvent(INativeEvent& event) override;
    void DestroyNativeWindow() override;

    // IWindow
    HWND GetNativeHandle() const override { return m_window; }
    void MakeTopMost() override;
    Core::IEventProvider& GetClosedByUserEvent() override { return m_closedByUserEvent; }
    Core::IEventProvider& GetMoveEvent() override { return m_move; }
    void SetTitle(const char* title) override;
    const char* GetTitle() override;
    CDefaultButtonManager& GetDefaultButtonManager() override { return m_defaultButton; }
    void SetCloseOnEscape(bool close) override { m_closeOnEscape = close; }

    // The stored size, used to create the window.
    Core::C2DSize GetStoredSize() const { return m_size; }

protected:
    // Runs when the content's size changed: the client area takes the content's size.
    void OnContentSizeChanged();

    HWND m_window = nullptr;
    Core::CEventProvider m_created;
    Core::CEventProvider m_destroyed;
    Core::CEventProvider m_deleted;
    Core::CEventProvider m_sizeChanged;
    Core::CEventProvider m_focusChanged;
    Core::CEventProvider m_opacityChanged;
    Core::CEventProvider m_enableChanged;
    Core::CEventProvider m_visibleChanged;
    Core::CEventProvider m_closedByUserEvent;
    Core::CEventProvider m_move;
    Core::TArgEventProvider<const IEvent&> m_anyEvent;
    std::string m_title;
    bool m_enabled = true;
    mutable Core::C2DSize m_size;
    bool m_visible = true;
    mutable Core::C2DPoint m_position;
    float m_opacity = 1.0f;
    Core::TOwnership<IWidget> m_content{nullptr, 0};
    Core::TCommand<CWindowRoot> m_resizeCommand;
    CDefaultButtonManager m_defaultButton;
    bool m_closeOnEscape = false;
    bool m_closedByUser = false;
    bool m_hideOnClose = false;
};

class CWindowBase : public CWindowRoot
{
public:
    CWindowBase();
    ~CWindowBase() override;

    // The class stage: window classes override it and end in this default handling.
    virtual void HandleNativeEvent(INativeEvent& event);
    virtual void DispatchNativeEvent(INativeEvent& event);

    // Binds the object to its window (from the class procedure at WM_CREATE) and lets it go.
    void AttachToWindow(HWND window);
    void ReleaseWindow();
    static LRESULT WindowProc(HWND window, Win32::UINT message, WPARAM wParam, LPARAM lParam);

    bool IsModalLoopRunning() const { return m_modalLoopRunning; }
    TGUIWin32TimerProvider<IWindow>& GetWindowTimers() { return m_timers; }

    // IEnable / IObject
    void SetEnabled(bool enabled) override;
    void SetVisible(bool visible) override;

    // ISystemObject
    System::ITimerProvider* GetTimerProvider() override { return &m_timers; }
    System::IThreadInvoker* GetThreadInvoker() override { return &m_invoker; }

    // IWindow
    IWidget* GetContent() override { return m_content.Get(); }
    void SetContent(IWidget* content, int ownership) override;
    void SetOwner(HWND owner) override;
    void RunModal(bool disableOwner) override;
    bool HandleDialogKey(const Win32::MSG& message);
    void EndModal() override;
    void SetModal(bool modal) override;
    bool IsModal() const { return m_modal; }
    // Off: showing the window leaves the keyboard where it is (a skin's own window beside the
    // host's), unless the window is modal; the user's click still activates it.
    void SetShowActivates(bool activates) { m_showActivates = activates; }
    // How showing the window goes now: SW_SHOW, or SW_SHOWNA.
    int GetShowCommand() const;

    // IWindowProc
    void CallDefaultProcedure(INativeEvent& event) override;

protected:
    // True goes on with the class stage; may choose the event to notify afterwards.
    bool PreHandleNativeEvent(INativeEvent& event, Core::IEventProvider** notifyTarget);
    void NotifyNativeEvent(INativeEvent& event, Core::IEventProvider* notifyTarget);

private:
    void UnlinkContent();

    // False once the object is deleted: a listener may delete the window whose message it
    // hears (a window the user closed), and the code that called it must then stop.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    Win32::WNDPROC m_savedProcedure = nullptr;
    TGUIWin32TimerProvider<IWindow> m_timers;
    CWin32WindowThreadInvoker m_invoker;
    bool m_contentLinked = false;
    bool m_modalLoopRunning = false;
    bool m_modal = false;
    bool m_showActivates = true;
    int32_t m_dpiDepth = 0;
};

} // namespace Orlo::GUI
