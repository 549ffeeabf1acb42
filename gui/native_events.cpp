/*
 * Decodes the raw parameters of window messages into key codes, text, points, sizes and button
 * states. Values are decoded afresh on every call; the one thing stored is the text buffer that
 * GetText refills. Points and sizes are converted to framework units for the event's window, while
 * the creation rectangle is passed on as it came.
 */
#include "gui/native_events.h"

#include <cstring>

#include "core/utf_conversion.h"
#include "gui/keys.h"
#include "gui/window_layer.h"

namespace Orlo::GUI {

using namespace Win32;

CWin32NativeEvent::CWin32NativeEvent(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
    : m_message(message), m_wParam(wParam), m_lParam(lParam), m_window(window)
{
}

CWin32NativeEvent::CWin32NativeEvent(INativeEvent& other)
    : m_message(other.GetMessage()), m_wParam(other.GetWParam()), m_lParam(other.GetLParam()),
      m_window(other.GetWindowHandle())
{
}

CWin32NativeEvent::CWin32NativeEvent(const CWin32NativeEvent& other)
    : m_message(other.m_message), m_wParam(other.m_wParam), m_lParam(other.m_lParam), m_window(other.m_window)
{
}

namespace {

Core::C2DPoint PointOf(HWND window, LPARAM lParam)
{
    // The macros sign-extend each half, which keeps points left of or above the origin negative:
    // 0x0014FFF6 gives (-10, 20) before conversion.
    return ToFrameworkUnits(window, Core::C2DPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
}

} // namespace

Keys::EVirtualKey CWin32KeyEvent::GetKeyCode() const
{
    // WM_CHAR carries a character code, not a key: 'a' is 0x61, which as a virtual key would be 1
    // on the numeric keypad.
    return Message() == WM_CHAR ? Keys::kCharacter : Keys::FromVirtualKey(unsigned(WParam()));
}

char CWin32KeyEvent::GetCharacter() const
{
    // Only the low byte survives, so U+20AC gives 0xAC; GetText keeps the whole unit.
    return Message() == WM_CHAR ? char(WParam() & 0xFF) : char(0xFF);
}

const char* CWin32KeyEvent::GetText() const
{
    if (Message() != WM_CHAR)
        return nullptr;
    m_text[0] = 0;
    std::u16string unit(1, char16_t(WParam() & 0xFFFF));
    std::string text = System::ToUTF8String(unit);
    // A lone surrogate half has no UTF-8 form: the text stays empty.
    bool lone = unit[0] >= 0xD800 && unit[0] <= 0xDFFF;
    // A character above U+FFFF arrives as two surrogate messages and so gives two empty texts.
    if (!lone && !text.empty()) {
        std::strncpy(m_text, text.c_str(), sizeof m_text);
        m_text[4] = 0;
    }
    return m_text;
}

bool CWin32KeyEvent::IsModifierDown(int kind) const
{
    return IsModifierKeyDown(kind);
}

unsigned CWin32KeyEvent::GetRepeatCount() const
{
    return LOWORD(uintptr_t(LParam()));
}

Core::C2DPoint CWin32MouseEvent::GetPosition() const
{
    return PointOf(Window(), LParam());
}

bool CWin32MouseEvent::IsModifierDown(int kind) const
{
    return IsModifierKeyDown(kind);
}

bool CWin32MouseEvent::IsButtonDown(int button) const
{
    WPARAM w = WParam();
    switch (button) {
    case 0:
        return (w & MK_LBUTTON) != 0;
    case 1:
        return (w & MK_RBUTTON) != 0;
    case 2:
        return (w & MK_MBUTTON) != 0;
    case 3:
        return (w & (MK_XBUTTON1 | MK_XBUTTON2)) != 0;
    default:
        return false;
    }
}

bool CWin32MouseEvent::IsAnyButtonDown() const
{
    // The mask covers the same five button flags as IsButtonDown and leaves out MK_SHIFT and
    // MK_CONTROL.
    return (WParam() & 0x73) != 0;
}

int CWin32MouseWheelEvent::GetWheelSteps() const
{
    // The division truncates toward zero: -240 gives -2 and 60 gives 0.
    return GET_WHEEL_DELTA_WPARAM(WParam()) / WHEEL_DELTA;
}

bool CWin32MouseWheelEvent::IsModifierDown(int kind) const
{
    return IsModifierKeyDown(kind);
}

Core::C2DPoint CWin32PositionEvent::GetPosition() const
{
    return PointOf(Window(), LParam());
}

Core::C2DSize CWin32SizeEvent::GetSize() const
{
    // The low word is the width and the high word the height: 0x02580320 gives 800 by 600 before
    // conversion.
    Core::C2DPoint p(GET_X_LPARAM(LParam()), GET_Y_LPARAM(LParam()));
    return ToFrameworkUnits(Window(), Core::C2DSize(p.x, p.y));
}

Core::C2DRectangle CWin32OpenEvent::GetRectangle() const
{
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(LParam());
    if (!create)
        return {};
    return {create->x, create->y, create->cx, create->cy};
}

} // namespace Orlo::GUI
