/*
 * Wraps the system's auto check box. The window itself holds the tick, so the checked state is
 * read from it and written to it. A user's toggle comes back to WindowProc as a reflected command,
 * which tells the subclass's handler first and the clicked event's listeners after it.
 */
#include "gui/controls/check_box.h"

#include "gui/window_layer.h"
#include "win32/standard_controls.h"

namespace Orlo::GUI::Widgets {

using namespace Win32;

CCheckBoxBase::CCheckBoxBase()
{
    SetSize({13, 13});
}

bool CCheckBoxBase::IsChecked() const
{
    return SendMessageW(GetNativeHandle(), BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED);
}

// BM_SETCHECK sends no BN_CLICKED, so a tick set from code never reaches OnClicked.
void CCheckBoxBase::SetChecked(bool checked)
{
    SendMessageW(GetNativeHandle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CCheckBoxBase::SetPushLike(bool pushLike)
{
    m_pushLike = pushLike;
    if (HWND window = GetNativeHandle()) {
        SetWindowStyleBits(window, BS_PUSHLIKE, pushLike);
        InvalidateAll();
    }
}

void CCheckBoxBase::SetText(const char* utf8)
{
    SetCaption(m_caption, GetNativeHandle(), utf8);
}

bool CCheckBoxBase::CreateInWidget(IWidget& parent)
{
    InitCommonControls();
    CreateSystemWindow(0, "Button", nullptr, WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX, &parent);
    HWND window = GetNativeHandle();
    m_font.ApplyTo(window);
    if (window)
        SetWindowStyleBits(window, BS_PUSHLIKE, m_pushLike);
    // Virtual: a box bound to a parameter takes its first tick here, now that a window can hold
    // one.
    InvalidateAll();
    return window != nullptr;
}

void CCheckBoxBase::WindowProc(INativeEvent& event)
{
    m_font.FollowDpi(GetNativeHandle(), event.GetMessage());
    switch (event.GetMessage()) {
    case WM_PAINT:
        PaintOverParent(GetParentWidget(), [&] { CWidget::WindowProc(event); });
        return;
    case WM_KEYDOWN:
        // BM_CLICK makes Enter take the same BN_CLICKED route as a mouse click.
        if (event.GetWParam() == VK_RETURN)
            SendMessageW(GetNativeHandle(), BM_CLICK, 0, 0);
        break;
    case kReflectedCommand:
        if (HIWORD(event.GetWParam()) == BN_CLICKED) {
            CWidget::WindowProc(event);
            // The handler may put the tick back, so listeners are notified after it and read the
            // settled state.
            GetEventsHandler().OnClicked();
            m_clicked.Notify();
            return;
        }
        break;
    default:
        break;
    }
    CWidget::WindowProc(event);
}

} // namespace Orlo::GUI::Widgets
