/*
 * Wraps one window message as a native event and puts typed views over it for keys, mouse, wheel,
 * position, size, enabling, hot keys and window creation. The native event must exist first, since
 * a view reads everything through it. Apart from the key event, the views do not look at the
 * message number, so the caller has to pick the view that fits the message. A result set on the
 * native event through one view is seen through the others built on it.
 */
#pragma once

#include "gui/gui_events.h"

// Win32 messages seen as events. A typed event keeps only a pointer to its native event and
// decodes every value on request; both live on the message handler's stack.
namespace Orlo::GUI {

class CWin32NativeEvent final : public virtual IEvent, public INativeEvent
{
public:
    CWin32NativeEvent(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
    // Copies never take the result over.
    explicit CWin32NativeEvent(INativeEvent& other);
    // Written out because the implicit copy would carry m_result along: a copy of an event
    // answered with 1 starts again at 0.
    CWin32NativeEvent(const CWin32NativeEvent& other);
    CWin32NativeEvent& operator=(const CWin32NativeEvent&) = delete;

    // IEvent
    INativeEvent* GetNativeEvent() const override { return const_cast<CWin32NativeEvent*>(this); }

    // INativeEvent
    uint32_t GetMessage() override { return m_message; }
    WPARAM GetWParam() override { return m_wParam; }
    LPARAM GetLParam() override { return m_lParam; }
    HWND GetWindowHandle() override { return m_window; }
    LRESULT GetResult() override { return m_result; }
    void SetResult(LRESULT result) override { m_result = result; }

private:
    uint32_t m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
    HWND m_window;
    // Stays 0 until SetResult is called on this very object; a copy's result never comes back
    // here.
    LRESULT m_result = 0;
};

// The common part of the typed events: the native event they were built from.
class CWin32EventBase : public virtual IEvent
{
public:
    // The const is cast away because the getters of INativeEvent are not const. The reference also
    // accepts a temporary, which would leave m_native dangling, so pass an event that outlives
    // this one.
    explicit CWin32EventBase(const INativeEvent& native) : m_native(const_cast<INativeEvent*>(&native)) {}
    // Hands out the original event, not a copy, so that SetResult on it reaches the message's own
    // result.
    INativeEvent* GetNativeEvent() const override { return m_native; }

protected:
    uint32_t Message() const { return m_native->GetMessage(); }
    WPARAM WParam() const { return m_native->GetWParam(); }
    LPARAM LParam() const { return m_native->GetLParam(); }
    HWND Window() const { return m_native->GetWindowHandle(); }

private:
    INativeEvent* m_native;
};

class CWin32KeyEvent final : public IKeyEvent, public CWin32EventBase
{
public:
    explicit CWin32KeyEvent(const INativeEvent& native) : CWin32EventBase(native) {}
    Keys::EVirtualKey GetKeyCode() const override; // 0 for WM_CHAR
    char GetCharacter() const override;            // 0xFF unless WM_CHAR
    const char* GetText() const override;          // null unless WM_CHAR
    bool IsModifierDown(int kind) const override;
    unsigned GetRepeatCount() const override;

private:
    // Mutable because the const GetText fills it. The pointer GetText returns points in here: the
    // next call overwrites it, and it ends with the event.
    mutable char m_text[5] = {};
};

// Button states come from the message's own wParam, while modifiers come from IsModifierKeyDown,
// which is not given the message.
class CWin32MouseEvent final : public IMouseEvent, public CWin32EventBase
{
public:
    explicit CWin32MouseEvent(const INativeEvent& native) : CWin32EventBase(native) {}
    Core::C2DPoint GetPosition() const override;
    bool IsModifierDown(int kind) const override;
    bool IsButtonDown(int button) const override;
    bool IsAnyButtonDown() const override;
};

class CWin32MouseWheelEvent final : public IMouseWheelEvent, public CWin32EventBase
{
public:
    explicit CWin32MouseWheelEvent(const INativeEvent& native) : CWin32EventBase(native) {}
    int GetWheelSteps() const override;
    bool IsModifierDown(int kind) const override;
};

class CWin32PositionEvent final : public IPositionEvent, public CWin32EventBase
{
public:
    explicit CWin32PositionEvent(const INativeEvent& native) : CWin32EventBase(native) {}
    Core::C2DPoint GetPosition() const override;
};

class CWin32SizeEvent final : public ISizeEvent, public CWin32EventBase
{
public:
    explicit CWin32SizeEvent(const INativeEvent& native) : CWin32EventBase(native) {}
    Core::C2DSize GetSize() const override;
};

class CWin32EnableEvent final : public IEnableEvent, public CWin32EventBase
{
public:
    explicit CWin32EnableEvent(const INativeEvent& native) : CWin32EventBase(native) {}
    // WM_ENABLE sends TRUE or FALSE, so comparing with 1 is enough.
    bool IsEnabled() const override { return WParam() == 1; }
};

class CWin32HotKeyEvent final : public IHotKeyEvent, public CWin32EventBase
{
public:
    explicit CWin32HotKeyEvent(const INativeEvent& native) : CWin32EventBase(native) {}
    // WM_HOTKEY packs the key above the modifiers: for Ctrl+A the lParam is 0x00410002, giving
    // 0x41 here and 2 (MOD_CONTROL) from GetModifiers.
    unsigned GetVirtualKey() const override { return Win32::HIWORD(uintptr_t(LParam())); }
    unsigned GetModifiers() const override { return Win32::LOWORD(uintptr_t(LParam())); }
};

class CWin32OpenEvent final : public IWindowCreateEvent, public CWin32EventBase
{
public:
    explicit CWin32OpenEvent(const INativeEvent& native) : CWin32EventBase(native) {}
    // Reads through the pointer in lParam, which the system keeps valid only while the creation
    // message is handled, so take the rectangle before the handler returns. A null pointer gives a
    // default rectangle.
    Core::C2DRectangle GetRectangle() const override; // the CREATESTRUCT's, unconverted
};

} // namespace Orlo::GUI
