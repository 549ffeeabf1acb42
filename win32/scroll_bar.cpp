/*
 * Lays out, draws and operates the scroll bars at the right and bottom edges of a window. The
 * state is one CScrollBar per direction in CWindow; GeometryOf turns it into pixels, and drawing,
 * hit testing and tracking all use that result, so they agree. SetScrollInfo changes the state and
 * repaints, and since a bar without a use is hidden, it can also change the client size.
 * TrackScrollBar runs its own message loop while the button is down and sends the window
 * WM_VSCROLL or WM_HSCROLL; the position itself changes only when the window calls SetScrollInfo.
 */
#include "win32/scroll_bar.h"

#include <cairo.h>

#include <algorithm>

#include "win32/standard_controls_internal.h"
#include "win32/window_internal.h"

namespace Orlo::Win32::Detail {

namespace {

// By this id the tracking loop knows its own timer; timers with other ids are dispatched as usual.
constexpr UINT_PTR kRepeatTimer = 0x5C0B;
// In milliseconds: the pause before a held arrow or track repeats, then the pause between repeats.
constexpr UINT kFirstRepeat = 350, kNextRepeat = 50;
constexpr int kMinThumb = 8;

// A bar is of use while the page does not cover the whole range. For 0 to 99 a page of 99 still
// needs one and a page of 100 does not; a page of 0 means none was set.
bool Needed(const CScrollBar& bar)
{
    return bar.max > bar.min && (bar.page == 0 || bar.page <= bar.max - bar.min);
}

// The position at which the last page ends exactly at max: for 0 to 99 with a page of 10 it is 90.
// A page of 0 counts as 1, which makes max itself reachable.
int MaxPosition(const CScrollBar& bar)
{
    return std::max(bar.min, bar.max - std::max(bar.page, 1) + 1);
}

// A bar's place in outer-window coordinates and its parts along its length.
struct CBarGeometry
{
    RECT rect{};
    int start = 0;  // where the track begins (after the first arrow), along the bar
    int length = 0; // track length
    int thumbStart = 0;
    int thumbLength = 0;
};

// Both bars leave the corner free: each is shortened by the thickness of the other, which is zero
// while that one is hidden.
CBarGeometry GeometryOf(const CWindow& window, int which)
{
    CBarGeometry g;
    const int frame = window.FrameSize();
    const int width = window.rect.right - window.rect.left;
    const int height = window.rect.bottom - window.rect.top;
    const CScrollBar& bar = window.scroll[which];
    int along = 0;
    if (which == SB_VERT) {
        g.rect = {width - frame - kScrollBarSize, frame, width - frame,
                  height - frame - window.HorizontalBarHeight()};
        along = g.rect.bottom - g.rect.top;
        g.start = g.rect.top + kScrollBarSize;
    } else {
        g.rect = {frame, height - frame - kScrollBarSize, width - frame - window.VerticalBarWidth(), height - frame};
        along = g.rect.right - g.rect.left;
        g.start = g.rect.left + kScrollBarSize;
    }
    // Zero when the two arrows already fill the bar; there is no thumb then.
    g.length = std::max(0, along - 2 * kScrollBarSize);
    const int range = bar.max - bar.min + 1;
    // The thumb takes the page's share of the track: 200 pixels, 100 positions and a page of 10
    // give 20. The product is formed in 64 bits because large ranges would overflow an int.
    g.thumbLength = bar.page > 0 ? int(int64_t(g.length) * bar.page / std::max(range, 1)) : kScrollBarSize;
    // The lower bound is itself limited to the track length, as clamp needs its bounds in order on
    // a very short track.
    g.thumbLength = std::clamp(g.thumbLength, std::min(kMinThumb, g.length), g.length);
    const int span = MaxPosition(bar) - bar.min;
    // During a drag the thumb follows the pointer, even if the window has not yet taken over the
    // position.
    const int at = bar.tracking ? bar.trackPos : bar.pos;
    // The thumb's free way is divided over the reachable positions: with 180 pixels left and 90
    // positions, position 45 lies 90 pixels into the track.
    g.thumbStart = g.start + (span > 0 ? int(int64_t(g.length - g.thumbLength) * (at - bar.min) / span) : 0);
    return g;
}

// The style alone is not enough. A bar with nothing to scroll is neither drawn nor hit and takes
// no room from the client area.
bool Shown(const CWindow& window, int which)
{
    return (window.style & (which == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) && Needed(window.scroll[which]);
}

void Fill(cairo_t* cr, double x, double y, double w, double h, double grey)
{
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// Fills a triangle 8 pixels wide and 4 deep around the given centre, its tip in the named
// direction; y grows downwards.
void Arrow(cairo_t* cr, double cx, double cy, int direction) // 0 up, 1 down, 2 left, 3 right
{
    const double s = 4;
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    switch (direction) {
    case 0: cairo_move_to(cr, cx - s, cy + s / 2); cairo_line_to(cr, cx + s, cy + s / 2); cairo_line_to(cr, cx, cy - s / 2); break;
    case 1: cairo_move_to(cr, cx - s, cy - s / 2); cairo_line_to(cr, cx + s, cy - s / 2); cairo_line_to(cr, cx, cy + s / 2); break;
    case 2: cairo_move_to(cr, cx + s / 2, cy - s); cairo_line_to(cr, cx + s / 2, cy + s); cairo_line_to(cr, cx - s / 2, cy); break;
    default: cairo_move_to(cr, cx - s / 2, cy - s); cairo_line_to(cr, cx - s / 2, cy + s); cairo_line_to(cr, cx + s / 2, cy); break;
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Draws in coordinates that start at the window's outer corner, so the caller has to move the
// origin there first.
void DrawBars(const CWindow& window, cairo_t* cr)
{
    for (int which : {SB_HORZ, SB_VERT}) {
        if (!Shown(window, which))
            continue;
        const CBarGeometry g = GeometryOf(window, which);
        const double x = g.rect.left, y = g.rect.top;
        const double w = g.rect.right - g.rect.left, h = g.rect.bottom - g.rect.top;
        Fill(cr, x, y, w, h, 0.94);
        const double k = kScrollBarSize;
        if (which == SB_VERT) {
            Arrow(cr, x + k / 2, y + k / 2, 0);
            Arrow(cr, x + k / 2, y + h - k / 2, 1);
            if (g.length > 0)
                Fill(cr, x + 3, g.thumbStart, k - 6, g.thumbLength, 0.66);
        } else {
            Arrow(cr, x + k / 2, y + k / 2, 2);
            Arrow(cr, x + w - k / 2, y + k / 2, 3);
            if (g.length > 0)
                Fill(cr, g.thumbStart, y + 3, g.thumbLength, k - 6, 0.66);
        }
    }
    // With both bars showing, neither covers the square where they would meet, so it gets the
    // background grey here.
    if (Shown(window, SB_HORZ) && Shown(window, SB_VERT)) {
        const CBarGeometry v = GeometryOf(window, SB_VERT);
        Fill(cr, v.rect.left, v.rect.bottom, kScrollBarSize, kScrollBarSize, 0.94);
    }
}

// The request a press at a point along the bar makes; SB_THUMBTRACK for the thumb.
WORD PartAt(const CBarGeometry& g, int along, int end)
{
    // The arrows are tested first, so they still work when no track is left. The values also serve
    // the horizontal bar, where SB_LINEUP equals SB_LINELEFT and SB_PAGEUP equals SB_PAGELEFT.
    if (along < g.start)
        return SB_LINEUP;
    if (along >= end - kScrollBarSize)
        return SB_LINEDOWN;
    // Stands for "nothing here": TrackScrollBar returns at once on it.
    if (g.length <= 0)
        return SB_ENDSCROLL;
    if (along < g.thumbStart)
        return SB_PAGEUP;
    if (along >= g.thumbStart + g.thumbLength)
        return SB_PAGEDOWN;
    return SB_THUMBTRACK;
}

} // namespace

int CWindow::VerticalBarWidth() const
{
    return Shown(*this, SB_VERT) ? kScrollBarSize : 0;
}

int CWindow::HorizontalBarHeight() const
{
    return Shown(*this, SB_HORZ) ? kScrollBarSize : 0;
}

// The old sizes must be taken before the change, since the client size follows from the bars.
// WM_SIZE goes out before the bars are painted, so they show whatever its handler sets.
void ScrollBarsChanged(const std::shared_ptr<CWindow>& window, int oldWidth, int oldHeight)
{
    if (window->ClientWidth() != oldWidth || window->ClientHeight() != oldHeight) {
        InvalidateClient(window, CRegion(0, 0, window->ClientWidth(), window->ClientHeight()), true, false);
        if (window->created)
            SendMessageW(window->handle, WM_SIZE, 0, MAKELPARAM(window->ClientWidth(), window->ClientHeight()));
    }
    PresentScrollBars(window);
}

LRESULT ScrollBarHitTest(const CWindow& window, POINT client)
{
    const int frame = window.FrameSize();
    // The client area starts one frame width inside the outer corner, where the bar rectangles are
    // measured from.
    const POINT outer{client.x + frame, client.y + frame};
    for (int which : {SB_VERT, SB_HORZ}) {
        if (!Shown(window, which))
            continue;
        const RECT r = GeometryOf(window, which).rect;
        // Right and bottom edges are exclusive, so a point belongs to one bar at most.
        if (outer.x >= r.left && outer.x < r.right && outer.y >= r.top && outer.y < r.bottom)
            return which == SB_VERT ? HTVSCROLL : HTHSCROLL;
    }
    return 0;
}

void DrawScrollBars(const CWindow& window, HDC dc)
{
    if (!(window.style & (WS_HSCROLL | WS_VSCROLL)))
        return;
    cairo_t* cr = Controls::BeginCairo(dc);
    if (!cr)
        return;
    DrawBars(window, cr);
    Controls::EndCairo(cr);
}

void PresentScrollBars(const std::shared_ptr<CWindow>& window)
{
    std::shared_ptr<CWindow> top;
    POINT origin = ClientOriginInTop(window, &top);
    // Without an image to draw into, or with the window hidden, there is nothing to update.
    if (!top || !top->backing || !IsVisibleChain(window))
        return;
    const int frame = window->FrameSize();
    origin.x -= frame;
    origin.y -= frame;
    // Only inside every ancestor's client area (overlapping siblings are not taken out).
    RECT clip{origin.x, origin.y, origin.x + window->rect.right - window->rect.left,
              origin.y + window->rect.bottom - window->rect.top};
    // Each ancestor's client rectangle, in the top window's coordinates, narrows the clip. The
    // walk ends at a window without a parent or one marked underForeign.
    for (auto w = window; w->parent && !w->underForeign;) {
        auto parent = FindWindow(w->parent);
        if (!parent)
            break;
        std::shared_ptr<CWindow> ignored;
        const POINT p = ClientOriginInTop(parent, &ignored);
        clip.left = std::max<int>(clip.left, p.x);
        clip.top = std::max<int>(clip.top, p.y);
        clip.right = std::min<int>(clip.right, p.x + parent->ClientWidth());
        clip.bottom = std::min<int>(clip.bottom, p.y + parent->ClientHeight());
        w = parent;
    }
    if (clip.right <= clip.left || clip.bottom <= clip.top)
        return;
    cairo_t* cr = cairo_create(top->backing);
    cairo_translate(cr, -top->backingArea.left, -top->backingArea.top); // the image's place
    cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    cairo_clip(cr);
    // Comes after the clip on purpose: the clip is in the top window's coordinates, whereas
    // DrawBars works from this window's outer corner.
    cairo_translate(cr, origin.x, origin.y);
    DrawBars(*window, cr);
    cairo_destroy(cr);
    CRegion damage(clip.left, clip.top, clip.right, clip.bottom);
    // Added to the damage already waiting, so areas others have marked are presented along with
    // the bars.
    pixman_region32_union(top->damage.Get(), top->damage.Get(), damage.Get());
    PresentDamage(top);
}

void TrackScrollBar(HWND handle, WPARAM hit, LPARAM screen)
{
    auto window = FindOwnWindow(handle);
    if (!window || (hit != WPARAM(HTVSCROLL) && hit != WPARAM(HTHSCROLL)))
        return;
    const int which = hit == WPARAM(HTVSCROLL) ? SB_VERT : SB_HORZ;
    const UINT notify = which == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    POINT client{GET_X_LPARAM(screen), GET_Y_LPARAM(screen)};
    ScreenToClient(handle, &client);
    // Converts a client point to the outer coordinates of CBarGeometry, along the bar's direction.
    auto alongOf = [&](POINT c) { return (which == SB_VERT ? c.y : c.x) + window->FrameSize(); };
    CBarGeometry g = GeometryOf(*window, which);
    const int end = which == SB_VERT ? g.rect.bottom : g.rect.right;
    const WORD part = PartAt(g, alongOf(client), end);
    if (part == SB_ENDSCROLL)
        return;
    // How far into the thumb the press was. Keeping this distance stops the thumb from jumping so
    // that its edge meets the pointer.
    const int grab = alongOf(client) - g.thumbStart;
    // Stays valid if a handler destroys the window meanwhile, because the shared pointer above
    // keeps the CWindow alive.
    CScrollBar& bar = window->scroll[which];
    if (part == SB_THUMBTRACK) {
        bar.tracking = true;
        bar.trackPos = bar.pos;
    } else {
        // The first request is sent at once and the timer brings the later ones.
        SetTimer(handle, kRepeatTimer, kFirstRepeat, nullptr);
        SendMessageW(handle, notify, MAKEWPARAM(part, 0), 0);
    }
    // The bar's own loop until the button is released; the thread's other windows are served.
    SetCapture(handle);
    // Also ends when a handler destroys the window or another window takes the capture. Both are
    // tested again after every message, since any handler may cause them.
    while (IsWindow(handle) && GetCapture() == handle) {
        MSG message;
        const EModalMessage next = NextModalMessage(message);
        if (next == EModalMessage::Waited)
            continue;
        if (next == EModalMessage::Quit) {
            break;
        }
        if (message.hwnd == handle && message.message == WM_LBUTTONUP)
            break;
        if (message.hwnd == handle && message.message == WM_TIMER && message.wParam == kRepeatTimer) {
            // Setting a timer with the same id replaces it, which moves from the long first pause
            // to the short one.
            SetTimer(handle, kRepeatTimer, kNextRepeat, nullptr);
            SendMessageW(handle, notify, MAKEWPARAM(part, 0), 0);
            continue;
        }
        if (message.hwnd == handle && message.message == WM_MOUSEMOVE) {
            if (part == SB_THUMBTRACK) {
                // Measured afresh on each move, as the window may have changed range, page or size
                // while handling the last request.
                g = GeometryOf(*window, which);
                const POINT p{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
                const int room = g.length - g.thumbLength;
                const int span = MaxPosition(bar) - bar.min;
                const int offset = std::clamp(alongOf(p) - grab - g.start, 0, std::max(room, 0));
                // The inverse of the thumb's placement, rounded to the nearest position. With 180
                // pixels of room and a span of 90, offset 91 gives (8190 + 90) / 180 = 46; with no
                // room the position is min.
                const int at = bar.min + (room > 0 ? int((int64_t(offset) * span + room / 2) / room) : 0);
                if (at != bar.trackPos) {
                    bar.trackPos = at;
                    PresentScrollBars(window);
                    // The message has only 16 bits for the position: 70000 arrives as 4464.
                    // GetScrollInfo with SIF_TRACKPOS gives the full value.
                    SendMessageW(handle, notify, MAKEWPARAM(SB_THUMBTRACK, at), 0);
                }
            }
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (!IsWindow(handle))
        return;
    KillTimer(handle, kRepeatTimer);
    // Another window may hold the capture by now, and it must keep it.
    if (GetCapture() == handle)
        ReleaseCapture();
    if (part == SB_THUMBTRACK) {
        // Sent while tracking is still on, so the handler can read the final position as
        // nTrackPos. Afterwards the thumb is drawn at bar.pos again and goes back if the window
        // did not take the position.
        SendMessageW(handle, notify, MAKEWPARAM(SB_THUMBPOSITION, bar.trackPos), 0);
        bar.tracking = false;
    }
    // Tested once more because the handler of the message just sent may have destroyed the window.
    if (IsWindow(handle)) {
        SendMessageW(handle, notify, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
        PresentScrollBars(window);
    }
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using namespace Detail;

int SetScrollInfo(HWND handle, int which, const SCROLLINFO* info, BOOL redraw)
{
    auto window = FindOwnWindow(handle);
    if (!window || !info || (which != SB_HORZ && which != SB_VERT))
        return 0;
    // Taken before any change, to tell afterwards whether a bar appeared or vanished.
    const int oldWidth = window->ClientWidth(), oldHeight = window->ClientHeight();
    CScrollBar& bar = window->scroll[which];
    if (info->fMask & SIF_RANGE) {
        bar.min = info->nMin;
        // A maximum below the minimum is raised to it, which leaves a single position and hides
        // the bar.
        bar.max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE)
        bar.page = int(std::min<int64_t>(info->nPage, int64_t(bar.max) - bar.min + 1));
    if (info->fMask & SIF_POS)
        bar.pos = info->nPos;
    // Repeated for calls that change only the range: a page of 50 becomes 20 when the range
    // shrinks to 0 to 19. It must come before the position, whose upper limit depends on the page.
    bar.page = std::min(bar.page, bar.max - bar.min + 1);
    bar.pos = std::clamp(bar.pos, bar.min, MaxPosition(bar));
    // A changed client size is acted on even when the caller asked for no redraw.
    if (window->ClientWidth() != oldWidth || window->ClientHeight() != oldHeight)
        ScrollBarsChanged(window, oldWidth, oldHeight);
    else if (redraw)
        PresentScrollBars(window);
    // The position after limiting, which may differ from the one asked for: 95 gives 90 for 0 to
    // 99 with a page of 10.
    return bar.pos;
}

BOOL GetScrollInfo(HWND handle, int which, SCROLLINFO* info)
{
    auto window = FindOwnWindow(handle);
    if (!window || !info || (which != SB_HORZ && which != SB_VERT))
        return FALSE;
    const CScrollBar& bar = window->scroll[which];
    // Only the fields named in fMask are written; the others keep what the caller had in them.
    if (info->fMask & SIF_RANGE) {
        info->nMin = bar.min;
        info->nMax = bar.max;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = UINT(bar.page);
    if (info->fMask & SIF_POS)
        info->nPos = bar.pos;
    // Outside a drag the tracking position is simply the current one.
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = bar.tracking ? bar.trackPos : bar.pos;
    return TRUE;
}

} // namespace Orlo::Win32
