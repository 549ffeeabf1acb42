/*
 * Drives drop-down lists with injected mouse and key input and checks what their handler, event
 * and painting do. Place creates a list with four items in the fixture's window, and Click and
 * ClickItem queue input that Pump then delivers. An open list takes its input in a loop of its
 * own, so the click that opens it and the one that answers it are queued together before Pump.
 * Handler calls are collected in g_steps, which SetUp empties.
 */
#include "gui/controls/drop_down_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/widget_adapter.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/combo_box.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;

namespace {

constexpr uint32_t kEscape = 0xFF1B;
std::vector<std::string> g_steps;

// Logs the three handler calls under distinct names, so that both their order and the absence of
// one can be checked.
class CLoggingList final : public Widgets::CDropDownListWidgetBase, private IDropDownListEventsHandler
{
public:
    IDropDownListEventsHandler& GetEventsHandler() override { return *this; }

private:
    void OnSelEndOk() override { g_steps.push_back("end ok"); }
    void OnSelChange(int index) override { g_steps.push_back("change " + std::to_string(index)); }
    void OnSelEndCancel() override { g_steps.push_back("end cancel"); }
};

// A top-level window at the screen's origin; lists go at (10, 10) with 120 x 23.
class DropDownList : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEXA top{};
        top.cbSize = sizeof top;
        top.lpfnWndProc = DefWindowProcW;
        top.lpszClassName = "DropDownTestTop";
        RegisterClassExA(&top);
        Testing::UseManualClock(true);
    }
    static void TearDownTestSuite() { Testing::UseManualClock(false); }
    void SetUp() override
    {
        g_steps.clear();
        m_top = CreateWindowExA(0, "DropDownTestTop", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 300, 300,
                                nullptr, nullptr, nullptr, nullptr);
        m_host = GetWidgetForWindow(m_top);
        ASSERT_NE(m_host, nullptr);
    }
    void TearDown() override
    {
        if (IsWindow(m_top))
            DestroyWindow(m_top);
        TestHelpers::Pump();
    }
    // Leaves the list shown with "Low" selected. The window has to be created before the items go
    // in, since the list has no content to report without one.
    void Place(Widgets::CDropDownListWidgetBase& list)
    {
        list.SetSize({120, 23});
        list.SetPosition({10, 10});
        ASSERT_TRUE(list.CreateIn(*m_host));
        list.SetVisible(true);
        for (const char* item : {"Off", "Low", "Mid", "High"})
            list.AddItem(item);
        list.SetCurSel(1);
        TestHelpers::Pump();
    }
    static void Click(int x, int y)
    {
        Testing::InjectPointerMove(x, y);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
        // Puts a second between clicks at the same spot, longer than the usual double-click time,
        // so they do not pair up.
        Testing::AdvanceClock(1000);
    }
    // The middle of an item of the list that opens below the field.
    static void ClickItem(int item) { Click(60, 10 + 23 + 1 + item * 18 + 9); }

    HWND m_top = nullptr;
    IWidget* m_host = nullptr;
};

TEST_F(DropDownList, TheHandlerHearsEachGestureInTheControlsOrder)
{
    CLoggingList list;
    EXPECT_EQ(list.GetSize(), Core::C2DSize(75, 23));
    EXPECT_EQ(list.GetCount(), 0); // no window: every answer is 0
    Place(list);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_TRUE(g_steps.empty()); // SetCurSel does not notify

    Click(60, 20);
    // Item 2 covers y = 70 to 88 (10 + 23 + 1 + 2 * 18 = 70), so the click lands at 79.
    ClickItem(2);
    TestHelpers::Pump();
    Click(60, 20);
    Testing::InjectKey(kEscape, true);
    Testing::InjectKey(kEscape, false);
    TestHelpers::Pump();
    // A choice reports its acceptance before the new index. Escape reports only the cancel and
    // leaves item 2 selected.
    EXPECT_EQ(g_steps, (std::vector<std::string>{"end ok", "change 2", "end cancel"}));
    EXPECT_EQ(list.GetCurSel(), 2);
    list.ResetContent();
    // An empty list has no selection, which is -1 and not 0, the index of the first item.
    EXPECT_EQ(list.GetCurSel(), -1);
}

TEST_F(DropDownList, TheSelectionChangedEventFiresOncePerChange)
{
    Widgets::CDropDownList list;
    int notified = 0;
    TestHelpers::CFunction onChange{[&] { ++notified; }};
    list.GetSelectionChangedEvent().AddListener(&onChange);
    Place(list);
    // AddItem returns the index of the new item; Place has already used 0 to 3.
    EXPECT_EQ(list.AddItem("Max"), 4);
    Click(60, 20);
    ClickItem(3);
    TestHelpers::Pump();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(list.GetCurSel(), 3);
    Click(60, 20);
    // Inside the 300 x 300 window but clear of both the field and the open list, which ends at y =
    // 124 with five items.
    Click(250, 250); // dismissed
    TestHelpers::Pump();
    EXPECT_EQ(notified, 1);
    // onChange is destroyed before list, being declared after it, so it must be disconnected
    // first.
    list.GetSelectionChangedEvent().Disconnect(&onChange);
}

TEST_F(DropDownList, AListCreatedHiddenPaintsOnlyOnceShown)
{
    CLoggingList list;
    list.SetSize({120, 23});
    list.SetPosition({10, 10});
    // Set before CreateIn, so that the window starts out hidden.
    list.SetVisible(false);
    ASSERT_TRUE(list.CreateIn(*m_host));
    list.AddItem("Low");
    list.SetCurSel(0);
    // Shown by the layer behind the widget's back: still nothing is drawn.
    ShowWindow(list.GetNativeHandle(), SW_SHOW);
    TestHelpers::Pump();
    // The point lies inside the field, which spans (10, 10) to (130, 33). It is read while the
    // list draws nothing, so a different value later means the list has painted.
    const uint32_t background = Testing::GetBackingPixel(m_top, 40, 21);
    list.SetVisible(true);
    TestHelpers::Pump();
    EXPECT_NE(Testing::GetBackingPixel(m_top, 40, 21), background);
}

} // namespace
