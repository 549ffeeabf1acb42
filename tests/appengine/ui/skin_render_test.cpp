#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory_share.h"
#include "core/message_log.h"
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

// Switching skins in an open editor shows what opening the new skin shows: an edit box's sunken
// border, which lies outside its client area, is drawn over the old skin's pixels.
TEST(SkinSwitching, ShowsWhatOpeningTheNewSkinShows)
{
    Win32::Testing::UseManualClock(true);
    const std::string edit = "<SKIN width=\"80\" height=\"40\" background_color=\"#336699\">"
                             "<MODEL><STRING id=\"s\" default=\"text\"/></MODEL>"
                             "<TEXT_EDIT_BOX string_id=\"s\" width=\"50\" height=\"20\"/></SKIN>";
    const std::string plain = "<SKIN width=\"80\" height=\"40\" background_color=\"#CC3300\"/>";
    const std::string moved = "<SKIN width=\"80\" height=\"40\" background_color=\"#CC3300\">"
                              "<MODEL><STRING id=\"s\" default=\"other\"/></MODEL><COLUMN margin=\"6\">"
                              "<TEXT_EDIT_BOX string_id=\"s\" width=\"40\" height=\"16\"/></COLUMN></SKIN>";
    // The editor's skin is a child window of the host's.
    const auto render = [](const std::vector<std::string>& sources) {
        CGUISkinWidget skin;
        GUI::CGenericWindow window;
        window.flags = GUI::CGenericWindow::kBorderless;
        window.SetSize({80, 40});
        EXPECT_TRUE(window.Create(nullptr));
        AddTestElements(skin);
        window.SetVisible(true);
        EXPECT_TRUE(skin.LoadSkin(sources[0].c_str(), 1.0, false));
        EXPECT_TRUE(skin.CreateChildWindow(window.GetNativeHandle(), true, true, 0));
        skin.SetVisible(true);
        GUI::TestHelpers::Pump();
        for (size_t i = 1; i < sources.size(); ++i) {
            EXPECT_TRUE(skin.LoadSkin(sources[i].c_str(), 1.0, false));
            GUI::TestHelpers::Pump();
        }
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 80; ++x)
                pixels.push_back(Win32::Testing::GetBackingPixel(window.GetNativeHandle(), x, y));
        skin.DestroyNativeWindow();
        window.DestroyNativeWindow();
        return pixels;
    };
    const struct
    {
        const char* name;
        std::vector<std::string> sources;
    } cases[] = {
        {"an edit box to none", {edit, plain}},
        {"none to an edit box", {plain, moved}},
        {"an edit box to one elsewhere", {edit, moved}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> opened = render({c.sources.back()});
        const std::vector<uint32_t> switched = render(c.sources);
        int differing = 0;
        for (size_t i = 0; i < opened.size(); ++i)
            differing += opened[i] != switched[i];
        EXPECT_EQ(differing, 0);
    }
    Win32::Testing::UseManualClock(false);
}

namespace {

// The share's account of a skin's GUI work: the spans charged to it, and what the window's
// display was given while one was open.
class CRecordingSandbox final : public IScriptSandbox
{
public:
    explicit CRecordingSandbox(Win32::HWND top) : m_top(top) {}

    void EnterGUIWork() override
    {
        if (m_depth++ == 0)
            presentedOutside += Area(Win32::Testing::TakePresentedDamage(m_top));
    }
    void LeaveGUIWork() override
    {
        if (--m_depth > 0)
            return;
        ++spans;
        presentedInside += Area(Win32::Testing::TakePresentedDamage(m_top));
    }

    static int64_t Area(const std::vector<Win32::RECT>& rects)
    {
        int64_t area = 0;
        for (const Win32::RECT& r : rects)
            area += int64_t(r.right - r.left) * (r.bottom - r.top);
        return area;
    }

    int spans = 0;
    int64_t presentedInside = 0;
    int64_t presentedOutside = 0;

private:
    Win32::HWND m_top;
    int m_depth = 0;
};

} // namespace

// A window paint of a skin counts whole in its share: the drawing of a plain background is cheap,
// the copy of a large editor's buffer to the window and its present are not, and they went
// uncharged (only the drawing was).
TEST(SkinShare, AWindowPaintIsChargedWithItsCopyToTheWindowAndItsPresent)
{
    Win32::Testing::UseManualClock(true);
    constexpr int kWidth = 1200, kHeight = 900;
    {
        CGUISkinWidget skin;
        GUI::CGenericWindow window;
        window.flags = GUI::CGenericWindow::kBorderless;
        window.SetSize({kWidth, kHeight});
        ASSERT_TRUE(window.Create(nullptr));
        window.SetVisible(true);
        ASSERT_TRUE(skin.LoadSkin("<SKIN width=\"1200\" height=\"900\" background_color=\"#336699\"/>", 1.0, false));
        ASSERT_TRUE(skin.CreateChildWindow(window.GetNativeHandle(), true, true, 0));
        skin.SetVisible(true);
        GUI::TestHelpers::Pump();
        auto sandbox = std::make_shared<CRecordingSandbox>(window.GetNativeHandle());
        skin.GetModel().SetScriptSandbox(sandbox);
        Win32::Testing::TakePresentedDamage(window.GetNativeHandle());

        Win32::InvalidateRect(skin.GetNativeHandle(), nullptr, Win32::FALSE);
        Win32::UpdateWindow(skin.GetNativeHandle());
        sandbox->presentedOutside += CRecordingSandbox::Area(Win32::Testing::TakePresentedDamage(window.GetNativeHandle()));
        EXPECT_GE(sandbox->spans, 1);
        EXPECT_EQ(sandbox->presentedInside, int64_t(kWidth) * kHeight);
        EXPECT_EQ(sandbox->presentedOutside, 0);
        EXPECT_EQ(Win32::Testing::GetBackingPixel(window.GetNativeHandle(), kWidth - 1, kHeight - 1), 0xFF336699u);

        skin.GetModel().SetScriptSandbox(nullptr);
        skin.DestroyNativeWindow();
        window.DestroyNativeWindow();
    }
    Win32::Testing::UseManualClock(false);
}

// A skin may give a widget 16384 x 16384 pixels in a small editor: buffered, translucent over its
// child or blended over it, it drew through a bitmap of its whole size (a gigabyte, and seconds at
// each paint). The bitmap holds what the editor shows and counts in the skin's memory share, which
// the buffered one alone keeps; past the share it is refused, said once in the skin's log, and the
// widget is drawn all the same (opaque).
TEST(SkinMemory, AHugeWidgetDrawnThroughABitmapTakesOnlyWhatTheEditorShows)
{
    using GUI::TestHelpers::NearPixel;
    struct Case
    {
        const char* attribute;
        uint32_t widget; // with the bitmap, over white
        uint32_t child;
    };
    const Case cases[] = {
        {"buffered='true'", 0xFF00FF00u, 0xFF0000FFu},
        {"opacity='0.5'", 0xFF80FF80u, 0xFF8080FFu},
        {"blend_mode='multiply'", 0xFF00FF00u, 0xFF0000FFu},
    };
    constexpr int kWidth = 300, kHeight = 200;
    constexpr uint64_t kEditorBytes = uint64_t(kWidth) * kHeight * 4;
    const uint64_t defaultLimit = Core::CMemoryShare::GetDefaultLimit();
    Win32::Testing::UseManualClock(true);
    for (const Case& c : cases) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(c.attribute) + (refused ? ", past the share" : ""));
            Core::CMemoryShare::SetDefaultLimit(refused ? kEditorBytes / 2 : defaultLimit);
            CGUISkinWidget skin;
            GUI::CGenericWindow window;
            window.flags = GUI::CGenericWindow::kBorderless;
            window.SetSize({kWidth, kHeight});
            ASSERT_TRUE(window.Create(nullptr));
            const std::string markup =
                "<SKIN width='300' height='200' background_color='#FFFFFF'><WIDGET width='16384' "
                "height='16384' "
                "background_color='#00FF00' " +
                std::string(c.attribute) +
                "><WIDGET width='20' height='20' background_color='#0000FF'/></WIDGET></SKIN>";
            ASSERT_TRUE(skin.LoadSkin(markup.c_str(), 1.0, false)) << skin.GetLog().GetEntries().size();
            ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
            window.SetVisible(true);
            GUI::TestHelpers::Pump();
            Win32::InvalidateRect(skin.GetNativeHandle(), nullptr, Win32::FALSE);
            Win32::UpdateWindow(skin.GetNativeHandle());

            const Win32::HWND native = window.GetNativeHandle();
            // The widget stands centred in the editor, its child in its own middle.
            EXPECT_PRED2(NearPixel, Win32::Testing::GetBackingPixel(native, 5, 5),
                         refused ? 0xFF00FF00u : c.widget);
            EXPECT_PRED2(NearPixel, Win32::Testing::GetBackingPixel(native, 150, 100),
                         refused ? 0xFF0000FFu : c.child);
            // With the editor's own buffer of its window.
            EXPECT_LE(skin.GetModel().GetMemoryShare()->GetUsed(), 2 * kEditorBytes);
            int told = 0;
            for (const CoreUtilities::CMessageEntry& entry : skin.GetLog().GetEntries())
                told +=
                    std::string(entry.text.GetString()).find("a bitmap of 300 x 200 pixels: refused") == 0;
            EXPECT_EQ(told, refused ? 1 : 0);

            skin.DestroyNativeWindow();
            window.SetContent(nullptr, 0);
            window.DestroyNativeWindow();
        }
    }
    Core::CMemoryShare::SetDefaultLimit(defaultLimit);
    Win32::Testing::UseManualClock(false);
}
