#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/appengine/ui/skin_host_test_support.h"
#include "win32/window_driver.h"

// Runs on the off-screen backend with the other tests, and on X11 under Xvfb (appui_x11_smoke):
// the real report box and a skin in a real top-level window.
using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

constexpr uint32_t kReturn = 0xFF0D;

void Press(uint32_t symbol)
{
    Win32::Testing::InjectKey(symbol, true);
    Win32::Testing::InjectKey(symbol, false);
}

TEST(SkinSmoke, AFailedLoadShowsTheReportBoxWhichReturnCloses)
{
    // Typed before the box opens: the modal box answers it and the load returns.
    Press(kReturn);
    CGUISkinWidget skin;
    EXPECT_FALSE(skin.LoadSkin("<SKIN><MODEL><PARAM id=\"\"/></MODEL></SKIN>", 1.0, false));
    EXPECT_FALSE(skin.IsAlive());
}

TEST(SkinSmoke, ASkinRunsInAWindowThatOpensClosesAndOpensAgain)
{
    CGUISkinWidget skin;
    TestSupport::AddTestElements(skin);
    ASSERT_TRUE(skin.LoadSkin("<SKIN width=\"120\" height=\"80\" background_color=\"#204060\" "
                              "light_mode=\"false\"><BOX/><BOX/></SKIN>",
                              1.0, false));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        GUI::CGenericWindow window;
        window.flags = GUI::CGenericWindow::kEnableClose | GUI::CGenericWindow::kEnableTitlebar;
        window.SetSize({120, 80});
        ASSERT_TRUE(window.Create(nullptr));
        ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
        window.SetVisible(true);
        GUI::TestHelpers::Pump();
        EXPECT_TRUE(skin.IsAlive());
        skin.DestroyNativeWindow();
        window.SetContent(nullptr, 0);
        window.DestroyNativeWindow();
        EXPECT_FALSE(skin.IsAlive());
        EXPECT_TRUE(skin.IsSkinLoaded("<SKIN width=\"120\" height=\"80\" background_color=\"#204060\" "
                                      "light_mode=\"false\"><BOX/><BOX/></SKIN>",
                                      1.0));
    }
}

} // namespace
