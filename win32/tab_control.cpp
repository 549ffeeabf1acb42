/*
 * Implements the tab control as a window procedure over a per-window record of labels, selection
 * and font. The record is made at WM_NCCREATE and dropped at WM_NCDESTROY; messages outside that
 * span go to the default procedure. Tab rectangles are not stored: painting and hit testing both
 * compute them from the labels, so they agree as long as the font and DPI do. Clicks and arrow
 * keys go through Choose, which asks the parent first and tells it afterwards, while TCM_SETCURSEL
 * changes the selection silently. The image list functions at the end are independent of the
 * control and only count images.
 */
#include <cairo.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "win32/common_controls.h"
#include "win32/gdi.h"
#include "win32/standard_controls_internal.h"

// "SysTabControl32": a row of tabs over a framed display area. The pages are the owner's child
// windows; the control only keeps labels and the selection and tells its parent of user changes.
namespace Orlo::Win32 {
namespace {

using namespace Controls;

constexpr int kPadding = 8;  // on each side of a label
constexpr int kRowStart = 2; // left of the first tab
constexpr COLORREF kFace = RGB(240, 240, 240), kSelected = RGB(255, 255, 255), kBorder = RGB(173, 173, 173),
                   kText = RGB(0, 0, 0), kAccent = RGB(0, 120, 215);

struct CTabs
{
    std::vector<std::u16string> labels;
    // It is -1 exactly while there are no labels: the first insertion selects tab 0, and deleting
    // all tabs resets it. Other changes keep it below the label count.
    int selection = -1;
    HFONT font = nullptr;
};

CStates<CTabs>& Tabs()
{
    // The table is allocated once and never freed, so it outlives windows that are destroyed
    // during static destruction at exit.
    static auto* states = new CStates<CTabs>;
    return *states;
}

// The row's height at the window's DPI: its labels' font is scaled, and a row of 96 DPI pixels
// would cut them at the top.
int RowHeight(HWND window)
{
    const int dpi = int(GetDpiForWindow(window));
    // The multiplication comes before the division to keep the fraction: 144 DPI gives one and a
    // half times the base height. A DPI of 0 falls back to the unscaled height.
    return dpi > 0 ? kTabRowHeight * dpi / 96 : kTabRowHeight;
}

// Each tab's rectangle, measured with the control's font.
std::vector<RECT> Layout(HWND window, const CTabs& tabs, HDC dc)
{
    const int rowHeight = RowHeight(window);
    std::vector<RECT> rects;
    int x = kRowStart;
    for (const auto& label : tabs.labels) {
        SIZE extent{};
        // The caller's font selection comes back with RestoreDC, so measuring leaves the DC as it
        // was.
        const int saved = SaveDC(dc);
        if (tabs.font)
            SelectObject(dc, tabs.font);
        GetTextExtentPoint32W(dc, label.c_str(), int(label.size()), &extent);
        RestoreDC(dc, saved);
        const int width = extent.cx + 2 * kPadding;
        // Labels 40 and 60 pixels wide give tabs from 2 to 58 and from 58 to 134, as padding adds
        // 16 to each. The top of 2 leaves room for Paint to raise the selected tab by 2 pixels.
        rects.push_back({x, 2, x + width, rowHeight});
        x += width;
    }
    return rects;
}

std::vector<RECT> LayoutOf(HWND window, const CTabs& tabs)
{
    HDC dc = GetDC(window);
    std::vector<RECT> rects = Layout(window, tabs, dc);
    ReleaseDC(window, dc);
    return rects;
}

// Draws in two passes: cairo lays down the frame and the tabs, then the labels go on top through
// the DC. The cairo context is ended before the DC draws text, and the labels must come last or
// the tab fills would cover them.
void Paint(HWND window, CTabs& tabs, HDC dc)
{
    const RECT r = ClientRect(window);
    const std::vector<RECT> rects = Layout(window, tabs, dc);
    const bool focused = GetFocus() == window;
    if (cairo_t* cr = BeginCairo(dc)) {
        SetSourceColour(cr, kFace);
        cairo_paint(cr);
        cairo_set_line_width(cr, 1);
        const int rowHeight = RowHeight(window);
        // The frame's top line lies on pixel row rowHeight - 1, the same row as the bottom border
        // of the tabs. That is why one strip a pixel high is enough to open the selected tab into
        // the page.
        cairo_rectangle(cr, r.left + 0.5, rowHeight - 0.5, r.right - r.left - 1, r.bottom - rowHeight);
        SetSourceColour(cr, kSelected);
        cairo_fill_preserve(cr);
        SetSourceColour(cr, kBorder);
        cairo_stroke(cr);
        for (size_t i = 0; i < rects.size(); ++i) {
            const RECT& t = rects[i];
            const bool selected = int(i) == tabs.selection;
            const double top = selected ? t.top - 2 : t.top;
            cairo_rectangle(cr, t.left + 0.5, top + 0.5, t.right - t.left - 1, t.bottom - top - 1);
            SetSourceColour(cr, selected ? kSelected : kFace);
            cairo_fill_preserve(cr);
            SetSourceColour(cr, kBorder);
            cairo_stroke(cr);
            if (selected) {
                cairo_rectangle(cr, t.left + 1, top, t.right - t.left - 2, 2);
                SetSourceColour(cr, kAccent);
                cairo_fill(cr);
                // The selected tab opens into the page below it.
                cairo_rectangle(cr, t.left + 1, t.bottom - 1, t.right - t.left - 2, 1);
                SetSourceColour(cr, kSelected);
                cairo_fill(cr);
            }
        }
        EndCairo(cr);
    }
    const int saved = SaveDC(dc);
    if (tabs.font)
        SelectObject(dc, tabs.font);
    SetTextColor(dc, kText);
    for (size_t i = 0; i < rects.size(); ++i) {
        RECT label = rects[i];
        DrawTextW(dc, tabs.labels[i].c_str(), int(tabs.labels[i].size()), &label,
                  DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
    }
    RestoreDC(dc, saved);
    // The selection is checked against the rectangles before it is used as an index, since it is
    // -1 when there are no tabs.
    if (focused && tabs.selection >= 0 && tabs.selection < int(rects.size())) {
        const RECT& t = rects[size_t(tabs.selection)];
        DrawFocusFrame(dc, {t.left + 2, t.top + 2, t.right - 2, t.bottom - 2});
    }
}

// Returns the parent's answer. Without a parent the result is 0, which Choose takes as consent.
// The header can live on the stack because SendMessageW returns only after the parent has handled
// it.
LRESULT Notify(HWND window, UINT code)
{
    HWND parent = GetParent(window);
    if (!parent)
        return 0;
    NMHDR header{window, UINT_PTR(GetWindowLongPtrW(window, GWLP_ID)), code};
    return SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// A change by the user: the parent may refuse it in TCN_SELCHANGING, and may destroy us in
// either notification.
void Choose(HWND window, int index)
{
    CTabs* tabs = Tabs().Find(window);
    // This range check is also what stops the arrow keys at the ends: with three tabs, left from
    // tab 0 asks for -1 and right from tab 2 asks for 3, and both are ignored without a
    // notification.
    if (!tabs || index == tabs->selection || index < 0 || index >= int(tabs->labels.size()))
        return;
    if (Notify(window, TCN_SELCHANGING) != 0)
        return;
    // The state is looked up again because the old pointer may be dangling, and the count is
    // checked again because the parent may have removed tabs while it was asked.
    tabs = Tabs().Find(window);
    if (!tabs || index >= int(tabs->labels.size()))
        return;
    tabs->selection = index;
    // The repaint is requested before the last notification, since the window may be gone after
    // it. Nothing may touch the window or its state from there on.
    InvalidateRect(window, nullptr, FALSE);
    Notify(window, TCN_SELCHANGE);
}

} // namespace

LRESULT TabControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // There is no return here: the message goes on to DefWindowProcW through the switch, which has
    // to accept the creation.
    if (message == WM_NCCREATE)
        Tabs().Make(window);
    CTabs* tabs = Tabs().Find(window);
    if (!tabs)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    if (HandleFontAndPaint(
            window, tabs->font, message, wParam, lParam, [&](HDC dc) { Paint(window, *tabs, dc); }, result))
        return result;
    switch (message) {
    case WM_NCDESTROY:
        // The state pointer is dead after this, so only the window handle is passed on.
        Tabs().Drop(window);
        return DefWindowProcW(window, message, wParam, lParam);
    case TCM_GETITEMCOUNT:
        return LRESULT(tabs->labels.size());
    case TCM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item)
            return -1;
        // A position below 0 inserts at the front and one past the end appends.
        const int index = std::clamp(int(wParam), 0, int(tabs->labels.size()));
        std::u16string label = (item->mask & TCIF_TEXT) && item->pszText ? item->pszText : u"";
        tabs->labels.insert(tabs->labels.begin() + index, std::move(label));
        if (tabs->selection < 0)
            tabs->selection = 0;
        else if (index <= tabs->selection)
            ++tabs->selection;
        InvalidateRect(window, nullptr, FALSE);
        return index;
    }
    case TCM_DELETEALLITEMS:
        tabs->labels.clear();
        tabs->selection = -1;
        InvalidateRect(window, nullptr, FALSE);
        return TRUE;
    case TCM_GETCURSEL:
        return tabs->selection;
    case TCM_SETCURSEL: {
        const int index = int(wParam);
        // A refused index leaves the selection alone. As a selection exists whenever there are
        // tabs, -1 is returned only for a refusal.
        if (index < 0 || index >= int(tabs->labels.size()))
            return -1;
        const int previous = tabs->selection;
        tabs->selection = index;
        InvalidateRect(window, nullptr, FALSE);
        return previous;
    }
    case WM_GETDLGCODE:
        // Asks the dialog keyboard handling to leave the arrow keys to the control, where
        // WM_KEYDOWN uses them.
        return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The focus frame is drawn only while the window has the focus.
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(window);
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const std::vector<RECT> rects = LayoutOf(window, *tabs);
        for (size_t i = 0; i < rects.size(); ++i) {
            const RECT& t = rects[i];
            // The right and bottom edges are excluded, so a point on the border of two neighbours
            // belongs to the right one only.
            if (point.x >= t.left && point.x < t.right && point.y >= t.top && point.y < t.bottom) {
                Choose(window, int(i));
                break;
            }
        }
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_LEFT || wParam == VK_RIGHT) {
            Choose(window, tabs->selection + (wParam == VK_LEFT ? -1 : 1));
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Image lists: filled by callers, never attached to a control.
struct CImageList
{
    int count = 0;
};

// The size is only checked, not kept. The caller owns the list and frees it with
// ImageList_Destroy.
HIMAGELIST ImageList_Create(int width, int height, UINT, int, int)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    return new CImageList;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP)
{
    if (!list || !image)
        return -1;
    // Returns the index of the new image: 0 for the first call, 1 for the second. The bitmap is
    // not kept, so it remains the caller's.
    return list->count++;
}

BOOL ImageList_Destroy(HIMAGELIST list)
{
    if (!list)
        return FALSE;
    delete list;
    return TRUE;
}

} // namespace Orlo::Win32
