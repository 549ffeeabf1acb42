/*
 * Opens the about dialog on skins written to a temporary folder and checks its texts, size, ways
 * of closing and failure reports. Each dialog test gives the dialog its product info and skin
 * variables first and then calls Create, which loads the skin and makes the window. Closing is
 * partly deferred: the close action returns before the window goes, so a modal run or a pump of
 * the message queue has to follow. The last test drives the skin host alone, without a dialog.
 */
#include "appengine/ui/about_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/skin/load_report.h"
#include "core/utf_conversion.h"
#include "tests/gui/gui_test_helpers.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::Win32;
using Orlo::AppEngine::CGUISkinAboutDialog;
using Orlo::DataModel::Objects::CProductInfo;

// fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its unmangled name and reads one suppression per line; this
    // one drops leaks whose stack passes through the fontconfig library.
    return "leak:libfontconfig.so\n";
}

namespace {

constexpr uint32_t kEscape = 0xff1b;

// The texts the about skin was given, kept in model strings the test can read (exposed: a
// model keeps only the objects something uses).
constexpr const char* kAboutSkin = R"(<SKIN id="about" width="240" height="100">
  <MODEL>
    <STRING id="title" exposed="true" default="$SOFTWARE_NAME$ $SOFTWARE_VERSION$"/>
    <STRING id="legal" exposed="true" default="$SOFTWARE_COPYRIGHT$"/>
    <STRING id="comment" exposed="true" default="$SOFTWARE_COMMENT$"/>
  </MODEL>
  <STRING id="skin" exposed="true" default="$SKIN_NAME$ by $SKIN_AUTHOR$"/>
  <TEXT string_id="title"/>
  <BUTTON action_id="CloseWindow"/>
</SKIN>
)";

// Takes the place of the global message box sink for its lifetime, so that load errors land in a
// list. The destructor sets the sink to null rather than to an earlier one, so recorders must not
// be nested.
class CAboutBoxRecorder final : public AppEngine::IMessageBoxSink
{
public:
    CAboutBoxRecorder() { AppEngine::SetMessageBoxSink(this); }
    ~CAboutBoxRecorder() override { AppEngine::SetMessageBoxSink(nullptr); }
    void ShowErrorMessage(void*, const char* text, const char*) override { errors.push_back(text); }
    void ShowWarningMessage(void*, const char*, const char*) override {}
    void ShowInfoMessage(void*, const char*, const char*) override {}

    std::vector<std::string> errors;
};

// The clock is switched to manual for the whole suite, and each test gets its own folder with a
// fresh about.xml.
class AboutDialog : public testing::Test
{
protected:
    static void SetUpTestSuite() { Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Testing::UseManualClock(false); }
    void SetUp() override { m_folder.MakeFile("about.xml", kAboutSkin); }
    // Runs what a test left queued, so that it cannot run during the next one.
    void TearDown() override { GUI::TestHelpers::Pump(); }

    // The editor's sequence up to the window's creation.
    static void Fill(CGUISkinAboutDialog& dialog)
    {
        dialog.SetProductInfo(
            CProductInfo("Tarvo Audio", "Test", "1.2", "(c) 2026 Tarvo Audio", "A wah pedal"));
        dialog.SetSkinVariable("SKIN_NAME", "No Name");
        dialog.SetSkinVariable("SKIN_AUTHOR", "Unknown");
    }
    static std::string Text(CGUISkinAboutDialog& dialog, const char* id)
    {
        auto* text = AppEngine::FindConstStringById(dialog.GetSkinWidget().GetObjects(), id, false);
        // A missing string gives "(none)", which a comparison can tell from a string that is
        // present but empty.
        return text ? text->GetValue() : "(none)";
    }
    static std::string Title(HWND window)
    {
        // Zeroed, so a failed call reads as an empty title; a longer title is cut to 63 characters
        // and the terminator.
        char16_t text[64]{};
        GetWindowTextW(window, text, 64);
        return System::ToUTF8String(text);
    }
    static Core::ICommand* CloseAction(CGUISkinAboutDialog& dialog)
    {
        return AppEngine::FindActionById(dialog.GetSkinWidget().GetObjects(), "CloseWindow", false);
    }

    CTempFolder m_folder;
};

TEST_F(AboutDialog, OpensWithTheProductsTextsAndTheSkinsSize)
{
    CGUISkinAboutDialog dialog((m_folder / "about.xml").c_str(), 1.5);
    Fill(dialog);
    ASSERT_TRUE(dialog.Create(nullptr));
    EXPECT_EQ(Title(dialog.GetNativeHandle()), "About Test");
    EXPECT_EQ(Text(dialog, "title"), "Test 1.2");
    EXPECT_EQ(Text(dialog, "legal"), "(c) 2026 Tarvo Audio");
    EXPECT_EQ(Text(dialog, "comment"), "A wah pedal");
    EXPECT_EQ(Text(dialog, "skin"), "No Name by Unknown");
    EXPECT_TRUE(dialog.GetSkinWidget().IsAlive());
    // 240 x 100 at zoom 1.5, the skin host and the window's content alike.
    EXPECT_EQ(dialog.GetSkinWidget().GetSize(), Core::C2DSize(360, 150));
    EXPECT_EQ(dialog.GetContent()->GetSize(), Core::C2DSize(360, 150));

    // Escape ends the modal run and the skin with the window.
    dialog.GetThreadInvoker()->InvokeAsync(new GUI::TestHelpers::CFunction([] {
                                               // Queued before the modal run starts, because
                                               // RunModal does not return until the window is
                                               // closed and the keys have to arrive while it is
                                               // running.
                                               Testing::InjectKey(kEscape, true);
                                               Testing::InjectKey(kEscape, false);
                                           }),
                                           true);
    dialog.RunModal(true);
    EXPECT_FALSE(dialog.IsCreated());
    EXPECT_FALSE(dialog.GetSkinWidget().IsAlive());
}

TEST_F(AboutDialog, TheCloseActionClosesTheWindowAfterItsCallerReturned)
{
    CGUISkinAboutDialog dialog((m_folder / "about.xml").c_str(), 1.0);
    Fill(dialog);
    ASSERT_TRUE(dialog.Create(nullptr));
    bool createdAfterRun = false;
    // Capturing locals by reference works because the queued function runs inside RunModal below,
    // while they are still in scope.
    dialog.GetThreadInvoker()->InvokeAsync(new GUI::TestHelpers::CFunction([&] {
                                               Core::ICommand* close = CloseAction(dialog);
                                               ASSERT_NE(close, nullptr);
                                               close->Execute(); // as a skin button's handler would
                                               // Still true right after Execute: the action only
                                               // asks for the close, so a button handler can return
                                               // before its own window and skin are destroyed.
                                               createdAfterRun = dialog.IsCreated();
                                           }),
                                           true);
    dialog.RunModal(true);
    EXPECT_TRUE(createdAfterRun);
    EXPECT_FALSE(dialog.IsCreated());

    // Opened again, the dialog has a fresh action and the window fits the skin again.
    ASSERT_TRUE(dialog.Create(nullptr));
    // 240 x 100 at zoom 1.0. The product info and variables were not set again, so the dialog
    // keeps them from one opening to the next.
    EXPECT_EQ(dialog.GetContent()->GetSize(), Core::C2DSize(240, 100));
    EXPECT_EQ(Text(dialog, "title"), "Test 1.2");
    // Looked up anew, since the action found during the first opening belonged to a skin that has
    // since been unloaded.
    ASSERT_NE(CloseAction(dialog), nullptr);
    CloseAction(dialog)->Execute();
    // No modal run this time, so pumping is what carries out the requested close.
    GUI::TestHelpers::Pump();
    EXPECT_FALSE(dialog.IsCreated());
}

TEST_F(AboutDialog, ADialogGoneBeforeItsCloseRanLeavesNothingBehind)
{
    {
        CGUISkinAboutDialog dialog((m_folder / "about.xml").c_str(), 1.0);
        Fill(dialog);
        ASSERT_TRUE(dialog.Create(nullptr));
        // The close is still pending when the block ends and destroys the dialog.
        CloseAction(dialog)->Execute();
    }
    // Gives a leftover close request its chance to run; it must not reach for the destroyed
    // dialog.
    GUI::TestHelpers::Pump();
}

TEST_F(AboutDialog, TheWindowFollowsTheSkinsSize)
{
    CGUISkinAboutDialog dialog((m_folder / "about.xml").c_str(), 1.0);
    Fill(dialog);
    ASSERT_TRUE(dialog.Create(nullptr));
    // The change starts at the root widget and has to travel through the skin host and the
    // window's content to the native window. The new size is checked after a pump.
    dialog.GetSkinWidget().GetRootLightWidget()->SetSize({300, 180});
    GUI::TestHelpers::Pump();
    EXPECT_EQ(dialog.GetContent()->GetSize(), Core::C2DSize(300, 180));
    // The client area is measured because the outer rectangle may include a frame and a title bar.
    RECT client{};
    GetClientRect(dialog.GetNativeHandle(), &client);
    EXPECT_EQ(client.right - client.left, 300);
    EXPECT_EQ(client.bottom - client.top, 180);
    dialog.DestroyNativeWindow();
}

TEST_F(AboutDialog, ASkinThatDoesNotLoadMakesNoWindowAndIsReported)
{
    // Broken in two ways: the parameter has an empty id and SKIN is never closed. The other name,
    // missing.xml, is deliberately never written.
    m_folder.MakeFile("broken.xml", "<SKIN><MODEL><PARAM id=\"\"/></MODEL>");
    for (const char* name : {"missing.xml", "broken.xml"}) {
        SCOPED_TRACE(name);
        // Declared before the dialog, so it is in place for the dialog's whole life and is
        // destroyed after it.
        CAboutBoxRecorder boxes;
        CGUISkinAboutDialog dialog((m_folder / name).c_str(), 1.0);
        Fill(dialog);
        EXPECT_FALSE(dialog.Create(nullptr));
        EXPECT_FALSE(dialog.IsCreated());
        // Exactly one box for each failed opening, even where the file has more than one problem.
        ASSERT_EQ(boxes.errors.size(), 1u);
        EXPECT_NE(boxes.errors[0].find("Fatal error: skin loading failed"), std::string::npos)
            << boxes.errors[0];
    }
}

TEST_F(AboutDialog, TheSkinHostLoadsMarkupOnlyOnceAtAZoom)
{
    AppEngine::CGUISkinWidget skin;
    skin.SetShowMessages(false);
    ASSERT_TRUE(skin.LoadSkin(kAboutSkin, 2.0, false));
    EXPECT_TRUE(skin.IsSkinLoaded(kAboutSkin, 2.0));
    // Zoom is compared exactly: a difference of one ten-millionth already counts as not loaded.
    EXPECT_FALSE(skin.IsSkinLoaded(kAboutSkin, 2.0000001));
    EXPECT_FALSE(skin.IsAlive()); // no window yet
    // The size comes from the markup and the zoom, 240 x 100 times 2, and is known before any
    // window exists.
    EXPECT_EQ(skin.GetSize(), Core::C2DSize(480, 200));
    // Without variables the skin reads them as they stand; an unload empties the model.
    EXPECT_NE(AppEngine::FindConstStringById(skin.GetObjects(), "title", false), nullptr);
    skin.UnloadSkin();
    EXPECT_FALSE(skin.IsSkinLoaded(kAboutSkin, 2.0));
    EXPECT_EQ(AppEngine::FindConstStringById(skin.GetObjects(), "title", false), nullptr);
}

} // namespace
