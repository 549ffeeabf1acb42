#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "win32/window.h"

// The event, input-target and window-procedure interfaces of the widget toolkit. Getters of
// events are const: targets and listeners receive them by const reference. Event objects live
// for one call: targets and listeners never keep them.
namespace Orlo::GUI {

using Win32::HWND;
using Win32::LPARAM;
using Win32::LRESULT;
using Win32::WPARAM;

namespace Keys {
// The framework's key codes; Win32 virtual keys map to them (keys.h).
enum EVirtualKey : int32_t
{
    kCharacter = 0,
    kEnter = 1,
    kSpace = 2,
    kTab = 3,
    kEscape = 4,
    kShift = 5,
    kAlt = 6,
    kCommand = 7,
    kControl = 8,
    kArrowUp = 9,
    kArrowDown = 10,
    kArrowLeft = 11,
    kArrowRight = 12,
    kPageUp = 13,
    kPageDown = 14,
    kInsert = 15,
    kDelete = 16,
    kBackspace = 17,
    kF1 = 18,
    kF20 = 37,
    kOther = 38,
};
} // namespace Keys

class INativeEvent
{
public:
    virtual uint32_t GetMessage() = 0;
    virtual WPARAM GetWParam() = 0;
    virtual LPARAM GetLParam() = 0;
    virtual HWND GetWindowHandle() = 0;
    virtual LRESULT GetResult() = 0; // 0 until set
    virtual void SetResult(LRESULT result) = 0;
    virtual ~INativeEvent() = default;
};

class IEvent
{
public:
    virtual INativeEvent* GetNativeEvent() const = 0;
    virtual ~IEvent() = default;
};

class IPositionEvent : public virtual IEvent
{
public:
    virtual Core::C2DPoint GetPosition() const = 0; // client position, framework units
};

// Modifier kinds: 0 Alt, 1 Shift, 3 Control; any other kind reads as not pressed.
class IMouseEvent : public virtual IPositionEvent, public virtual IEvent
{
public:
    virtual bool IsModifierDown(int kind) const = 0;
    virtual bool IsButtonDown(int button) const = 0; // 0 left, 1 right, 2 middle, 3 either extra button
    virtual bool IsAnyButtonDown() const = 0;
};

class IMouseWheelEvent : public virtual IEvent
{
public:
    virtual int GetWheelSteps() const = 0; // wheel delta / 120, toward zero
    virtual bool IsModifierDown(int kind) const = 0;
};

class IKeyEvent : public virtual IEvent
{
public:
    virtual Keys::EVirtualKey GetKeyCode() const = 0;
    virtual char GetCharacter() const = 0;
    virtual const char* GetText() const = 0; // UTF-8
    virtual bool IsModifierDown(int kind) const = 0;
    virtual unsigned GetRepeatCount() const = 0;
};

class ISizeEvent : public virtual IEvent
{
public:
    virtual Core::C2DSize GetSize() const = 0;
};

class IEnableEvent : public virtual IEvent
{
public:
    virtual bool IsEnabled() const = 0;
};

class IHotKeyEvent : public virtual IEvent
{
public:
    virtual unsigned GetVirtualKey() const = 0;
    virtual unsigned GetModifiers() const = 0;
};

class IWindowCreateEvent : public virtual IEvent
{
public:
    virtual Core::C2DRectangle GetRectangle() const = 0; // the creation rectangle
};

// Runs the procedure the window had before the widget took it over (DefWindowProcW when none)
// and stores the answer in the event.
class IWindowProc
{
public:
    virtual void CallDefaultProcedure(INativeEvent& event) = 0;
    virtual ~IWindowProc() = default;
};

class IKeyEventFilter
{
public:
    virtual bool AcceptsKeyEvent(const IKeyEvent& event) const = 0;
    virtual ~IKeyEventFilter() = default;
};

// Input targets: a widget hands its mouse input to one, its keys and focus changes to another.
class IMouseTarget
{
public:
    virtual void OnLeftButtonDown(const IMouseEvent& event) = 0;
    virtual void OnLeftButtonUp(const IMouseEvent& event) = 0;
    virtual void OnLeftClick(const IMouseEvent& event) = 0;
    virtual void OnLeftDoubleClick(const IMouseEvent& event) = 0;
    virtual void OnRightButtonDown(const IMouseEvent& event) = 0;
    virtual void OnRightButtonUp(const IMouseEvent& event) = 0;
    virtual void OnRightClick(const IMouseEvent& event) = 0;
    virtual void OnRightDoubleClick(const IMouseEvent& event) = 0;
    virtual void OnMouseEnter(const IMouseEvent& event) = 0;
    virtual void OnMouseMove(const IMouseEvent& event) = 0;
    virtual void OnMouseHover(const IMouseEvent& event) = 0;
    virtual void OnMouseLeave(const IMouseEvent& event) = 0;
    virtual bool OnMouseDrag(const IMouseEvent& event) = 0; // true when the target handled the drag
    virtual void OnMouseWheel(const IMouseWheelEvent& event) = 0;
    // The pointer's capture ended without a button-up (the widget left its window, the window
    // lost the capture): a press or drag in progress ends as its release would, without a click.
    virtual void OnMouseCaptureLost() {}
    virtual ~IMouseTarget() = default;
};

class IKeyboardTarget
{
public:
    virtual void OnKeyDown(const IKeyEvent& event) = 0;
    virtual void OnKeyUp(const IKeyEvent& event) = 0;
    virtual void OnHotKey(const IHotKeyEvent& event) = 0;
    virtual bool WantsKey(const IKeyEvent& event) = 0; // only a wanted key reaches OnKeyDown/OnKeyUp
    virtual void OnFocusGained(const IEvent& event) = 0;
    virtual void OnFocusLost(const IEvent& event) = 0;
    virtual ~IKeyboardTarget() = default;
};

} // namespace Orlo::GUI
