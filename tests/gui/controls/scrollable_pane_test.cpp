#include "gui/controls/scrollable_pane.h"

#include <gtest/gtest.h>

#include "gui/widget_adapter.h"
#include "gui/window_layer.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/scroll_bar.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;

namespace {

constexpr uint32_t kUp = 0xFF52, kDown = 0xFF54, kLeft = 0xFF51, kPageDown = 0xFF56, kPageUp = 0xFF55;

class CContent final : public CWidget
{
public:
    bool CreateInWidget(IWidget& parent) override { return CreateChildWindowIn(parent, false, false, 0); }
};

// A 300 x 300 pane at (0, 0) of a top-level window, with a content of 500 x 400 and a vertical
// step of 20.
class ScrollablePane : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEXA top{};
        top.cbSize = sizeof top;
        top.lpfnWndProc = DefWindowProcW;
        top.lpszClassName = "ScrollPaneTestTop";
        RegisterClassExA(&top);
        Testing::UseManualClock(true);
    }
    static void TearDownTestSuite() { Testing::UseManualClock(false); }
    void SetUp() override { Open(); }
    void Open()
    {
        m_top = CreateWindowExA(0, "ScrollPaneTestTop", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 400,
                                400, nullptr, nullptr, nullptr, nullptr);
        IWidget* host = GetWidgetForWindow(m_top);
        ASSERT_NE(host, nullptr);
        m_pane.SetSize({300, 300});
        ASSERT_TRUE(m_pane.CreateIn(*host));
        m_pane.SetVisible(true);
        m_pane.SetVerticalStep(20);
        m_pane.SetVerticalScrollBar(true);
        m_content = new CContent;
        m_content->SetSize({500, 400});
        ASSERT_TRUE(m_content->CreateIn(*host));
        m_content->SetVisible(true);
        m_pane.SetContent(m_content, 1);
        TestHelpers::Pump();
    }
    void TearDown() override
    {
        if (IsWindow(m_top))
            DestroyWindow(m_top);
        TestHelpers::Pump();
    }
    // Where the content's window sits in the pane, in device pixels.
    POINT ContentAt() const
    {
        POINT p{0, 0};
        MapWindowPoints(m_content->GetNativeHandle(), m_pane.GetNativeHandle(), &p, 1);
        return p;
    }
    int Position(int bar) const
    {
        SCROLLINFO info;
        info.fMask = SIF_POS;
        GetScrollInfo(m_pane.GetNativeHandle(), bar, &info);
        return info.nPos;
    }
    static void Press(uint32_t symbol)
    {
        Testing::InjectKey(symbol, true);
        Testing::InjectKey(symbol, false);
        TestHelpers::Pump();
    }

    HWND m_top = nullptr;
    Widgets::CScrollablePane m_pane;
    CContent* m_content = nullptr; // owned by the pane
};

TEST_F(ScrollablePane, KeysWheelAndPagesScrollByStepsUpToTheLastPosition)
{
    EXPECT_EQ(m_content->GetParentWidget(), static_cast<IWidget*>(&m_pane));
    m_pane.SetFocus(true);
    Press(kDown);
    EXPECT_EQ(ContentAt().y, -20);
    // A notch toward the user over the content reaches the pane through the content's window.
    Testing::InjectPointerMove(100, 100);
    Testing::InjectWheel(-1);
    TestHelpers::Pump();
    EXPECT_EQ(ContentAt().y, -40);
    Press(kPageDown); // 40 + 300 is clamped to 400 - 300 + 1
    EXPECT_EQ(Position(SB_VERT), 101);
    EXPECT_EQ(ContentAt().y, -101);
    Press(kPageUp);
    Press(kUp);
    EXPECT_EQ(ContentAt().y, 0);
    // No horizontal bar: Left goes on down the chain and nothing moves sideways.
    Press(kLeft);
    m_pane.ScrollHorizontally(0);
    EXPECT_EQ(ContentAt().x, 0);
}

TEST_F(ScrollablePane, BarRequestsMoveAsTheBarsOfThePaneDo)
{
    HWND pane = m_pane.GetNativeHandle();
    m_pane.SetHorizontalStep(5);
    struct RequestCase
    {
        UINT message;
        WORD request;
        POINT expected;
    };
    const RequestCase cases[] = {
        {WM_VSCROLL, SB_BOTTOM, {0, -101}},
        {WM_VSCROLL, SB_LINEUP, {0, -81}},
        {WM_VSCROLL, SB_TOP, {0, 0}},
        {WM_HSCROLL, SB_LINERIGHT, {-5, 0}},
        {WM_HSCROLL, SB_RIGHT, {-5, 0}}, // the horizontal bar has no ends
        {WM_HSCROLL, SB_PAGERIGHT, {-201, 0}},
        {WM_HSCROLL, SB_LEFT, {-201, 0}},
        {WM_HSCROLL, SB_PAGELEFT, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << " " << c.request);
        SendMessageW(pane, c.message, MAKEWPARAM(c.request, 0), 0);
        EXPECT_EQ(ContentAt().x, c.expected.x);
        EXPECT_EQ(ContentAt().y, c.expected.y);
    }
}

TEST_F(ScrollablePane, RangesFollowTheContentOncePerChange)
{
    HWND pane = m_pane.GetNativeHandle();
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    GetScrollInfo(pane, SB_VERT, &info);
    EXPECT_EQ(info.nMax, 400);
    EXPECT_EQ(info.nPage, 300u);

    // The same size again leaves the bar alone (a range put there by hand survives).
    info.nMax = 350; // still wider than the page: the bar stays and no WM_SIZE re-applies the ranges
    SetScrollInfo(pane, SB_VERT, &info, TRUE);
    m_content->SetSize({500, 400});
    GetScrollInfo(pane, SB_VERT, &info);
    EXPECT_EQ(info.nMax, 350);

    // A content smaller than the pane: the bar goes and nothing scrolls.
    m_content->SetSize({200, 250});
    GetScrollInfo(pane, SB_VERT, &info);
    EXPECT_EQ(info.nMax, 250);
    RECT client{};
    GetClientRect(pane, &client);
    EXPECT_EQ(client.right, 300); // no bar beside the content
    m_pane.ScrollVertically(3);
    EXPECT_EQ(ContentAt().y, 0);

    // Replacing the content deletes the owned one and keeps the positions.
    m_pane.SetContent(nullptr, 0);
    m_content = nullptr;
    GetScrollInfo(pane, SB_VERT, &info);
    EXPECT_EQ(info.nMax, 0);
}

TEST_F(ScrollablePane, AtOneAndAHalfTimesTheDpiTwentyUnitsAreThirtyPixels)
{
    TearDown();
    CThreadDpiAwarenessScope aware(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    Testing::SetScale(1.5);
    Open();
    m_pane.ScrollVertically(1);
    const POINT at = ContentAt();
    Testing::SetScale(1.0);
    EXPECT_EQ(Position(SB_VERT), 20);
    EXPECT_EQ(at.y, -30);
}

} // namespace
