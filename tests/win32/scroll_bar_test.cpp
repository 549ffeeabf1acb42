/*
 * Drives a child window's scroll bars with injected pointer input on a manual clock and checks
 * what the window is told. ScrolledProc logs scroll requests and sizes into two globals, which
 * SetUp empties once the windows have settled. A test then changes the style or the range, or
 * injects presses, pumps the queue and compares the logs. The window procedure never sets the
 * position itself, so a position a test reads back comes from SetScrollInfo.
 */
#include "win32/scroll_bar.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/win32/win32_test_helpers.h"
#include "win32/window_driver.h"

using namespace Orlo::Win32;

namespace {

struct CScrollRequest
{
    UINT message;
    int code;
    int position;
    int trackPos; // what GetScrollInfo reads while the request is handled
    bool operator==(const CScrollRequest&) const = default;
};

// A window procedure gets no pointer to the fixture, so both logs are globals that SetUp has to
// empty for each test.
std::vector<CScrollRequest> g_requests;
std::vector<POINT> g_sizes;

LRESULT ScrolledProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_VSCROLL:
    case WM_HSCROLL: {
        SCROLLINFO info{sizeof info, SIF_TRACKPOS};
        GetScrollInfo(window, message == WM_VSCROLL ? SB_VERT : SB_HORZ, &info);
        // The cast to short keeps the sign of the high word but limits the logged position to 16
        // bits; nTrackPos carries the full width.
        g_requests.push_back({message, LOWORD(wParam), short(HIWORD(wParam)), info.nTrackPos});
        return 0;
    }
    case WM_SIZE:
        g_sizes.push_back({LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam))});
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// A 200 x 100 child at (10, 10) of a top-level window at the screen's origin.
class ScrollBars : public testing::Test
{
protected:
    void SetUp() override
    {
        TestHelpers::RegisterTestClass(u"Scrolled", ScrolledProc);
        TestHelpers::RegisterTestClass(u"ScrolledParent", DefWindowProcW);
        // Time stands still until a test calls AdvanceClock, so the repeat timer doesn't depend on
        // how fast the machine runs.
        Testing::UseManualClock(true);
        m_top = CreateWindowExW(0, u"ScrolledParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
        m_window = CreateWindowExW(0, u"Scrolled", u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 100, m_top, nullptr,
                                   nullptr, nullptr);
        ASSERT_TRUE(m_window);
        Pump();
        // Creating a visible window reports sizes of its own; dropping them lets a test expect an
        // exact count.
        g_requests.clear();
        g_sizes.clear();
    }
    void TearDown() override
    {
        // The child goes with its parent. The pump handles what that left in the queue while the
        // clock is still manual.
        DestroyWindow(m_top);
        Pump();
        Testing::UseManualClock(false);
    }
    static void Pump() { TestHelpers::Pump(); }
    void SetVertical(int max, int page, int pos)
    {
        // The range starts at 0 and includes max, so it holds max + 1 units and the last reachable
        // position is max - page + 1.
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, max, UINT(page), pos, 0};
        SetScrollInfo(m_window, SB_VERT, &info, TRUE);
    }
    int Position(int bar = SB_VERT) const
    {
        SCROLLINFO info{sizeof info, SIF_POS};
        GetScrollInfo(m_window, bar, &info);
        return info.nPos;
    }
    RECT Client() const
    {
        RECT r{};
        GetClientRect(m_window, &r);
        return r;
    }

    HWND m_top = nullptr;
    HWND m_window = nullptr;
};

TEST_F(ScrollBars, PositionsAreClampedAndABarThatIsNotNeededGoesWithItsClientSpace)
{
    SetWindowLongW(m_window, GWL_STYLE, GetWindowLongW(m_window, GWL_STYLE) | WS_VSCROLL);
    EXPECT_EQ(Client().right, 200 - kScrollBarSize);
    ASSERT_EQ(g_sizes.size(), 1u);
    EXPECT_EQ(g_sizes[0].x, 200 - kScrollBarSize);

    SetVertical(99, 10, 200);
    EXPECT_EQ(Position(), 90); // 99 - 10 + 1
    EXPECT_EQ(Client().right, 200 - kScrollBarSize);

    g_sizes.clear();
    SetVertical(99, 100, 50); // the page covers the range
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(Client().right, 200);
    // The strip the bar gives back is reported by a single WM_SIZE, just as taking it was.
    ASSERT_EQ(g_sizes.size(), 1u);
    EXPECT_EQ(g_sizes[0].x, 200);

    SetVertical(400, 100, 500); // the content grows again: the bar comes back
    // 400 - 100 + 1 = 301 is the last position, so the 500 asked for is cut to it.
    EXPECT_EQ(Position(), 301);
    EXPECT_EQ(Client().right, 200 - kScrollBarSize);
}

TEST_F(ScrollBars, PressesOnArrowsPageAreasAndTheThumbSendTheirRequests)
{
    SetWindowLongW(m_window, GWL_STYLE, GetWindowLongW(m_window, GWL_STYLE) | WS_VSCROLL);
    SetVertical(199, 100, 0); // the thumb fills the upper half of the track
    // Injected coordinates are the screen's, so the child's offset of 10 is added; barX is the
    // middle of the bar at the right edge.
    const int barX = 10 + 200 - kScrollBarSize / 2;
    const int trackTop = 10 + kScrollBarSize, trackLength = 100 - 2 * kScrollBarSize;
    auto click = [&](int y) {
        Testing::InjectPointerMove(barX, y);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
        Pump();
        Testing::AdvanceClock(1000);
    };
    click(10 + 100 - 3); // the down arrow
    click(10 + 3);       // the up arrow
    // Nobody has moved the thumb out of the upper half, so a point two pixels above the track's
    // end lies below it and asks for a page down.
    click(trackTop + trackLength - 2);
    const std::vector<CScrollRequest> expected = {
        {WM_VSCROLL, SB_LINEDOWN, 0, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0, 0}, {WM_VSCROLL, SB_LINEUP, 0, 0},
        {WM_VSCROLL, SB_ENDSCROLL, 0, 0}, {WM_VSCROLL, SB_PAGEDOWN, 0, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0, 0}};
    EXPECT_EQ(g_requests, expected);

    // Dragging the thumb by half the track reaches the last position; the window's position only
    // moves when it sets it.
    g_requests.clear();
    Testing::InjectPointerMove(barX, trackTop + 5);
    Testing::InjectButton(0, true);
    // The thumb takes half the track, so its free travel is trackLength / 2 pixels, which spans
    // the positions 0 to 199 - 100 + 1 = 100.
    Testing::InjectPointerMove(barX, trackTop + 5 + trackLength / 2);
    Testing::InjectButton(0, false);
    Pump();
    ASSERT_EQ(g_requests.size(), 3u);
    EXPECT_EQ(g_requests[0], (CScrollRequest{WM_VSCROLL, SB_THUMBTRACK, 100, 100}));
    EXPECT_EQ(g_requests[1], (CScrollRequest{WM_VSCROLL, SB_THUMBPOSITION, 100, 100}));
    EXPECT_EQ(g_requests[2].code, SB_ENDSCROLL);
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ScrollBars, AHeldArrowRepeatsOnTheTimerUntilReleased)
{
    SetWindowLongW(m_window, GWL_STYLE, GetWindowLongW(m_window, GWL_STYLE) | WS_HSCROLL);
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE, 0, 999, 100, 0, 0};
    SetScrollInfo(m_window, SB_HORZ, &info, TRUE);
    // Proc is a plain function and can't capture a local, hence the static; it is set to 0 again
    // so that a repeated run in one process counts afresh.
    static int ticks = 0;
    ticks = 0;
    // Each request moves the clock past the repeat delay; the third one releases the button.
    struct CReleaser
    {
        static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        {
            // The held button keeps the repeats coming while Pump runs, so time and the release
            // are supplied from inside the handler: requests 1 and 2 advance the clock by 400,
            // request 3 lets go.
            if (message == WM_HSCROLL && LOWORD(wParam) == SB_LINERIGHT) {
                if (++ticks == 3)
                    Testing::InjectButton(0, false);
                else
                    Testing::AdvanceClock(400);
            }
            return ScrolledProc(window, message, wParam, lParam);
        }
    };
    // Replacing the procedure keeps the log working, because CReleaser hands each message on to
    // ScrolledProc.
    SetWindowLongPtrW(m_window, GWLP_WNDPROC, LONG_PTR(&CReleaser::Proc));
    Testing::InjectPointerMove(10 + 200 - 3, 10 + 100 - kScrollBarSize / 2);
    Testing::InjectButton(0, true);
    Pump();
    // A fourth tick would mean that the repeat outlived the release.
    EXPECT_EQ(ticks, 3);
    ASSERT_FALSE(g_requests.empty());
    EXPECT_EQ(g_requests.back().code, SB_ENDSCROLL);
}

TEST_F(ScrollBars, ThePrintedNonClientAreaShowsTheBar)
{
    SetWindowLongW(m_window, GWL_STYLE, GetWindowLongW(m_window, GWL_STYLE) | WS_VSCROLL);
    SetVertical(199, 100, 0);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 100);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all{0, 0, 200, 100};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    // White marks the pixels that nothing has drawn on, which both checks below rely on.
    FillRect(memory, &all, white);
    SendMessageW(m_window, WM_PRINT, WPARAM(memory), PRF_NONCLIENT);
    EXPECT_NE(GetPixel(memory, 200 - 2, 50), RGB(255, 255, 255)); // the bar
    EXPECT_EQ(GetPixel(memory, 100, 50), RGB(255, 255, 255));     // the client area was not asked for
    // A bitmap can't be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(memory, old);
    DeleteObject(white);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

} // namespace
