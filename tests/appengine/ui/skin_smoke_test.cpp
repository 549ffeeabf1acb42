#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "appengine/model/model_action.h"
#include "appengine/model/model_lookup.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "win32/menu.h"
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

TEST(SkinSmoke, APopupMenuOfTheSkinShowsOverItsWindowAndRunsTheChosenAction)
{
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    int runs = 0;
    auto* action =
        new DataModel::Objects::CAction(new GUI::TestHelpers::CFunction([&runs] { ++runs; }), true);
    action->GetEditableInfo().SetName("Run");
    skin.GetModel().AddAction("run", action, nullptr, 1);
    ASSERT_TRUE(
        skin.LoadSkin("<SKIN width=\"120\" height=\"80\"><MODEL><EXPOSED_OBJECTS object_ids=\"m.Popup\"/>"
                      "</MODEL><POPUP_MENU id=\"m\"><MENU_ITEM name=\"Files\"><MENU_ITEM name=\"a\"/>"
                      "</MENU_ITEM><MENU_SEPARATOR/><MENU_ITEM action_id=\"run\"/></POPUP_MENU></SKIN>",
                      1.0, false));
    GUI::CGenericWindow window;
    window.flags = GUI::CGenericWindow::kEnableClose | GUI::CGenericWindow::kEnableTitlebar;
    window.SetSize({120, 80});
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    window.SetVisible(true);
    GUI::TestHelpers::Pump();
    Win32::Testing::ScriptMenuChoice({2});
    FindActionById(skin.GetObjects(), "m.Popup", false)->Execute();
    EXPECT_EQ(Win32::Testing::GetLastMenuShown(), (std::vector<std::string>{"Files >", "-", "Run"}));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(skin.GetSkinUI().IsCaptured());
    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

} // namespace
