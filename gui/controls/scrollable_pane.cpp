/*
 * Scrolls one content widget inside a child window by driving the window's own scroll bars. The
 * content's size event runs UpdateScrollRanges, which caches the size and sets the ranges, while
 * WM_SIZE sets them again because the page has changed. Scroll messages, the wheel and the keys
 * lead to ScrollTo, which sets the bar, reads back the position it accepted and shifts the window
 * by the difference. The bars hold the scroll position; the pane keeps no copy of it.
 */
#include "gui/controls/scrollable_pane.h"

#include <cmath>

#include "gui/window_layer.h"
#include "win32/scroll_bar.h"

namespace Orlo::GUI::Widgets {

using namespace Win32;

namespace {

constexpr UINT kScrollMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

Core::CColor WindowColour()
{
    const DWORD c = GetSysColor(COLOR_WINDOW);
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

SCROLLINFO ReadBar(HWND window, int bar)
{
    SCROLLINFO info;
    info.cbSize = sizeof info;
    info.fMask = kScrollMask;
    GetScrollInfo(window, bar, &info);
    return info;
}

void SetRange(HWND window, int bar, int extent, int page)
{
    SCROLLINFO info;
    info.cbSize = 28; // the size of the system's record
    info.fMask = SIF_RANGE | SIF_PAGE;
    // Content 500 high with a page of 200 can scroll to 301.
    info.nMax = extent; // the extent itself: the largest position is then extent - page + 1
    // A negative page would turn into a huge unsigned one.
    info.nPage = UINT(std::max(page, 0));
    SetScrollInfo(window, bar, &info, TRUE);
}

} // namespace

CScrollablePane::CScrollablePane()
    : m_mouseTarget(*this, CWidget::GetMouseTarget()),
      m_keyboardTarget(*this, CWidget::GetKeyboardTarget()),
      m_background(WindowColour(), true),
      m_sizeCommand(this, &CScrollablePane::UpdateScrollRanges)
{
}

CScrollablePane::~CScrollablePane()
{
    // Content that outlives the pane would otherwise keep the pane's command connected to its size
    // event.
    SetContent(nullptr, 0);
}

void CScrollablePane::SetContent(IWidget* content, int ownership)
{
    // The command is disconnected before Set, which may delete the old widget.
    if (IWidget* old = m_content.Get())
        if (Core::IEventProvider* event = old->GetSizeChangedEvent())
            event->Disconnect(&m_sizeCommand);
    m_content.Set(content, ownership);
    if (content) {
        if (Core::IEventProvider* event = content->GetSizeChangedEvent())
            event->Connect(&m_sizeCommand);
        content->Reparent(*this);
        content->SetPosition({0, 0});
    }
    UpdateScrollRanges();
}

void CScrollablePane::SetHorizontalScrollBar(bool show)
{
    if (HWND window = GetNativeHandle())
        SetWindowStyleBits(window, WS_HSCROLL, show);
}

void CScrollablePane::SetVerticalScrollBar(bool show)
{
    if (HWND window = GetNativeHandle())
        SetWindowStyleBits(window, WS_VSCROLL, show);
}

void CScrollablePane::UpdateScrollRanges()
{
    const IWidget* content = m_content.Get();
    const Core::C2DSize size = content ? content->GetSize() : Core::C2DSize{0, 0};
    // Only a change of the content's size matters here. A change of the window's size leaves it
    // equal, which is why WM_SIZE calls ApplyRanges directly.
    if (size == m_contentSize)
        return;
    m_contentSize = size;
    ApplyRanges();
}

void CScrollablePane::ApplyRanges()
{
    HWND window = GetNativeHandle();
    // Without a window the size just waits in m_contentSize for a later call.
    if (!window)
        return;
    const Core::C2DSize page = GetSystemSize();
    SetRange(window, SB_VERT, m_contentSize.height, page.height);
    SetRange(window, SB_HORZ, m_contentSize.width, page.width);
}

void CScrollablePane::ScrollTo(int bar, int oldPosition, int position)
{
    HWND window = GetNativeHandle();
    SCROLLINFO info;
    info.cbSize = 28;
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(window, bar, &info, TRUE);
    // The bar clamps what it is given, so the accepted position is read back. Asked to go from 0
    // to 1000 with 301 as the limit, it gives 301 and a distance of -301, which moves the picture
    // up.
    const int newPosition = ReadBar(window, bar).nPos;
    if (newPosition == oldPosition)
        return;
    int distance = oldPosition - newPosition;
    const double scale = GetWindowScaleFactor(window);
    // At a scale of 1.5 a distance of -301 becomes -451.5 and is rounded to -452 pixels.
    if (scale != 1.0)
        distance = int(std::lround(distance * scale)); // halves away from zero
    if (bar == SB_VERT)
        ScrollWindow(window, 0, distance, nullptr, nullptr);
    else
        ScrollWindow(window, distance, 0, nullptr, nullptr);
    // Paints the uncovered strip at once, so that fast scrolling does not leave it blank until the
    // queue is empty.
    UpdateWindow(window);
}

void CScrollablePane::ScrollVertically(int lines)
{
    if (lines == 0 || !GetNativeHandle())
        return;
    const int old = ReadBar(GetNativeHandle(), SB_VERT).nPos;
    ScrollTo(SB_VERT, old, old + lines * m_verticalStep);
}

void CScrollablePane::ScrollHorizontally(int lines)
{
    if (lines == 0 || !GetNativeHandle())
        return;
    const int old = ReadBar(GetNativeHandle(), SB_HORZ).nPos;
    ScrollTo(SB_HORZ, old, old + lines * m_horizontalStep);
}

void CScrollablePane::OnScrollRequest(int bar, WORD request)
{
    // The horizontal requests have the same values as the vertical ones (SB_LINELEFT equals
    // SB_LINEUP), so one switch serves both bars. Requests not listed leave the position as it is,
    // and ScrollTo then moves nothing.
    const SCROLLINFO info = ReadBar(GetNativeHandle(), bar);
    const int step = bar == SB_VERT ? m_verticalStep : m_horizontalStep;
    int position = info.nPos;
    switch (request) {
    case SB_LINEUP: position -= step; break;
    case SB_LINEDOWN: position += step; break;
    case SB_PAGEUP: position -= int(info.nPage); break;
    case SB_PAGEDOWN: position += int(info.nPage); break;
    // Taken from the bar's record because the message carries only 16 bits of the position.
    case SB_THUMBTRACK: position = info.nTrackPos; break;
    // The ends exist on the vertical bar only, as the original pane had them.
    case SB_TOP:
        if (bar == SB_VERT)
            position = info.nMin;
        break;
    case SB_BOTTOM:
        if (bar == SB_VERT)
            position = info.nMax;
        break;
    default: break;
    }
    ScrollTo(bar, info.nPos, position);
}

bool CScrollablePane::CreateInWidget(IWidget& parent)
{
    // Zero turns off the size conversion in TranslateNativeEvent for messages that arrive during
    // creation, when the DPI of the new window has not been read yet.
    m_dpi = 0;
    const bool created = CreateChildWindowIn(parent, true, false, 0);
    m_dpi = GetWindowDpi(GetNativeHandle());
    return created;
}

void CScrollablePane::WindowProc(INativeEvent& event)
{
    switch (event.GetMessage()) {
    case WM_SIZE:
        CWidget::WindowProc(event);
        ApplyRanges();
        event.SetResult(0);
        return;
    case WM_HSCROLL:
        OnScrollRequest(SB_HORZ, LOWORD(event.GetWParam()));
        event.SetResult(0);
        return;
    case WM_VSCROLL:
        OnScrollRequest(SB_VERT, LOWORD(event.GetWParam()));
        event.SetResult(0);
        return;
    case WM_DPICHANGED_AFTERPARENT:
        CWidget::WindowProc(event);
        UpdateWindow(GetNativeHandle());
        return;
    default:
        CWidget::WindowProc(event);
        return;
    }
}

bool CScrollablePane::TranslateNativeEvent(INativeEvent& event, Core::IEventProvider** notifyAfter)
{
    // Read before the base class handles the message, so a WM_SIZE raised meanwhile is converted
    // with the new DPI.
    if (event.GetMessage() == WM_DPICHANGED_AFTERPARENT)
        m_dpi = GetWindowDpi(GetNativeHandle());
    const bool result = CWidget::TranslateNativeEvent(event, notifyAfter);
    if (event.GetMessage() == WM_SIZE && IsDpiAware() && m_dpi != 0) {
        // The stored size follows the window's own DPI, read when it was created or last changed.
        HWND window = GetNativeHandle();
        RECT r{};
        // A child is measured with its scroll bars and borders, other windows by their client
        // area. Only differences of the edges are used, so screen coordinates do no harm.
        if (IsChildWindow(window)) {
            GetWindowRect(window, &r);
        } else {
            GetClientRect(window, &r);
        }
        // At 144 DPI the factor is 2/3, so 300 pixels are stored as 200 units.
        const double factor = 96.0 * (1.0 / m_dpi);
        m_size = {int(std::lround((r.right - r.left) * factor)), int(std::lround((r.bottom - r.top) * factor))};
    }
    return result;
}

void CScrollablePane::CPaneMouseTarget::OnMouseWheel(const IMouseWheelEvent& event)
{
    if (HasWindowStyle(m_pane.GetNativeHandle(), WS_VSCROLL))
        m_pane.ScrollVertically(-event.GetWheelSteps());
    else
        CMouseTarget::OnMouseWheel(event);
}

void CScrollablePane::CPaneKeyboardTarget::OnKeyDown(const IKeyEvent& event)
{
    // A held key moves by its repeat count in one go; the page keys move one page per event.
    const int n = int(event.GetRepeatCount());
    switch (event.GetKeyCode()) {
    case Keys::kArrowUp: m_pane.ScrollVertically(-n); return;
    case Keys::kArrowDown: m_pane.ScrollVertically(n); return;
    case Keys::kArrowLeft: m_pane.ScrollHorizontally(-n); return;
    case Keys::kArrowRight: m_pane.ScrollHorizontally(n); return;
    case Keys::kPageUp: m_pane.OnScrollRequest(SB_VERT, SB_PAGEUP); return;
    case Keys::kPageDown: m_pane.OnScrollRequest(SB_VERT, SB_PAGEDOWN); return;
    default: CKeyboardTarget::OnKeyDown(event); return;
    }
}

bool CScrollablePane::CPaneKeyboardTarget::WantsKey(const IKeyEvent& event)
{
    // The window style is the only record of which bars are on, so a key is claimed only while the
    // bar it moves is there.
    HWND window = m_pane.GetNativeHandle();
    switch (event.GetKeyCode()) {
    case Keys::kArrowLeft:
    case Keys::kArrowRight: return HasWindowStyle(window, WS_HSCROLL);
    case Keys::kArrowUp:
    case Keys::kArrowDown:
    case Keys::kPageUp:
    case Keys::kPageDown: return HasWindowStyle(window, WS_VSCROLL);
    default: return CKeyboardTarget::WantsKey(event);
    }
}

} // namespace Orlo::GUI::Widgets
