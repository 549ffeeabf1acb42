/*
 * Loads small skins written as markup, shows each in a borderless native window and compares the
 * painted result with a stored PNG picture. Both tests take the same path: size the window for the
 * zoom, load the skin at that zoom, create it in the window, pump messages so that it paints, then
 * compare. ORLO_TEST_DATA must name the root folder of the pictures. When ORLO_WRITE_GOLDEN is
 * set, the picture is rewritten first and the comparison then runs against the new file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/appengine/ui/control_builders_test_support.h"
#include "win32/golden_pictures.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::TestSupport;

namespace {

// The test parameter is the zoom. The manual clock is switched on once for the whole suite and off
// again at its end, because the setting outlives a single test.
class ControlsRendering : public testing::TestWithParam<double>
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
};

// Images, a film-strip knob and meter, a slider and a filled widget at the zoom, with the
// parameter values the model sets.
TEST_P(ControlsRendering, ImageControlsAtTheZoom)
{
    const double zoom = GetParam();
    CTempFolder folder;
    // The 5 must agree with images_count="5" on the knob and the meter below, which both use this
    // strip.
    const std::string strip = WriteStrip(folder, "strip.png", 5, {12, 12});
    const std::string track = WriteStrip(folder, "track.png", 1, {8, 40});
    const std::string thumb = WriteStrip(folder, "thumb.png", 3, {16, 6}, true);
    CGUISkinWidget skin; // outlives the window that shows it
    GUI::CGenericWindow window;
    window.flags = GUI::CGenericWindow::kBorderless;
    window.SetSize({int(100 * zoom), int(160 * zoom)});
    ASSERT_TRUE(window.Create(nullptr));
    // Knob and slider share parameter a at 0.5, while the meter reads b at 1, so one strip is
    // drawn at a middle value and at its maximum.
    ASSERT_TRUE(skin.LoadSkin(("<SKIN width=\"100\" height=\"160\" background_color=\"#204060\">"
                               "<PARAM id=\"a\" min=\"0\" max=\"1\" default=\"0.5\"/>"
                               "<PARAM id=\"b\" min=\"0\" max=\"1\" default=\"1\"/>"
                               "<WIDGET width=\"30\" height=\"10\" background_color=\"#FF8000\"/>"
                               "<IMAGE image=\"" +
                               strip + "\"/><IMAGE_PARAM_KNOB param_id=\"a\" images_count=\"5\" image=\"" +
                               strip + "\"/><IMAGE_PARAM_METER param_id=\"b\" images_count=\"5\" image=\"" +
                               strip + "\"/><IMAGE_PARAM_SLIDER param_id=\"a\" image=\"" + track +
                               "\" thumb_image=\"" + thumb + "\"/></SKIN>")
                                  .c_str(),
                              zoom, false));
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    window.SetVisible(true);
    GUI::TestHelpers::Pump();

    // Zoom 1.0 gives controls_zoom10.png and 1.5 gives controls_zoom15.png. The cast drops further
    // decimals, so 1.25 would share the number 12 with 1.2.
    const std::string name = "controls_zoom" + std::to_string(int(zoom * 10)) + ".png";
    const char* root = std::getenv("ORLO_TEST_DATA");
    // Checked before use, since building a std::string from a null pointer is undefined.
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

// Texts in DejaVu Sans: a fixed text, a parameter's text control and a bold string text, at the
// zoom.
TEST_P(ControlsRendering, TextsInDejaVuSansAtTheZoom)
{
    const double zoom = GetParam();
    CGUISkinWidget skin; // outlives the window that shows it
    GUI::CGenericWindow window;
    window.flags = GUI::CGenericWindow::kBorderless;
    // At zoom 1.5 this is 180 by 150, the skin's own 120 by 100 scaled.
    window.SetSize({int(120 * zoom), int(100 * zoom)});
    ASSERT_TRUE(window.Create(nullptr));
    // The SKIN element sets the font for its texts; the last TEXT overrides only weight and size.
    ASSERT_TRUE(skin.LoadSkin("<SKIN width=\"120\" height=\"100\" background_color=\"#202020\" "
                              "font_face=\"DejaVu Sans\" font_size=\"11\" text_color=\"#E0E0E0\">"
                              "<PARAM id=\"a\" min=\"0\" max=\"10\" default=\"2.5\" unit=\"dB\"/>"
                              "<STRING id=\"s\" default=\"Wah\"/>"
                              "<TEXT value=\"Pellow\"/>"
                              "<PARAM_TEXT_CONTROL param_id=\"a\" width=\"60\"/>"
                              "<TEXT string_id=\"s\" font_weight=\"bold\" font_size=\"14\"/>"
                              "</SKIN>",
                              zoom, false));
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    window.SetVisible(true);
    GUI::TestHelpers::Pump();

    const std::string name = "texts_zoom" + std::to_string(int(zoom * 10)) + ".png";
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::string path = std::string(root) + "/appengine/" + name;
    if (std::getenv("ORLO_WRITE_GOLDEN")) { // refreshes the pictures after a deliberate change
        ASSERT_TRUE(Win32::Testing::WriteScreenshot(window.GetNativeHandle(), path));
    }
    // Pinned to Debian 12's DejaVu and FreeType; a little room for their rounding.
    EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(window.GetNativeHandle(), path, 8), -1) << name;

    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

// Both tests run at each zoom, so adding a value here needs two more stored pictures.
INSTANTIATE_TEST_SUITE_P(Zooms, ControlsRendering, testing::Values(1.0, 1.5));

} // namespace
