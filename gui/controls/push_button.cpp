/*
 * Wraps the system "Button" window: caption, default flag and font are held in the object and
 * given to the window when it is created or when they change. A click comes back from the parent
 * as a reflected command, which runs the virtual hook and then notifies the event. Focus messages
 * switch the default look on and off.
 */
#include "gui/controls/push_button.h"

#include "gui/window_layer.h"
#include "win32/standard_controls.h"

namespace Orlo::GUI::Widgets {

using namespace Win32;

CButton::CButton()
{
    SetSize({75, 23});
}

void CButton::SetText(const char* utf8)
{
    SetCaption(m_caption, GetNativeHandle(), utf8);
}

void CButton::SetDefault(bool isDefault)
{
    if (HWND window = GetNativeHandle()) {
        SetWindowStyleBits(window, BS_DEFPUSHBUTTON, isDefault);
        InvalidateAll();
    }
    m_default = isDefault;
}

void CButton::Click()
{
    if (HWND window = GetNativeHandle())
        SendMessageW(window, BM_CLICK, 0, 0);
}

bool CButton::CreateInWidget(IWidget& parent)
{
    InitCommonControls();
    CreateSystemWindow(0, "Button", nullptr, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, &parent);
    HWND window = GetNativeHandle();
    m_font.ApplyTo(window);
    if (window)
        SetWindowTextA(window, m_caption.GetString());
    // The window starts with the plain style, so a flag set before it existed is applied here.
    if (m_default)
        SetDefault(true);
    return GetNativeHandle() != nullptr;
}

void CButton::WindowProc(INativeEvent& event)
{
    m_font.FollowDpi(GetNativeHandle(), event.GetMessage());
    switch (event.GetMessage()) {
    case WM_SETFOCUS:
        SetDefault(true);
        break;
    case WM_KILLFOCUS:
        SetDefault(false);
        break;
    case WM_PAINT:
        PaintOverParent(GetParentWidget(), [&] { CWidget::WindowProc(event); });
        return;
    case WM_KEYDOWN:
        // The system button answers Space but not Enter; BM_CLICK makes Enter come back as the
        // same reflected click.
        if (event.GetWParam() == VK_RETURN)
            Click();
        break;
    case kReflectedCommand:
        switch (HIWORD(event.GetWParam())) {
        case BN_CLICKED:
            OnClicked();
            m_clicked.Notify();
            return;
        case BN_DOUBLECLICKED:
            return;
        default:
            break;
        }
        break;
    default:
        break;
    }
    CWidget::WindowProc(event);
}

} // namespace Orlo::GUI::Widgets
