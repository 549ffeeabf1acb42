/*
 * Drives skins through the window layer with simulated input: queued key presses, a scripted menu
 * choice, a close message and a drag from a second display connection. The tests that show a skin
 * load it, create a host window, place the skin in it with CreateIn, show it and pump messages
 * before checking anything. Teardown runs the other way: the skin's native window goes first, then
 * the host's content is cleared, then the host is destroyed. The clipboard, the message box sink
 * and the input queue are shared by the whole process, so a test that changes the sink puts it
 * back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "appengine/model/model_action.h"
#include "appengine/model/model_lookup.h"
#include "appengine/skin/load_report.h"
#include "appengine/ui/skin_host_parts.h"
#include "gui/desktop_clipboard.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/support/model_lookups.h"
#include "win32/clipboard.h"
#include "win32/drag_drop.h"
#include "win32/menu.h"
#include "win32/window.h"
#include "win32/window_driver.h"

#include "tests/win32/xdnd_foreign_source.h" // X11 last: its macros break the headers above

// Runs on the off-screen backend with the other tests, and on X11 under Xvfb (appui_x11_smoke):
// the real report box and a skin in a real top-level window.
using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

// X11 keysyms, the second being the left Control key. A plain letter's keysym is its character
// code, so 'c' needs no constant.
constexpr uint32_t kReturn = 0xFF0D, kControl = 0xFFE3;

// Injects the press and the release together, so no key stays down for what follows. Control is
// injected by hand around the 'c' instead, because it has to be held while that key arrives.
void Press(uint32_t symbol)
{
    Win32::Testing::InjectKey(symbol, true);
    Win32::Testing::InjectKey(symbol, false);
}

TEST(SkinSmoke, WithADesktopTheSkinsClipboardIsTheDesktops)
{
    CGUISkinWidget skin;
    // The cast gives null for a clipboard of another type, so comparing the two answers lets the
    // test hold with a desktop clipboard and without one.
    const bool desktop = dynamic_cast<GUI::CDesktopClipboard*>(&System::GetSystemClipboard()) != nullptr;
    EXPECT_EQ(desktop, Win32::HasDesktopClipboard());
}

TEST(SkinSmoke, AFailedLoadShowsTheReportBoxWhichReturnCloses)
{
    CWindowMessageBoxSink boxes;
    // The sink is a local object known to the library by its address. It is reset before the
    // test's first ASSERT, which could return early and leave that address dangling.
    SetMessageBoxSink(&boxes);
    // Typed before the box opens: the modal box copies its text (Control+C), then Return answers
    // it and the load returns.
    Win32::Testing::InjectKey(kControl, true);
    Press('c');
    Win32::Testing::InjectKey(kControl, false);
    Press(kReturn);
    CGUISkinWidget skin;
    EXPECT_FALSE(skin.LoadSkin("<SKIN><MODEL><PARAM id=\"\"/></MODEL></SKIN>", 1.0, false));
    SetMessageBoxSink(nullptr);
    EXPECT_FALSE(skin.IsAlive());

    ASSERT_TRUE(Win32::OpenClipboard(nullptr));
    Win32::HANDLE block = Win32::GetClipboardData(Win32::CF_UNICODETEXT);
    ASSERT_NE(block, nullptr);
    // The text is copied into a string while the block is locked: the memory belongs to the
    // clipboard, and the pointer must not be used after the unlock.
    const std::u16string copy = static_cast<const char16_t*>(Win32::GlobalLock(block));
    Win32::GlobalUnlock(block);
    Win32::CloseClipboard();
    EXPECT_NE(copy.find(u"OUIML Loading Error"), std::u16string::npos);
    EXPECT_NE(copy.find(u"There were errors while loading the skin"), std::u16string::npos);
    EXPECT_NE(copy.find(u"error: "), std::u16string::npos);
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
        // The host window is new in each round while the skin outlives both, so the second round
        // opens a skin that has already been through a close.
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
        // Closing drops the window but keeps the loaded content. The next round depends on this,
        // as it calls CreateIn without loading again.
        EXPECT_TRUE(skin.IsSkinLoaded("<SKIN width=\"120\" height=\"80\" background_color=\"#204060\" "
                                      "light_mode=\"false\"><BOX/><BOX/></SKIN>",
                                      1.0));
    }
}

// The top-level windows of a skin's WINDOW and OUIML_WINDOW elements, owned by the skin's window:
// they open with it, a close request hides one, and they go with the skin's window.
TEST(SkinSmoke, ASkinsWindowElementsAreRealTopLevelWindows)
{
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    std::vector<GUI::IWindow*> windows;
    // Registered before the load, which is when elements are built. The probe notes the window it
    // is built into, in document order: index 0 is the WINDOW, index 1 the OUIML_WINDOW.
    skin.GetFactory().GetHandler().SetElementBuilder(
        "PROBE", [&windows](CSkinUIElementsHandler& h, const IConstNamedAttributes&) {
            windows.push_back(h.GetParentWindow());
            return true;
        });
    ASSERT_TRUE(skin.LoadSkin(
        "<SKIN width=\"120\" height=\"80\"><MODEL><EXPOSED_OBJECTS object_ids=\"w.visible\"/></MODEL>"
        "<WINDOW id=\"w\" title=\"Extra\" width=\"60\" height=\"40\" background_color=\"#336699\">"
        "<PROBE/></WINDOW><OUIML_WINDOW id=\"n\" title=\"Nested\" width=\"50\" height=\"30\" "
        "innerOUIML=\"&lt;SKIN/&gt;\"><PROBE/></OUIML_WINDOW></SKIN>",
        1.0, false));
    ASSERT_EQ(windows.size(), 2u);
    GUI::CGenericWindow window;
    window.flags = GUI::CGenericWindow::kEnableClose | GUI::CGenericWindow::kEnableTitlebar;
    window.SetSize({120, 80});
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    window.SetVisible(true);
    GUI::TestHelpers::Pump();

    std::vector<Win32::HWND> extra;
    for (GUI::IWindow* made : windows) {
        Win32::HWND handle = made ? made->GetNativeHandle() : nullptr;
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(Win32::IsWindowVisible(handle));
        // An owner together with no WS_CHILD style is what tells an owned top-level window from a
        // child window.
        EXPECT_EQ(Win32::GetWindow(handle, Win32::GW_OWNER), window.GetNativeHandle());
        EXPECT_EQ(Win32::GetWindowLongPtrW(handle, Win32::GWL_STYLE) & Win32::WS_CHILD, 0);
        // The handles are kept because the checks after the skin's window is destroyed need them.
        extra.push_back(handle);
    }
    EXPECT_STREQ(windows[1]->GetTitle(), "Nested");
    // The close request is answered with 1 and hides the window without destroying it; the exposed
    // "w.visible" parameter must follow to 0.
    EXPECT_EQ(Win32::SendMessageW(extra[0], Win32::WM_CLOSE, 0, 0), 1);
    GUI::TestHelpers::Pump();
    EXPECT_TRUE(Win32::IsWindow(extra[0]));
    EXPECT_FALSE(Win32::IsWindowVisible(extra[0]));
    EXPECT_EQ(FindParamById(skin.GetObjects(), "w.visible", false)->GetValue(), 0.0);

    skin.DestroyNativeWindow();
    GUI::TestHelpers::Pump();
    EXPECT_FALSE(Win32::IsWindow(extra[0]));
    EXPECT_FALSE(Win32::IsWindow(extra[1]));
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

TEST(SkinSmoke, APopupMenuOfTheSkinShowsOverItsWindowAndRunsTheChosenAction)
{
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    int runs = 0;
    auto* action =
        new DataModel::Objects::CAction(new GUI::TestHelpers::CFunction([&runs] { ++runs; }), true);
    // The menu item gives an action_id and no name, so its label comes from here: the menu is
    // expected to list "Run".
    action->GetEditableInfo().SetName("Run");
    // Added before the load so that the markup's action_id="run" has an action to refer to.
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
    // Set before the popup is executed, which shows the menu and takes the choice. Positions count
    // from 0 and include the separator: "Files >" is 0, "-" is 1 and "Run" is 2, so the action
    // runs once.
    Win32::Testing::ScriptMenuChoice({2});
    FindActionById(skin.GetObjects(), "m.Popup", false)->Execute();
    EXPECT_EQ(Win32::Testing::GetLastMenuShown(), (std::vector<std::string>{"Files >", "-", "Run"}));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(skin.GetSkinUI().IsCaptured());
    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

TEST(SkinSmoke, AFileDroppedByAnotherProgramReachesTheSkinsStrings)
{
    if (std::string(Win32::GetBackendName()) != "x11")
        GTEST_SKIP() << "XDND needs the X11 backend (appui_x11_smoke)";
    // OLE drag and drop needs this on the window's thread. It comes after the skip, which would
    // otherwise return without the matching OleUninitialize.
    Win32::OleInitialize(nullptr);
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    TestSupport::AddTestElements(skin);
    ASSERT_TRUE(
        skin.LoadSkin("<SKIN width=\"120\" height=\"80\"><MODEL><STRING id=\"path\"/><STRING id=\"name\"/>"
                      "<EXPOSED_OBJECTS object_ids=\"path;name\"/></MODEL><BOX width=\"120\" height=\"80\" "
                      "mouse_sensitive=\"true\" drop_target_ids=\"path\" drop_applicative_types=\"system::filepath\" "
                      "dropped_file_name_string_ids=\"name\"/></SKIN>",
                      1.0, false));
    GUI::CGenericWindow window;
    window.flags = GUI::CGenericWindow::kBorderless;
    window.SetSize({120, 80});
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    window.SetVisible(true);
    GUI::TestHelpers::Pump();
    // X11 does not order requests between connections, so the window must have reached the server
    // before the other connection addresses it.
    Win32::Testing::SyncDisplay();

    // Another program, on its own connection and thread, offering two files.
    Win32::TestHelpers::CForeignSource source(
        "", "file:///tmp/%C3%A9t%C3%A9%20take.wav\r\nfile:///tmp/b.wav\r\n");
    const ::Window native = Win32::GetNativeWindowId(window.GetNativeHandle());
    // The drag has its own thread because an XDND source waits for the target's answers, which
    // this thread gives while it dispatches. The point 60, 40 is the middle of the 120 x 80 box.
    std::thread dropping([&] {
        source.Drag(native, 60, 40, true);
        source.done = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!source.done && std::chrono::steady_clock::now() < limit) {
        Win32::DispatchPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The thread uses the source and the window id by reference, so it must end before they go out
    // of scope.
    dropping.join();
    // The first file only, percent-decoded, its name without the extension.
    EXPECT_STREQ(FindConstStringById(skin.GetObjects(), "path", false)->GetValue(),
                 "/tmp/\xC3\xA9t\xC3\xA9 take.wav");
    EXPECT_STREQ(FindConstStringById(skin.GetObjects(), "name", false)->GetValue(), "\xC3\xA9t\xC3\xA9 take");
    EXPECT_FALSE(skin.GetSkinUI().IsCaptured());
    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
    Win32::OleUninitialize();
}

} // namespace
