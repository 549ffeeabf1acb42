/*
 * Draws a drop-down list control and runs its choice loop. Each combo window has a state record,
 * made at WM_NCCREATE and dropped at WM_NCDESTROY, that the window procedures, painters and loop
 * share through a lookup by window handle. A click or key on the field enters a modal loop, which
 * takes the mouse through capture and the keys through the combo's focus, then closes the list and
 * reports the outcome to the parent. Parent notifications and dispatched messages can destroy the
 * combo, so the state is looked up again after them before it is used.
 */
#include "win32/combo_box.h"

#include <cairo.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/memory_share.h"
#include "win32/standard_controls_internal.h"
#include "win32/window_internal.h"

namespace Orlo::Win32 {
namespace {

using namespace Controls;
using Detail::EModalMessage;
using Detail::NextModalMessage;

constexpr const char16_t* kListClass = u"ComboLBox";
// A list of n rows is n * kItemHeight + 2 pixels high, the 2 being one border pixel above and one
// below: 5 rows take 92.
constexpr int kItemHeight = 18, kButtonWidth = 17, kTextInset = 4;
constexpr COLORREF kField = RGB(255, 255, 255), kDisabledField = RGB(240, 240, 240), kText = RGB(0, 0, 0),
                   kDisabledText = RGB(160, 160, 160), kHighlight = RGB(0, 120, 215),
                   kHighlightText = RGB(255, 255, 255), kListBorder = RGB(100, 100, 100);

// Lives as long as its combo window. A pointer to it must not be kept across a call that may run
// the parent's code.
struct CCombo
{
    std::vector<std::u16string> items;
    // An index into items, or -1 for no selection.
    int selection = -1;
    HFONT font = nullptr;
    bool redraw = true;
    HWND list = nullptr; // while open
    int hot = -1;        // the item under the pointer or the keys in the open list
    int first = 0;       // the first item the open list shows
    // Set by CB_SHOWDROPDOWN to ask the running loop to end; the loop does the closing itself.
    bool closing = false;
    // What the items hold of the share of the skin whose work filled the list.
    Core::CMemoryCharge charge;
};

// Allocated once and never freed, so the table is still there for windows that go away while the
// program's statics are being destroyed.
CStates<CCombo>& Combos()
{
    static auto* states = new CStates<CCombo>;
    return *states;
}

void Notify(HWND combo, WORD code)
{
    NotifyParent(combo, code);
}

void FillRectangle(cairo_t* cr, const RECT& r, COLORREF colour)
{
    SetSourceColour(cr, colour);
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr);
}

// A null font leaves the DC's own in place. The rectangle is taken by value, so the inset stays
// local, and DT_NOPREFIX keeps an ampersand in an item as a plain character.
void DrawItemText(HDC dc, HFONT font, const std::u16string& text, RECT r, COLORREF colour)
{
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SetTextColor(dc, colour);
    r.left += kTextInset;
    DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (old)
        SelectObject(dc, old);
}

// Shapes are drawn through cairo first and the text through the DC after EndCairo, so the text
// lies on top of the highlight. The focus look is withheld while the list is open, as the
// highlight then belongs to the list's hot row.
void PaintField(HWND window, const CCombo& state, HDC dc)
{
    if (!state.redraw)
        return;
    const RECT r = ClientRect(window);
    const bool enabled = IsWindowEnabled(window);
    const bool focused = GetFocus() == window && !state.list;
    cairo_t* cr = BeginCairo(dc);
    if (!cr)
        return;
    FillRectangle(cr, r, enabled ? kField : kDisabledField);
    // Stops short of the arrow: in a field 100 wide the text area ends at 82, and the arrow is
    // centred at 91.5.
    const RECT text{r.left + 2, r.top + 2, r.right - kButtonWidth - 1, r.bottom - 2};
    if (focused && state.selection >= 0)
        FillRectangle(cr, text, kHighlight);
    // The drop-down arrow.
    const double cx = r.right - kButtonWidth / 2.0, cy = (r.top + r.bottom) / 2.0;
    SetSourceColour(cr, enabled ? kText : kDisabledText);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, cx - 4, cy - 2);
    cairo_line_to(cr, cx, cy + 2);
    cairo_line_to(cr, cx + 4, cy - 2);
    cairo_stroke(cr);
    EndCairo(cr);
    if (state.selection >= 0 && state.selection < int(state.items.size()))
        DrawItemText(dc, state.font, state.items[size_t(state.selection)], text,
                     !enabled ? kDisabledText : focused ? kHighlightText : kText);
    if (focused)
        DrawFocusFrame(dc, text);
}

// Never below 1, so an empty combo still opens a list one row high.
int VisibleCount(const CCombo& state)
{
    return std::max(1, std::min<int>(int(state.items.size()), kComboListMaxItems));
}

// Reaches the items through the combo's handle, which DropDown stores in the list window's user
// data.
void PaintList(HWND list, HDC dc)
{
    HWND combo = HWND(GetWindowLongPtrW(list, GWLP_USERDATA));
    CCombo* state = Combos().Find(combo);
    if (!state)
        return;
    const RECT r = ClientRect(list);
    cairo_t* cr = BeginCairo(dc);
    if (!cr)
        return;
    FillRectangle(cr, r, kField);
    const int count = VisibleCount(*state);
    // Row i starts one pixel down, below the border: row 2 covers y from 37 up to 55.
    for (int i = 0; i < count && state->first + i < int(state->items.size()); ++i)
        if (state->first + i == state->hot)
            FillRectangle(cr, {r.left + 1, 1 + i * kItemHeight, r.right - 1, 1 + (i + 1) * kItemHeight}, kHighlight);
    SetSourceColour(cr, kListBorder);
    cairo_set_line_width(cr, 1);
    // Half-pixel coordinates centre the one-pixel line on whole pixels, which keeps the border
    // sharp.
    cairo_rectangle(cr, 0.5, 0.5, r.right - 1, r.bottom - 1);
    cairo_stroke(cr);
    EndCairo(cr);
    for (int i = 0; i < count && state->first + i < int(state->items.size()); ++i) {
        const int item = state->first + i;
        DrawItemText(dc, state->font, state->items[size_t(item)],
                     {r.left + 1, 1 + i * kItemHeight, r.right - 1, 1 + (i + 1) * kItemHeight},
                     item == state->hot ? kHighlightText : kText);
    }
}

// Only paints. The mouse messages queued for the list are consumed by the loop in DropDown before
// they could be dispatched here.
LRESULT ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Erasing is reported as done because PaintList fills the whole client area itself, which
    // avoids a flash.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        PaintList(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_PRINTCLIENT: PaintList(window, HDC(wParam)); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The item under a point of the list's client area; -1 outside.
int ItemAt(HWND list, const CCombo& state, POINT p)
{
    const RECT r = ClientRect(list);
    if (p.x < r.left || p.x >= r.right || p.y < 1 || p.y >= r.bottom - 1)
        return -1;
    // With first at 3, y = 40 gives (40 - 1) / 18 = 2, so item 5.
    const int item = state.first + (p.y - 1) / kItemHeight;
    return item < int(state.items.size()) ? item : -1;
}

// Ignores an index outside the items, so callers may pass the -1 of ItemAt or step past the end.
// Otherwise it scrolls just far enough to show the item: with 8 rows and first at 0, item 10 moves
// first to 3.
void SetHot(CCombo& state, int item)
{
    if (item < 0 || item >= int(state.items.size()) || item == state.hot)
        return;
    state.hot = item;
    const int count = VisibleCount(state);
    if (item < state.first)
        state.first = item;
    else if (item >= state.first + count)
        state.first = item - count + 1;
    if (state.list)
        InvalidateRect(state.list, nullptr, FALSE);
}

// Chooses an item as the user does: SELENDOK, the new selection, SELCHANGE.
void Choose(HWND combo, int item)
{
    Notify(combo, CBN_SELENDOK);
    // The parent may have destroyed the combo while handling SELENDOK.
    CCombo* state = Combos().Find(combo);
    if (!state)
        return;
    // Stored before SELCHANGE, so a parent that asks for CB_GETCURSEL in its handler gets the new
    // item.
    state->selection = item;
    InvalidateRect(combo, nullptr, FALSE);
    Notify(combo, CBN_SELCHANGE);
}

void CloseList(HWND combo, CCombo& state)
{
    if (!state.list)
        return;
    // Cleared before the window goes, so code run by the release of the capture or the destruction
    // already sees the list as closed.
    HWND list = std::exchange(state.list, nullptr);
    // Capture that has since passed to another window is left alone.
    if (GetCapture() == list)
        ReleaseCapture();
    DestroyWindow(list);
    InvalidateRect(combo, nullptr, FALSE);
}

// Opens the list and runs its loop until a choice or a dismissal; the thread's other windows are
// served meanwhile.
void DropDown(HWND combo)
{
    CCombo* state = Combos().Find(combo);
    if (!state || state->list || !IsWindowEnabled(combo))
        return;
    // The loop recognises its keys by the combo's handle, so the combo needs the focus.
    if (GetFocus() != combo)
        SetFocus(combo);
    // The parent may fill or change the items in this notification, so the list is measured only
    // afterwards.
    Notify(combo, CBN_DROPDOWN);
    state = Combos().Find(combo);
    if (!state || !IsWindow(combo))
        return;
    RECT field{};
    GetWindowRect(combo, &field);
    const int height = VisibleCount(*state) * kItemHeight + 2;
    // Opens downwards, or upwards if the bottom would leave the screen and there is room above. On
    // a screen 768 high, a field from 700 to 721 with 5 items would reach 813, so the list starts
    // at 608.
    int top = field.bottom;
    if (top + height > GetSystemMetrics(SM_CYSCREEN) && field.top - height >= 0)
        top = field.top - height;
    state->hot = state->selection;
    state->first = 0;
    // A request left from the last opening would end the new loop on its first pass.
    state->closing = false;
    SetHot(*state, state->selection);
    HWND owner = GetAncestor(combo, GA_ROOT);
    state->list = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kListClass, u"", WS_POPUP, field.left, top,
                                  field.right - field.left, height, owner, nullptr, nullptr, nullptr);
    if (!state->list)
        return;
    // Must come before the list is shown, since PaintList draws nothing without the combo's
    // handle.
    SetWindowLongPtrW(state->list, GWLP_USERDATA, LONG_PTR(combo));
    // Shown without activation, which leaves the keyboard focus on the combo.
    ShowWindow(state->list, SW_SHOWNA);
    InvalidateRect(combo, nullptr, FALSE);
    HWND list = state->list;
    // Brings presses outside the list to it as well, where ItemAt turns them into -1.
    SetCapture(list);
    int choice = -2; // -2 still open, -1 dismissed
    bool pressedInList = false;
    while (choice == -2) {
        // Checked anew on each pass, because a dispatched message may have destroyed the combo,
        // closed the list or taken the capture. Each of these counts as a dismissal.
        state = Combos().Find(combo);
        if (!state || state->list != list || state->closing || !IsWindow(list) || GetCapture() != list) {
            choice = -1;
            break;
        }
        MSG message;
        const EModalMessage next = NextModalMessage(message);
        // No message to handle; going round again repeats the checks above.
        if (next == EModalMessage::Waited)
            continue;
        if (next == EModalMessage::Quit) {
            choice = -1;
            break;
        }
        if (message.hwnd == list && message.message >= WM_MOUSEMOVE && message.message <= WM_MBUTTONDBLCLK) {
            const POINT p{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
            const int item = ItemAt(list, *state, p);
            switch (message.message) {
            case WM_MOUSEMOVE: SetHot(*state, item); break;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                if (item < 0)
                    choice = -1; // a press elsewhere, the field included, closes the list
                pressedInList = item >= 0;
                break;
            // A release over an item chooses it, even if the button went down on the field and was
            // dragged here. A release outside after a press inside yields -1 and dismisses the
            // list.
            case WM_LBUTTONUP:
                // The release of the press that opened the list falls outside it and is ignored.
                if (item >= 0 || pressedInList)
                    choice = item;
                break;
            default:
                if (item < 0 && (message.message == WM_RBUTTONDOWN || message.message == WM_MBUTTONDOWN))
                    choice = -1;
                break;
            }
            continue;
        }
        // Handled here and not dispatched, so ComboProc's own arrow keys cannot change the
        // selection while the list is open.
        if (message.hwnd == combo && (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN)) {
            switch (message.wParam) {
            case VK_UP: SetHot(*state, std::max(0, state->hot - 1)); break;
            case VK_DOWN: SetHot(*state, state->hot + 1); break;
            case VK_PRIOR: SetHot(*state, std::max(0, state->hot - VisibleCount(*state))); break;
            case VK_NEXT:
                SetHot(*state, std::min(int(state->items.size()) - 1, state->hot + VisibleCount(*state)));
                break;
            case VK_RETURN:
            case 0x73: // F4
                // With no hot item this is -1, which is the same as a dismissal.
                choice = state->hot;
                break;
            case VK_ESCAPE:
            case VK_TAB: choice = -1; break;
            default: break;
            }
            continue;
        }
        if (message.hwnd == combo && (message.message == WM_CHAR || message.message == WM_KEYUP))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // If the combo died in the loop, WM_NCDESTROY has already destroyed the list and nobody is
    // left to notify.
    state = Combos().Find(combo);
    if (!state)
        return;
    // Closed before the parent hears the result. It then gets SELENDOK and SELCHANGE, or
    // SELENDCANCEL, and CLOSEUP last if the combo still exists.
    CloseList(combo, *state);
    if (choice >= 0)
        Choose(combo, choice);
    else
        Notify(combo, CBN_SELENDCANCEL);
    if (IsWindow(combo))
        Notify(combo, CBN_CLOSEUP);
}

LRESULT ComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        Combos().Make(window);
        // WS_VSCROLL is the list's scroll bar: the field itself has none.
        SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) & ~LONG(WS_VSCROLL | WS_HSCROLL));
    }
    CCombo* state = Combos().Find(window);
    if (!state)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    // BeginPaint and EndPaint still have to run: they validate the window, and without them
    // WM_PAINT would keep coming back.
    if (message == WM_PAINT && !state->redraw) {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps); // nothing is drawn while redrawing is off
        EndPaint(window, &ps);
        return 0;
    }
    if (HandleFontAndPaint(
            window, state->font, message, wParam, lParam, [&](HDC dc) { PaintField(window, *state, dc); }, result))
        return result;
    switch (message) {
    // The list goes before the state does. A loop still running in DropDown then finds no state
    // and ends.
    case WM_NCDESTROY:
        if (state->list)
            DestroyWindow(std::exchange(state->list, nullptr));
        Combos().Drop(window);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_SETREDRAW:
        state->redraw = wParam != 0;
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case CB_ADDSTRING:
        if (!lParam)
            return CB_ERR;
    {
        const std::u16string_view text(reinterpret_cast<const char16_t*>(lParam));
        // Opened against the adding thread's share when the charge has no share and holds nothing.
        if (!state->charge.GetShare() && state->charge.GetHeld() == 0)
            state->charge.Open(Core::GetThreadMemoryShare(), "a list item");
        // Charged before the item is stored, so a refusal leaves the list as it was. A four-letter
        // text costs the string object plus 10 bytes, terminator included.
        if (!state->charge.Take(sizeof(std::u16string) + (text.size() + 1) * sizeof(char16_t)))
            return CB_ERRSPACE;
        state->items.emplace_back(text);
        return LRESULT(state->items.size() - 1);
    }
    case CB_GETCOUNT: return LRESULT(state->items.size());
    case CB_GETCURSEL: return state->selection;
    // Sends the parent no notification. With 3 items, 2 selects the last one, while 3 clears the
    // selection and returns CB_ERR; -1 clears it too.
    case CB_SETCURSEL:
        if (int(wParam) < -1 || int(wParam) >= int(state->items.size())) {
            state->selection = -1;
            InvalidateRect(window, nullptr, FALSE);
            return CB_ERR;
        }
        state->selection = int(wParam);
        InvalidateRect(window, nullptr, FALSE);
        return state->selection;
    case CB_GETLBTEXTLEN:
        return wParam < state->items.size() ? LRESULT(state->items[wParam].size()) : CB_ERR;
    case CB_GETLBTEXT: {
        if (wParam >= state->items.size() || !lParam)
            return CB_ERR;
        // The caller's buffer must have room for the length from CB_GETLBTEXTLEN plus one for the
        // terminator, as no size is passed.
        const std::u16string& text = state->items[wParam];
        std::copy(text.begin(), text.end(), reinterpret_cast<char16_t*>(lParam));
        reinterpret_cast<char16_t*>(lParam)[text.size()] = 0;
        return LRESULT(text.size());
    }
    case CB_RESETCONTENT:
        state->items.clear();
        state->charge.Give(state->charge.GetHeld());
        state->selection = -1;
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case CB_INITSTORAGE:
        state->items.reserve(state->items.size() + wParam);
        return LRESULT(state->items.capacity());
    // Opening returns only after the list has closed again, because DropDown runs its loop inside
    // this call.
    case CB_SHOWDROPDOWN:
        if (wParam)
            DropDown(window);
        else if (state->list)
            state->closing = true; // the list's loop closes it
        return TRUE;
    case CB_GETDROPPEDSTATE: return state->list ? TRUE : FALSE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        DropDown(window);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_DOWN || wParam == VK_UP) { // Alt+Down opens the list
            DropDown(window);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    // Keys for the closed field. From no selection (-1), Down and Up both give item 0.
    case WM_KEYDOWN: {
        const int count = int(state->items.size());
        int item = state->selection;
        switch (wParam) {
        case 0x73: DropDown(window); return 0; // F4
        case VK_UP:
        case VK_LEFT: item = std::max(0, item - 1); break;
        case VK_DOWN:
        case VK_RIGHT: item = std::min(count - 1, item + 1); break;
        case VK_HOME: item = 0; break;
        case VK_END: item = count - 1; break;
        default: return DefWindowProcW(window, message, wParam, lParam);
        }
        // Skips an empty combo, where End would give -1, and a key that changes nothing, such as
        // Down on the last item, so the parent hears only real changes.
        if (count > 0 && item != state->selection)
            Choose(window, item);
        return 0;
    }
    case WM_SETFOCUS:
        InvalidateRect(window, nullptr, FALSE);
        Notify(window, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        InvalidateRect(window, nullptr, FALSE);
        Notify(window, CBN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

// Needed before the first combo is created. Both classes are registered from one structure, so the
// list keeps the arrow cursor set for the field.
void RegisterComboBox()
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.style = CS_DBLCLKS;
    c.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
    c.lpfnWndProc = ComboProc;
    c.lpszClassName = u"ComboBox";
    RegisterClassExW(&c);
    c.style = 0x00020000; // CS_DROPSHADOW: a pop-up the window manager leaves alone
    c.lpfnWndProc = ListProc;
    c.lpszClassName = kListClass;
    RegisterClassExW(&c);
}

} // namespace Orlo::Win32
