/*
 * Drives the system combo box by messages: the items and the selection live in the window, and the
 * calls here send to it or ask it. Notifications return to WindowProc as reflected commands and go
 * on to the handler a subclass supplies. InvalidateAll is virtual and runs after each change of
 * selection or reset, so a subclass can bring the selection in line there. While the scope is
 * stopped, events that would open the list are dropped.
 */
#include "gui/controls/drop_down_list.h"

#include <algorithm>
#include <string>

#include "core/utf_conversion.h"
#include "win32/combo_box.h"
#include "win32/gdi.h"
#include "win32/scroll_bar.h"
#include "win32/standard_controls.h"
#include "win32/window.h"

namespace Orlo::GUI::Widgets {

using namespace Win32;

CDropDownListWidgetBase::CDropDownListWidgetBase()
{
    SetSize({75, 23});
}

int CDropDownListWidgetBase::AddItem(const char* utf8)
{
    const std::u16string text = System::ToUTF16String(utf8 ? utf8 : "");
    return int(SendMessageW(GetNativeHandle(), CB_ADDSTRING, 0, LPARAM(text.c_str())));
}

int CDropDownListWidgetBase::GetCount() const
{
    return int(SendMessageW(GetNativeHandle(), CB_GETCOUNT, 0, 0));
}

int CDropDownListWidgetBase::GetCurSel() const
{
    return int(SendMessageW(GetNativeHandle(), CB_GETCURSEL, 0, 0));
}

// CB_SETCURSEL sends no CBN_SELCHANGE, so the handler hears of user choices and not of this call.
// An index of -1 clears the selection.
void CDropDownListWidgetBase::SetCurSel(int index)
{
    SendMessageW(GetNativeHandle(), CB_SETCURSEL, WPARAM(index), 0);
    InvalidateAll();
}

void CDropDownListWidgetBase::ResetContent()
{
    SendMessageW(GetNativeHandle(), CB_RESETCONTENT, 0, 0);
    InvalidateAll();
}

void CDropDownListWidgetBase::InitStorage(int itemCount, int bytes)
{
    SendMessageW(GetNativeHandle(), CB_INITSTORAGE, WPARAM(itemCount), LPARAM(bytes));
}

// Measures each item in a screen DC and adds the fixed parts: with a widest text of 60 and a
// scroll bar width of 17, the result is 60 + 8 + 17 + 6 = 91.
int CDropDownListWidgetBase::GetIdealWidth() const
{
    HWND window = GetNativeHandle();
    if (!window)
        return GetSize().width;
    HDC dc = GetDC(window);
    if (!dc)
        return GetSize().width;
    // A fresh DC carries the system's default font; measuring without the control's own would give
    // wrong widths.
    const auto font = HGDIOBJ(SendMessageW(window, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    int widest = 0;
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        const int length = int(SendMessageW(window, CB_GETLBTEXTLEN, WPARAM(i), 0));
        // Zero is an empty item and a negative length the control's error; neither can widen the
        // result.
        if (length <= 0)
            continue;
        // CB_GETLBTEXT also writes a terminating null, which the reported length leaves out.
        std::u16string text(std::size_t(length) + 1, u'\0');
        SendMessageW(window, CB_GETLBTEXT, WPARAM(i), LPARAM(text.data()));
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.c_str(), length, &extent);
        widest = std::max(widest, int(extent.cx));
    }
    if (old)
        SelectObject(dc, old);
    ReleaseDC(window, dc);
    // The field's insets and the arrow button beside the text, the client edge around both.
    constexpr int kTextInsets = 8, kEdges = 6;
    return widest + kTextInsets + GetSystemMetrics(SM_CXVSCROLL) + kEdges;
}

bool CDropDownListWidgetBase::CreateInWidget(IWidget& parent)
{
    InitCommonControls();
    CreateSystemWindow(WS_EX_CLIENTEDGE, "ComboBox", "", WS_CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST,
                       &parent);
    HWND window = GetNativeHandle();
    if (window && !IsVisible())
        SendMessageW(window, WM_SETREDRAW, 0, 0); // a hidden list does not redraw
    m_font.ApplyTo(window);
    return window != nullptr;
}

void CDropDownListWidgetBase::SetVisible(bool visible)
{
    if (HWND window = GetNativeHandle()) {
        if (visible) {
            SendMessageW(window, WM_SETREDRAW, 1, 0);
            // Turning redraw on paints nothing by itself, so the whole control is marked, with its
            // client edge (RDW_FRAME).
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
        } else {
            SendMessageW(window, WM_SETREDRAW, 0, 0);
        }
    }
    CWidget::SetVisible(visible);
}

void CDropDownListWidgetBase::CloseDroppedList()
{
    if (HWND window = GetNativeHandle())
        SendMessageW(window, CB_SHOWDROPDOWN, FALSE, 0);
}

bool CDropDownListWidgetBase::WouldOpen(INativeEvent& event)
{
    constexpr WPARAM kF4 = 0x73;
    switch (event.GetMessage()) {
    case WM_KEYDOWN: return event.GetWParam() == kF4;
    // With Alt held the arrows arrive as system keys and open the list; plain arrows come as
    // WM_KEYDOWN and pass.
    case WM_SYSKEYDOWN: return event.GetWParam() == VK_DOWN || event.GetWParam() == VK_UP;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return true;
    // A zero asks to close. CloseDroppedList sends exactly that to a stopped list, so it must get
    // through.
    case CB_SHOWDROPDOWN: return event.GetWParam() != 0;
    default: return false;
    }
}

void CDropDownListWidgetBase::WindowProc(INativeEvent& event)
{
    // A stopped list (its item retired) does not open, whatever asks: a key, a click, a message.
    if (!IsScopeRunning() && WouldOpen(event)) {
        event.SetResult(0);
        return;
    }
    m_font.FollowDpi(GetNativeHandle(), event.GetMessage());
    if (event.GetMessage() == kReflectedCommand) {
        switch (HIWORD(event.GetWParam())) {
        case CBN_SELCHANGE: {
            IDropDownListEventsHandler& handler = GetEventsHandler();
            // The notification carries no index, so the selection is read back from the control.
            handler.OnSelChange(GetCurSel());
            break;
        }
        case CBN_SELENDOK: GetEventsHandler().OnSelEndOk(); break;
        case CBN_SELENDCANCEL: GetEventsHandler().OnSelEndCancel(); break;
        default: break;
        }
    }
    CWidget::WindowProc(event);
}

} // namespace Orlo::GUI::Widgets
