#pragma once

#include <gtest/gtest.h>

#include "gui/widget_adapter.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/window_driver.h"

// A fixture for controls hosted in a visible top-level window of the off-screen backend, with
// the manual clock and injected input.
namespace Orlo::GUI::TestHelpers {

class CHostedControlTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Win32::WNDCLASSEXA top{};
        top.cbSize = sizeof top;
        top.lpfnWndProc = Win32::DefWindowProcW;
        top.lpszClassName = "HostedControlTestTop";
        Win32::RegisterClassExA(&top);
        Win32::Testing::UseManualClock(true);
    }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void SetUp() override
    {
        m_top = Win32::CreateWindowExA(0, "HostedControlTestTop", "top",
                                       Win32::WS_POPUP | Win32::WS_VISIBLE | Win32::WS_CLIPCHILDREN, 0, 0,
                                       300, 250, nullptr, nullptr, nullptr, nullptr);
        m_host = GetWidgetForWindow(m_top);
        ASSERT_NE(m_host, nullptr);
    }
    void TearDown() override
    {
        if (Win32::IsWindow(m_top))
            Win32::DestroyWindow(m_top);
        Pump();
    }
    IWidget& Host() { return *static_cast<IWidget*>(m_host); }
    // A key by X key symbol, with an optional modifier held around it.
    static void Press(uint32_t symbol, uint32_t modifier = 0)
    {
        if (modifier)
            Win32::Testing::InjectKey(modifier, true);
        Win32::Testing::InjectKey(symbol, true);
        Win32::Testing::InjectKey(symbol, false);
        if (modifier)
            Win32::Testing::InjectKey(modifier, false);
        Pump();
    }
    // A left click at a client point of the top window; the clock moves on so that the next
    // click is not a double click.
    static void Click(int x, int y)
    {
        Win32::Testing::InjectPointerMove(x, y);
        Win32::Testing::InjectButton(0, true);
        Win32::Testing::InjectButton(0, false);
        Pump();
        Win32::Testing::AdvanceClock(1000);
    }

    Win32::HWND m_top = nullptr;
    CWidgetBase* m_host = nullptr;
};

} // namespace Orlo::GUI::TestHelpers
