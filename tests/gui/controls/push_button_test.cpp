/*
 * Tests a push button hosted in a real top-level window: what it stores before its window exists,
 * how clicks are reported and when it takes the default look. Clicks arrive by injected pointer
 * input, by messages and by a direct call. The button's virtual handler and a listener on its
 * clicked event both append to one shared log, so a single comparison proves the order and the
 * number of calls. The log is emptied in SetUp and again between the steps of a test.
 */
#include "gui/controls/push_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command.h"
#include "gui/widget_adapter.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/standard_controls.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;

namespace {

std::vector<std::string> g_steps;

class CLoggingButton : public Widgets::CButton
{
public:
    void OnClicked() override { g_steps.push_back("OnClicked"); }
};

class PushButton : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEXA top{};
        top.cbSize = sizeof top;
        top.lpfnWndProc = DefWindowProcW;
        top.lpszClassName = "PushButtonTestTop";
        RegisterClassExA(&top);
        Testing::UseManualClock(true);
    }
    static void TearDownTestSuite() { Testing::UseManualClock(false); }
    void SetUp() override
    {
        g_steps.clear();
        m_top = CreateWindowExA(0, "PushButtonTestTop", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200,
                                150, nullptr, nullptr, nullptr, nullptr);
        m_host = GetWidgetForWindow(m_top);
        ASSERT_NE(m_host, nullptr);
        m_button.GetClickedEvent().AddListener(&m_onEvent);
    }
    void TearDown() override
    {
        // m_onEvent is declared after m_button and so is destroyed before it; the listener is
        // taken off here while both still exist.
        m_button.GetClickedEvent().Disconnect(&m_onEvent);
        if (IsWindow(m_top))
            DestroyWindow(m_top);
        TestHelpers::Pump();
    }
    bool IsDefaultStyle() const
    {
        // The button type is a number in the low bits of the style, not a flag, so it is masked
        // out and compared as a whole.
        return (DWORD(GetWindowLongW(m_button.GetNativeHandle(), GWL_STYLE)) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    }

    HWND m_top = nullptr;
    CWidgetBase* m_host = nullptr;
    CLoggingButton m_button;
    TestHelpers::CFunction m_onEvent{[] { g_steps.push_back("event"); }};
};

TEST_F(PushButton, CaptionAndDefaultFlagWaitForTheWindow)
{
    EXPECT_EQ(m_button.GetSize(), Core::C2DSize(75, 23));
    m_button.SetText("Ok");
    m_button.SetDefault(true);
    ASSERT_TRUE(m_button.CreateIn(*static_cast<IWidget*>(m_host)));
    HWND window = m_button.GetNativeHandle();
    char16_t className[16]{};
    GetClassNameW(window, className, 16);
    EXPECT_EQ(std::u16string(className), u"Button");
    char16_t text[16]{};
    GetWindowTextW(window, text, 16);
    EXPECT_EQ(std::u16string(text), u"Ok");
    EXPECT_TRUE(IsDefaultStyle());
    EXPECT_NE(SendMessageW(window, WM_GETFONT, 0, 0), 0); // the default system font
    EXPECT_TRUE(m_button.IsTransparent());
}

TEST_F(PushButton, ClicksCallOnClickedThenTheEventOncePerGesture)
{
    m_button.SetPosition({10, 10});
    ASSERT_TRUE(m_button.CreateIn(*static_cast<IWidget*>(m_host)));
    TestHelpers::Pump();
    // The button covers x 10 to 85 and y 10 to 33 (its default 75 x 23 placed at 10, 10), so this
    // point is inside it.
    Testing::InjectPointerMove(20, 20);
    Testing::InjectButton(0, true);
    Testing::InjectButton(0, false);
    TestHelpers::Pump();
    EXPECT_EQ(g_steps, (std::vector<std::string>{"OnClicked", "event"}));
    EXPECT_EQ(GetFocus(), m_button.GetNativeHandle());
    EXPECT_TRUE(IsDefaultStyle()); // default while focused

    g_steps.clear(); // Return on the focused button, then Click()
    // Sent rather than posted, so the click has been handled when the call returns and no pump is
    // needed.
    SendMessageW(m_button.GetNativeHandle(), WM_KEYDOWN, VK_RETURN, 0);
    m_button.Click();
    EXPECT_EQ(g_steps, (std::vector<std::string>{"OnClicked", "event", "OnClicked", "event"}));

    g_steps.clear(); // a double-click notification is no second click
    HWND window = m_button.GetNativeHandle();
    // Built as the control itself would notify its parent: the id in the low word, the
    // notification code in the high word and the control's window in lParam.
    SendMessageW(m_top, WM_COMMAND, MAKEWPARAM(int(GetWindowLongPtrW(window, GWLP_ID)), BN_DOUBLECLICKED),
                 LPARAM(window));
    EXPECT_TRUE(g_steps.empty());

    SetFocus(m_top); // losing the focus drops the default look
    EXPECT_FALSE(IsDefaultStyle());
    EXPECT_FALSE(m_button.IsDefault());
}

} // namespace
