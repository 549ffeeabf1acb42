/*
 * Drives a check box inside a real top-level window, checking which settings survive until the
 * window exists and what a toggle reports. The box's handler and the fixture's event listener both
 * append to g_steps, so a single list shows their order. Each test calls CreateIn itself, because
 * some checks concern the time before it. Mouse input is injected and takes effect when Pump runs.
 */
#include "gui/controls/check_box.h"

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

// Outlives the single test, so SetUp clears it.
std::vector<std::string> g_steps;

// Acts as its own handler and logs the tick as it stands during the call, which shows that the
// toggle has already happened by then.
class CTestCheckBox : public Widgets::CCheckBoxBase, private IButtonEventsHandler
{
public:
    IButtonEventsHandler& GetEventsHandler() override { return *this; }

private:
    void OnClicked() override { g_steps.push_back(IsChecked() ? "handler on" : "handler off"); }
};

class CheckBox : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEXA top{};
        top.cbSize = sizeof top;
        top.lpfnWndProc = DefWindowProcW;
        top.lpszClassName = "CheckBoxTestTop";
        RegisterClassExA(&top);
        Testing::UseManualClock(true);
    }
    static void TearDownTestSuite() { Testing::UseManualClock(false); }
    void SetUp() override
    {
        g_steps.clear();
        m_top = CreateWindowExA(0, "CheckBoxTestTop", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 150,
                                nullptr, nullptr, nullptr, nullptr);
        // The plain window has no widget of its own making; this lookup supplies the one that
        // serves as parent in CreateIn.
        m_host = GetWidgetForWindow(m_top);
        ASSERT_NE(m_host, nullptr);
        m_box.GetClickedEvent().AddListener(&m_onEvent);
    }
    void TearDown() override
    {
        // m_onEvent is declared after m_box and so is destroyed first; disconnecting here keeps
        // the event from holding a dangling listener.
        m_box.GetClickedEvent().Disconnect(&m_onEvent);
        if (IsWindow(m_top))
            DestroyWindow(m_top);
        TestHelpers::Pump();
    }
    DWORD Style() const { return DWORD(GetWindowLongW(m_box.GetNativeHandle(), GWL_STYLE)); }
    static std::u16string Text(HWND window)
    {
        char16_t text[32]{};
        GetWindowTextW(window, text, 32);
        return text;
    }

    HWND m_top = nullptr;
    CWidgetBase* m_host = nullptr;
    CTestCheckBox m_box;
    TestHelpers::CFunction m_onEvent{[] { g_steps.push_back("event"); }};
};

TEST_F(CheckBox, OptionsWaitForTheWindowButTheCaptionDoesNot)
{
    EXPECT_EQ(m_box.GetSize(), Core::C2DSize(13, 13));
    EXPECT_FALSE(m_box.IsChecked()); // no window: false
    m_box.SetPushLike(true);
    m_box.SetText("Learn");
    ASSERT_TRUE(m_box.CreateIn(*static_cast<IWidget*>(m_host)));
    // The button type is a number in the low bits, not a flag, so it is masked out and compared
    // whole.
    EXPECT_EQ(Style() & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_TRUE(Style() & BS_PUSHLIKE);
    // The caption set before creation is not carried over, unlike the push-like option, so it has
    // to be set again.
    EXPECT_EQ(Text(m_box.GetNativeHandle()), u"");
    m_box.SetText("Learn");
    EXPECT_EQ(Text(m_box.GetNativeHandle()), u"Learn");
    m_box.SetPushLike(false);
    EXPECT_FALSE(Style() & BS_PUSHLIKE);
    m_box.SetChecked(true); // no handler, no event
    EXPECT_TRUE(m_box.IsChecked());
    EXPECT_TRUE(g_steps.empty());
}

TEST_F(CheckBox, ClickAndReturnToggleOnceThenRunTheHandlerAndTheEvent)
{
    m_box.SetPosition({10, 10});
    ASSERT_TRUE(m_box.CreateIn(*static_cast<IWidget*>(m_host)));
    TestHelpers::Pump();
    Testing::InjectPointerMove(15, 15);
    Testing::InjectButton(0, true);
    Testing::InjectButton(0, false);
    TestHelpers::Pump();
    EXPECT_EQ(g_steps, (std::vector<std::string>{"handler on", "event"}));

    g_steps.clear();
    // Sent directly to the window, so it is handled before the call returns and needs no Pump. The
    // box was on after the click, hence "handler off".
    SendMessageW(m_box.GetNativeHandle(), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"handler off", "event"}));
    EXPECT_FALSE(m_box.IsChecked());

    g_steps.clear(); // other notification codes are not clicks
    // The notification code travels in the high word, and a click is BN_CLICKED, which is 0.
    SendMessageW(m_box.GetNativeHandle(), GUI::kReflectedCommand, MAKEWPARAM(0, 6), 0);
    SendMessageW(m_box.GetNativeHandle(), GUI::kReflectedCommand, MAKEWPARAM(0, BN_DOUBLECLICKED), 0);
    EXPECT_TRUE(g_steps.empty());
}

} // namespace
