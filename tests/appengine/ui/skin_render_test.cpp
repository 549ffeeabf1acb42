#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/appengine/ui/skin_host_test_support.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Orlo::AppEngine::TestSupport::AddTestElements;

namespace {

class SkinRendering : public testing::TestWithParam<double>
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
};

// The background colour fills the skin's size at the zoom; a widget of the skin draws over it.
TEST_P(SkinRendering, TheBackgroundAndAWidgetAtTheZoom)
{
    const double zoom = GetParam();
    CGUISkinWidget skin; // outlives the window that shows it
    GUI::CGenericWindow window;
    window.flags = GUI::CGenericWindow::kBorderless;
    window.SetSize({int(40 * zoom), int(30 * zoom)});
    ASSERT_TRUE(window.Create(nullptr));
    AddTestElements(skin);
    ASSERT_TRUE(skin.LoadSkin("<SKIN width=\"40\" height=\"30\" background_color=\"#336699\">"
                              "<BOX width=\"10\" height=\"6\" color=\"#FF8000\"/></SKIN>",
                              zoom, false));
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    window.SetVisible(true);
    GUI::TestHelpers::Pump();

    const std::string name = "skin_background_zoom" + std::to_string(int(zoom)) + ".png";
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::string path = std::string(root) + "/appengine/" + name;
    if (std::getenv("ORLO_WRITE_GOLDEN")) { // refreshes the pictures after a deliberate change
        ASSERT_TRUE(Win32::Testing::WriteScreenshot(window.GetNativeHandle(), path));
    }
    EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(window.GetNativeHandle(), path), -1) << name;

    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

// "background_image": a 6 x 4 picture repeated over the skin, stretched over it, and at its natural
// size in the corner of a skin whose other pixels nothing draws.
TEST_P(SkinRendering, TheBackgroundImageRepeatedStretchedAndAlone)
{
    const double zoom = GetParam();
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::string image = std::string(root) + "/appengine/background_tile.png";
    for (const char* mode : {"repeat", "stretch", "none"}) {
        SCOPED_TRACE(mode);
        CGUISkinWidget skin;
        GUI::CGenericWindow window;
        window.flags = GUI::CGenericWindow::kBorderless;
        window.SetSize({int(20 * zoom), int(10 * zoom)});
        ASSERT_TRUE(window.Create(nullptr));
        const std::string markup =
            "<SKIN width=\"20\" height=\"10\" background_image=\"" + image + "\" " + mode + "=\"true\"/>";
        ASSERT_TRUE(skin.LoadSkin(markup.c_str(), zoom, false));
        ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
        window.SetVisible(true);
        GUI::TestHelpers::Pump();

        const std::string name =
            std::string("skin_background_image_") + mode + "_zoom" + std::to_string(int(zoom)) + ".png";
        const std::string path = std::string(root) + "/appengine/" + name;
        if (std::getenv("ORLO_WRITE_GOLDEN")) {
            ASSERT_TRUE(Win32::Testing::WriteScreenshot(window.GetNativeHandle(), path));
        }
        EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(window.GetNativeHandle(), path, 2), -1) << name;

        skin.DestroyNativeWindow();
        window.SetContent(nullptr, 0);
        window.DestroyNativeWindow();
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, SkinRendering, testing::Values(1.0, 2.0));

} // namespace
