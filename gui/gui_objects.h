#pragma once

#include "core/event_provider.h"
#include "core/item_iterator.h"
#include "core/thread_invoker.h"
#include "core/value_holders.h"
#include "graphics/draw_surface.h"
#include "gui/gui_events.h"

// The GUI object model: what every top-level window and native widget is seen through.
// Positions and sizes are framework units (pixels of a 96-DPI display); change events are
// notified only after the stored value really changed.
namespace Orlo::GUI {

class ICursor;
class IDragDropSource;
class IDragDropTarget;
class IWidget;
class CDefaultButtonManager;

// Everything that is on screen.
class IObject : public virtual Core::IEnable, public virtual Core::IConstEnable, public virtual Graphics::I2DSize,
                public virtual Graphics::IConst2DSize
{
public:
    virtual HWND GetParentWindow() const = 0; // the top-level native window above the object
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0; // the own flag
    virtual bool IsShown() const = 0;   // the own flag and every container's
    virtual Core::IEventProvider& GetVisibleChangedEvent() = 0;
    virtual void SetPosition(const Core::C2DPoint& position) = 0;
    virtual void Move(const Core::C2DPoint& delta) = 0;
    virtual Core::C2DPoint GetPosition() const = 0;
    virtual void BringToFront() = 0; // without activating anything
    virtual bool IsTransparent() const = 0;
    virtual void SetFocus(bool take) = 0; // false gives the focus up only when the object holds it
    virtual bool HasFocus() const = 0;
    virtual Core::IEventProvider& GetFocusChangedEvent() = 0;
    virtual void SetOpacity(float opacity) = 0; // clamped to [0, 1] before it is compared
    virtual float GetOpacity() const = 0;
    virtual Core::IEventProvider& GetOpacityChangedEvent() = 0;
    virtual Core::TIArgEventProvider<const IEvent&>& GetAnyEvent() = 0; // every handled native message
};

// What native and light widgets have in common.
class IWidgetBase : public IObject
{
public:
    enum EWidgetState : int32_t
    {
        kDisabled = 0,
        kNormal = 1,
        kFocused = 2,
        kMouseOver = 3,
    };

    virtual void SetAcceptFocus(bool accept) = 0;
    virtual bool GetAcceptFocus() const = 0;
    virtual void SetAutoFocus(bool autoFocus) = 0;
    virtual bool GetAutoFocus() const = 0;
    virtual bool IsMouseOver() const = 0;
    virtual bool HasMouseCapture() const = 0;
    virtual bool HitTest(const Core::C2DPoint& point) const = 0; // widget coordinates
    virtual Core::TIArgEventProvider<const Core::C2DPoint&>& GetMouseHoverEvent() = 0;
    virtual Core::IEventProvider& GetMouseOverChangedEvent() = 0;
    virtual Core::TIArgEventProvider<const Core::C2DPoint&>& GetMouseMoveEvent() = 0;
    virtual Core::TIArgEventProvider<const IMouseEvent&>& GetMouseButtonEvent() = 0;
    virtual Core::TIArgEventProvider<const IMouseEvent&>& GetMouseDoubleClickEvent() = 0;
    virtual Core::TIArgEventProvider<const IMouseWheelEvent&>& GetMouseWheelEvent() = 0;
    virtual void SetMouseSensitive(bool sensitive) = 0;
    virtual bool IsMouseSensitive() const = 0;
    // One provider per filter, made on first request; null takes every key.
    virtual Core::TIArgEventProvider<const IKeyEvent&>* GetKeyDownEvent(const IKeyEventFilter* filter) = 0;
    virtual Core::TIArgEventProvider<const IKeyEvent&>* GetKeyUpEvent(const IKeyEventFilter* filter) = 0;
    virtual bool AddDragSource(IDragDropSource* source) = 0;
    virtual bool RemoveDragSource(IDragDropSource* source) = 0;
    virtual bool AddDropTarget(IDragDropTarget* target) = 0;
    virtual bool RemoveDropTarget(IDragDropTarget* target) = 0;
    virtual void Invalidate(const Core::C2DRectangle& area) = 0; // widget coordinates
    virtual void InvalidateAll() = 0;
    virtual void SetCursor(const ICursor* cursor) = 0; // keeps a clone; null removes it
    virtual const ICursor* GetCursor() const = 0;
    virtual IWidget* GetParentWidget() const = 0;
    virtual Core::C2DPoint GetPositionInWindow() const = 0;
    virtual Core::IEventProvider& GetSecondTreeEvent() = 0;
};

class ISystemObjectDestroy
{
public:
    virtual void DestroyNativeWindow() = 0; // forgets the handle, keeps the stored state
    virtual ~ISystemObjectDestroy() = default;
};

// Objects backed by a native window.
class ISystemObject : public virtual ISystemObjectDestroy
{
public:
    virtual Core::IEventProvider& GetCreatedEvent() = 0;
    virtual Core::IEventProvider& GetDestroyedEvent() = 0;
    virtual bool IsCreated() const = 0;
    virtual Core::C2DSize GetSystemSize() const = 0;
    virtual Core::C2DRectangle GetSystemBounds() const = 0;
    virtual System::ITimerProvider* GetTimerProvider() = 0;
    virtual System::IThreadInvoker* GetThreadInvoker() = 0;
    virtual double GetScaleFactor() const = 0; // 1.0 without a window
    virtual void SendNativeEvent(INativeEvent& event) = 0;
};

// Native widgets.
class IWidget : public virtual IWidgetBase, public virtual ISystemObject
{
public:
    virtual HWND GetNativeHandle() const = 0;
    // Device pixels relative to the window's outer rectangle.
    virtual void Redraw(const Core::C2DRectangle& area, bool allChildren) = 0;
    virtual void Reparent(IWidget& newParent) = 0;
    // From the bottom of the z-order up; wrapAll also yields foreign windows. The caller owns it.
    virtual Containers::IIterator<IWidget>* CreateChildIterator(bool wrapAll) = 0;
    virtual void PlaceBefore(IWidget& other) = 0;
    virtual void SendToBack() = 0;
    virtual void PlaceAfter(IWidget& other) = 0;
    virtual bool IsTabStop() const = 0;
    virtual void SetTabStop(bool tabStop) = 0;
    virtual Core::C2DPoint GetScreenPosition() const = 0;
    virtual Core::IEventProvider& GetParentWindowChangedEvent() = 0;
    virtual void SetEraseBackground(bool erase) = 0;
    virtual void SetOffscreenMode(int mode) = 0;
    virtual void SetAsyncRedraw(bool async) = 0;
    virtual Graphics::I2DDrawer& GetRecursiveDrawer() = 0;
};

inline constexpr const char* kWidgetInterfaceId = "{38101C8C-BF9A-4DC9-A467-2ED34D14D7CB}";

class IWindow;
class ILightWidget;

class IChildCreate
{
public:
    virtual bool CreateIn(IWindow& parent) = 0;
    virtual bool CreateIn(IWidget& parent) = 0;
    virtual bool CreateIn(ILightWidget& parent) = 0;
    virtual ~IChildCreate() = default;
};

class ICreatableWidget : public virtual IWidget, public virtual IChildCreate
{
};

// Top-level windows.
class IWindow : public virtual IObject, public virtual ISystemObject
{
public:
    virtual HWND GetNativeHandle() const = 0;
    virtual void MakeTopMost() = 0;
    virtual Core::IEventProvider& GetClosedByUserEvent() = 0;
    virtual Core::IEventProvider& GetMoveEvent() = 0;
    virtual void SetTitle(const char* title) = 0;
    virtual const char* GetTitle() = 0; // valid until the next call
    virtual IWidget* GetContent() = 0;
    virtual void SetContent(IWidget* content, int ownership) = 0;
    virtual CDefaultButtonManager& GetDefaultButtonManager() = 0;
    virtual void SetCloseOnEscape(bool close) = 0;
    virtual void SetOwner(HWND owner) = 0;
    virtual void RunModal(bool disableOwner) = 0;
    virtual void EndModal() = 0;
    virtual void SetModal(bool modal) = 0;
};

class ICreatableWindow : public virtual IWindow, public virtual IChildCreate
{
public:
    virtual bool Create(HWND owner) = 0;
};

// Life-cycle events of widgets.
class IWidgetBaseEventsTarget
{
public:
    virtual void OnSize(const ISizeEvent& event) = 0;
    virtual void OnMove(const IPositionEvent& event) = 0;
    virtual void OnEnable(const IEnableEvent& event) = 0;
    virtual void OnOtherEvent(const IEvent& event) = 0;
    virtual ~IWidgetBaseEventsTarget() = default;
};

class IWidgetEventsTarget : public virtual IWidgetBaseEventsTarget
{
public:
    virtual bool OnOpen(const IWindowCreateEvent& event) = 0; // false makes the creation fail
    virtual void OnClose(const IEvent& event) = 0;
    virtual void OnParentWindowChanged(const IEvent& event) = 0;
};

} // namespace Orlo::GUI
