/*
 * Runs the tooltip window class: TooltipProc takes the messages and keeps one CTooltip record per
 * window, from WM_NCCREATE to WM_NCDESTROY. Mouse moves that the owner relays restart a show
 * timer; when it runs out with the pointer over the tool, Show places the window, makes it visible
 * and starts the hide timer. That timer or a deactivation ends it through Hide. Place measures the
 * text and Paint draws it with the same font, flags and padding, which have to agree or the text
 * would not fit its window.
 */
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "win32/common_controls.h"
#include "win32/gdi.h"
#include "win32/standard_controls_internal.h"

// "tooltips_class32": one tool (a whole window) whose text shows in a small top-most window at
// the pointer after the hover delay, until the pointer moves away, the tip times out, or the
// owner deactivates it. The tip window lets mouse input through.
namespace Orlo::Win32 {
namespace {

using namespace Controls;

constexpr UINT_PTR kShowTimer = 1, kHideTimer = 2;
constexpr int kPadding = 4, kBalloonPadding = 8;
constexpr int kPointerGap = 20; // below the pointer, clear of the cursor image
constexpr COLORREF kBackground = RGB(255, 255, 225), kBorder = RGB(118, 118, 118), kText = RGB(0, 0, 0);

struct CTooltip
{
    HWND tool = nullptr;
    std::u16string text;
    bool active = true;
    bool shown = false;
    // The width in pixels at which the text wraps; zero or less means no limit.
    int maxWidth = -1;
    HFONT font = nullptr;
};

CStates<CTooltip>& Tooltips()
{
    static auto* states = new CStates<CTooltip>;
    return *states;
}

// The tooltip font of the process: the status font of the system metrics, made once.
HFONT DefaultTooltipFont()
{
    // Made on first use and shared by the tips that have no font of their own, so no single tip
    // may delete it.
    static HFONT font = [] {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        return CreateFontIndirectW(&metrics.lfStatusFont);
    }();
    return font;
}

HFONT FontOf(const CTooltip& tip)
{
    return tip.font ? tip.font : DefaultTooltipFont();
}

bool IsBalloon(HWND window)
{
    return (DWORD(GetWindowLongW(window, GWL_STYLE)) & TTS_BALLOON) != 0;
}

// Place and Paint both take their flags from here, so lines break alike when measured and when
// drawn. Without the no-prefix style an ampersand is read as a prefix mark and not printed as
// itself.
UINT TextFormat(HWND window)
{
    const bool noPrefix = (DWORD(GetWindowLongW(window, GWL_STYLE)) & TTS_NOPREFIX) != 0;
    return DT_WORDBREAK | DT_EXPANDTABS | (noPrefix ? DT_NOPREFIX : 0);
}

int PaddingOf(HWND window)
{
    return IsBalloon(window) ? kBalloonPadding : kPadding;
}

bool PointerOverTool(const CTooltip& tip)
{
    RECT r{};
    POINT pointer{};
    if (!tip.tool || !IsWindow(tip.tool) || !GetWindowRect(tip.tool, &r) || !GetCursorPos(&pointer))
        return false;
    // The right and bottom edges are outside: a tool from 10 to 110 holds the pointer at 10 to
    // 109.
    return pointer.x >= r.left && pointer.x < r.right && pointer.y >= r.top && pointer.y < r.bottom;
}

void Hide(HWND window, CTooltip& tip)
{
    // Both timers stop even when the tip is not visible, so a pending show is cancelled too.
    KillTimer(window, kShowTimer);
    KillTimer(window, kHideTimer);
    if (tip.shown) {
        tip.shown = false;
        ShowWindow(window, SW_HIDE);
    }
}

// Sizes the tip to its text and places it below the pointer.
void Place(HWND window, CTooltip& tip)
{
    HDC dc = GetDC(window);
    const int saved = SaveDC(dc);
    SelectObject(dc, FontOf(tip));
    // With no limit the rectangle is made very wide, so that ordinary text starts a new line only
    // at its own line breaks. DT_CALCRECT draws nothing and writes the measured size back to r.
    RECT r{0, 0, tip.maxWidth > 0 ? tip.maxWidth : 0x7FFF, 0};
    DrawTextW(dc, tip.text.c_str(), int(tip.text.size()), &r, TextFormat(window) | DT_CALCRECT);
    RestoreDC(dc, saved);
    ReleaseDC(window, dc);
    // Text of 100 x 16 gives a tip of 110 x 26 with the plain padding of 4, and 118 x 34 with the
    // balloon's 8.
    const int padding = PaddingOf(window);
    // One more pixel on each side for the border.
    const int width = r.right + 2 * padding + 2, height = r.bottom + 2 * padding + 2;
    POINT pointer{};
    GetCursorPos(&pointer);
    // Below the pointer, kept inside the screen: moved left at the right edge, and above the
    // pointer at the bottom.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int right = left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
              bottom = top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // On a screen 1920 wide, a tip of 110 with the pointer at 1900 goes to 1810. The left edge is
    // applied last, so a tip wider than the screen starts at it.
    int x = std::max(left, std::min(int(pointer.x), right - width));
    int y = pointer.y + kPointerGap;
    // With a bottom of 1080, a pointer at 1050 and a height of 26, the end at 1096 is too low and
    // the tip moves up to 1024.
    if (y + height > bottom)
        y = std::max(top, int(pointer.y) - height);
    SetWindowPos(window, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE);
}

// SW_SHOWNA here and SWP_NOACTIVATE in Place leave the activation where it is. The tip stays for
// ten double-click times: 5 seconds at 500 ms.
void Show(HWND window, CTooltip& tip)
{
    Place(window, tip);
    tip.shown = true;
    ShowWindow(window, SW_SHOWNA);
    InvalidateRect(window, nullptr, FALSE);
    SetTimer(window, kHideTimer, 10 * GetDoubleClickTime(), nullptr);
}

void Paint(HWND window, CTooltip& tip, HDC dc)
{
    const RECT r = ClientRect(window);
    if (cairo_t* cr = BeginCairo(dc)) {
        cairo_set_line_width(cr, 1);
        // A line one pixel wide is sharp when centred on half pixels: in a window 110 wide the
        // border runs at 0.5 and 109.5.
        const double w = r.right - r.left - 1, h = r.bottom - r.top - 1;
        if (IsBalloon(window)) {
            const double radius = 6;
            // Four quarter circles clockwise from the top right, which cairo joins with straight
            // lines. The new sub-path keeps a leftover current point from being joined to the
            // first.
            cairo_new_sub_path(cr);
            cairo_arc(cr, 0.5 + w - radius, 0.5 + radius, radius, -M_PI / 2, 0);
            cairo_arc(cr, 0.5 + w - radius, 0.5 + h - radius, radius, 0, M_PI / 2);
            cairo_arc(cr, 0.5 + radius, 0.5 + h - radius, radius, M_PI / 2, M_PI);
            cairo_arc(cr, 0.5 + radius, 0.5 + radius, radius, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
        } else {
            cairo_rectangle(cr, 0.5, 0.5, w, h);
        }
        SetSourceColour(cr, kBackground);
        cairo_fill_preserve(cr);
        SetSourceColour(cr, kBorder);
        cairo_stroke(cr);
        EndCairo(cr);
    }
    const int saved = SaveDC(dc);
    SelectObject(dc, FontOf(tip));
    SetTextColor(dc, kText);
    const int padding = PaddingOf(window);
    // Undoes the sum in Place: padding and border come off each side, 110 back to 100, so the text
    // wraps as it was measured.
    RECT text{r.left + padding + 1, r.top + padding + 1, r.right - padding - 1, r.bottom - padding - 1};
    DrawTextW(dc, tip.text.c_str(), int(tip.text.size()), &text, TextFormat(window));
    RestoreDC(dc, saved);
}

} // namespace

LRESULT TooltipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        Tooltips().Make(window);
        // Whatever the creator asked: a borderless pop-up kept above other windows and out of
        // the task bar, as the system's tips are.
        SetWindowLongW(window, GWL_STYLE,
                       LONG((DWORD(GetWindowLongW(window, GWL_STYLE)) & ~WS_CHILD) | WS_POPUP));
        SetWindowLongW(window, GWL_EXSTYLE,
                       LONG(DWORD(GetWindowLongW(window, GWL_EXSTYLE)) | WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
    }
    // Null for a message that comes before WM_NCCREATE or after the record was dropped.
    CTooltip* tip = Tooltips().Find(window);
    if (!tip)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_GETFONT)
        return LRESULT(FontOf(*tip));
    LRESULT result = 0;
    if (HandleFontAndPaint(
            window, tip->font, message, wParam, lParam, [&](HDC dc) { Paint(window, *tip, dc); }, result))
        return result;
    switch (message) {
    case WM_NCDESTROY:
        Tooltips().Drop(window);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case TTM_ADDTOOLW:
    case TTM_UPDATETIPTEXTW: {
        const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (!info)
            return FALSE;
        // Adding replaces the tool there was before; an update must name the same tool, or it
        // changes nothing. A visible tip is then measured again and placed at the pointer's
        // present position.
        if (message == TTM_ADDTOOLW)
            tip->tool = info->hwnd;
        else if (info->hwnd != tip->tool)
            return 0;
        tip->text = info->lpszText ? info->lpszText : u"";
        if (tip->shown) {
            Place(window, *tip);
            InvalidateRect(window, nullptr, FALSE);
        }
        return TRUE;
    }
    case TTM_SETMAXTIPWIDTH: {
        const int previous = tip->maxWidth;
        // Used at the next Place; a tip already visible keeps its size until then.
        tip->maxWidth = int(lParam);
        return previous;
    }
    case TTM_ACTIVATE:
        tip->active = wParam != 0;
        if (!tip->active)
            Hide(window, *tip);
        return 0;
    case TTM_RELAYEVENT: {
        const auto* relayed = reinterpret_cast<const MSG*>(lParam);
        // Moves while the tip is visible are ignored as well, so they do not prolong it.
        if (!relayed || relayed->message != WM_MOUSEMOVE || !tip->active || tip->shown)
            return 0;
        // Each move restarts the wait, so the tip shows once the pointer rests.
        SetTimer(window, kShowTimer, GetDoubleClickTime(), nullptr);
        return 0;
    }
    case WM_TIMER:
        // Timers repeat until killed, so this makes each fire once. The pointer is looked up now
        // because it may have left, or the tool may have been destroyed, since the last relayed
        // move.
        KillTimer(window, wParam);
        if (wParam == kShowTimer && tip->active && PointerOverTool(*tip))
            Show(window, *tip);
        else if (wParam == kHideTimer)
            Hide(window, *tip);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

namespace Testing {

// A window without a record gives a view with its default values.
CTooltipView GetTooltipView(HWND tooltip)
{
    CTooltipView view;
    if (CTooltip* tip = Tooltips().Find(tooltip)) {
        view.shown = tip->shown && IsWindowVisible(tooltip);
        view.active = tip->active;
        view.balloon = IsBalloon(tooltip);
        view.text = tip->text;
    }
    return view;
}

} // namespace Testing
} // namespace Orlo::Win32
