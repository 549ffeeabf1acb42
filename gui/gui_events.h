#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "win32/window.h"

// The event interfaces of the widget toolkit. Event objects live for one call: targets and
// listeners never keep them.
namespace Orlo::GUI {

using Win32::HWND;
using Win32::LPARAM;
using Win32::LRESULT;
using Win32::WPARAM;

namespace Keys {
enum EVirtualKey : int32_t;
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
    virtual bool IsModifierDown(int kind) = 0;
    virtual bool IsButtonDown(int button) = 0; // 0 left, 1 right, 2 middle, 3 either extra button
    virtual bool IsAnyButtonDown() = 0;
};

class IMouseWheelEvent : public virtual IEvent
{
public:
    virtual int GetWheelSteps() = 0; // wheel delta / 120, toward zero
    virtual bool IsModifierDown(int kind) = 0;
};

class IKeyEvent : public virtual IEvent
{
public:
    virtual Keys::EVirtualKey GetKeyCode() = 0;
    virtual char GetCharacter() = 0;
    virtual const char* GetText() = 0; // UTF-8
    virtual bool IsModifierDown(int kind) = 0;
    virtual unsigned GetRepeatCount() = 0;
};

class ISizeEvent : public virtual IEvent
{
public:
    virtual Core::C2DSize GetSize() = 0;
};

class IEnableEvent : public virtual IEvent
{
public:
    virtual bool IsEnabled() = 0;
};

class IHotKeyEvent : public virtual IEvent
{
public:
    virtual unsigned GetVirtualKey() = 0;
    virtual unsigned GetModifiers() = 0;
};

class IWindowCreateEvent : public virtual IEvent
{
public:
    virtual Core::C2DRectangle GetRectangle() = 0; // the creation rectangle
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
