// The test gain bundle's X11 view in the hosted editor window, on the X11 backend (run under
// Xvfb; elsewhere a skip): the view's display descriptor and timer run on the window thread in
// our loop, in a menu's loop and in a message box's, and nothing of them is left after removed.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "audio/pluginhost/gui/plugin_editor_window.h"
#include "audio/pluginhost/vst3/plugin_adapter.h"
#include "tests/audio/pluginhost/vst3/vst3_test_support.h"
#include "tests/formats/vst3/gain_plugin/gain_view.h"
#include "win32/menu.h"
#include "win32/message_box.h"
#include "win32/window.h"
#include "win32/window_driver.h"

// fontconfig keeps its configuration for the life of the process (menus measure their texts).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

namespace VT = Orlo::Test;
using namespace Orlo;
using namespace Orlo::Audio::VST3Host;
using Clock = std::chrono::steady_clock;

// Runs the calling thread's window loop until the condition holds or ten seconds pass.
bool RunLoopUntil(const std::function<bool()>& done)
{
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > giveUp)
            return false;
        Win32::MSG message;
        if (Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE)) {
            Win32::TranslateMessage(&message);
            Win32::DispatchMessageW(&message);
        } else {
            Win32::WaitMessage();
        }
    }
    return true;
}

Core::C2DSize ClientSize(Win32::HWND window)
{
    Win32::RECT rect{};
    Win32::GetClientRect(window, &rect);
    return Core::C2DSize(rect.right - rect.left, rect.bottom - rect.top);
}

TEST(VST3EditorOnX11, TheViewsDescriptorAndTimerRunInOurLoopAndMenusAndEndAtRemoved)
{
    if (std::string(Win32::GetBackendName()) != "x11")
        GTEST_SKIP() << "needs an X server (run under Xvfb)";
    std::string error;
    std::unique_ptr<CVST3PluginAdapter> adapter(
        CVST3PluginAdapter::Create(VT::kTestGainBundle, VT::kGainClass, error));
    ASSERT_TRUE(adapter) << error;
    Audio::Plugin::IPluginEditor* editor = adapter->GetEditor();
    ASSERT_NE(editor, nullptr);
    // A view made only to read what the module's views saw.
    auto probe = VST3::TPtr<VST3::IPlugView>::Adopt(adapter->GetController()->createView("editor"));
    auto stats = VST3::TPtr<IGainViewStats>::Query(probe.Get());
    ASSERT_TRUE(stats);
    auto stat = [&](GainViewStat which) { return stats->getStat(which); };
    const size_t watchesBefore = Win32::GetWatchCount();

    Audio::PluginHost::CPluginEditorWindow window;
    ASSERT_TRUE(window.SetEditor(editor, nullptr, nullptr, false));
    EXPECT_EQ(stat(kGainViewAttached), 1);
    EXPECT_EQ(stat(kGainViewRegistrations), 2);
    EXPECT_EQ(Win32::GetWatchCount(), watchesBefore + 2);
    // The size asked for inside attached is the editor's and the window's.
    EXPECT_EQ(editor->GetSize(), Core::C2DSize(320, 240));
    EXPECT_EQ(ClientSize(window.GetNativeHandle()), Core::C2DSize(320, 240));

    // Our loop: each tick makes an event on the view's own connection, read by its handler.
    EXPECT_TRUE(
        RunLoopUntil([&] { return stat(kGainViewTimerCalls) >= 2 && stat(kGainViewEventsRead) >= 2; }));
    EXPECT_GE(stat(kGainViewDescriptorCalls), 1);

    // A menu's loop serves them too; a watch of ours ends the menu once both have run in it.
    Win32::HMENU menu = Win32::CreatePopupMenu();
    Win32::MENUITEMINFOA item;
    item.fMask = Win32::MIIM_FTYPE | Win32::MIIM_STRING | Win32::MIIM_ID;
    item.fType = Win32::MFT_STRING;
    item.wID = 1;
    item.dwTypeData = const_cast<char*>("Item");
    Win32::InsertMenuItemA(menu, 0, Win32::TRUE, &item);
    const int timerCalls = stat(kGainViewTimerCalls);
    const int descriptorCalls = stat(kGainViewDescriptorCalls);
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    bool servedInMenu = false;
    const Win32::WatchId ender = Win32::WatchTimer(10, [&] {
        servedInMenu =
            stat(kGainViewTimerCalls) >= timerCalls + 2 && stat(kGainViewDescriptorCalls) > descriptorCalls;
        if (servedInMenu || Clock::now() > giveUp)
            Win32::EndMenu();
    });
    Win32::TrackPopupMenu(menu, Win32::TPM_RETURNCMD, 40, 40, 0, window.GetNativeHandle(), nullptr);
    Win32::Unwatch(ender);
    Win32::DestroyMenu(menu);
    EXPECT_TRUE(servedInMenu);

    // A message box's loop too; Escape ends it once both have run in it.
    const int boxTimerCalls = stat(kGainViewTimerCalls);
    const int boxDescriptorCalls = stat(kGainViewDescriptorCalls);
    const auto boxGiveUp = Clock::now() + std::chrono::seconds(10);
    bool servedInBox = false;
    const Win32::WatchId closer = Win32::WatchTimer(10, [&] {
        servedInBox = stat(kGainViewTimerCalls) >= boxTimerCalls + 2 &&
                      stat(kGainViewDescriptorCalls) > boxDescriptorCalls;
        if (servedInBox || Clock::now() > boxGiveUp) {
            Win32::Testing::InjectKey(0xFF1B, true); // Escape
            Win32::Testing::InjectKey(0xFF1B, false);
        }
    });
    Win32::MessageBoxW(window.GetNativeHandle(), u"Served?", u"Gain", Win32::MB_OK);
    Win32::Unwatch(closer);
    EXPECT_TRUE(servedInBox);
    EXPECT_EQ(stat(kGainViewForeignThread), 0);

    // Removed: the view unregisters and nothing of it is watched any more.
    window.AttachEditor(nullptr, nullptr, nullptr, false);
    EXPECT_EQ(stat(kGainViewRemoved), 1);
    EXPECT_EQ(stat(kGainViewRegistrations), 0);
    EXPECT_EQ(Win32::GetWatchCount(), watchesBefore);
    const int ticksAtRemoval = stat(kGainViewTimerCalls);
    const auto later = Clock::now() + std::chrono::milliseconds(100);
    const Win32::WatchId heartbeat = Win32::WatchTimer(10, [] {}); // wakes the loop meanwhile
    RunLoopUntil([&] { return Clock::now() > later; });
    Win32::Unwatch(heartbeat);
    EXPECT_EQ(stat(kGainViewTimerCalls), ticksAtRemoval);
    window.DestroyNativeWindow();
    probe.Reset();
    stats.Reset();
    adapter.reset();
    EXPECT_EQ(Win32::GetWatchCount(), watchesBefore - 1); // the main thread's queue of the plug-in
}

} // namespace
