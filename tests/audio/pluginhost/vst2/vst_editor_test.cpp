/*
 * Drives the editor adapter of a test effect twice: directly, with a plain int as the parent, and
 * inside a hosted editor window under X11. The effect resizes itself on a thread of its own in
 * both cases, so the tests poll up to 200 times with 5 ms between tries, about a second, before
 * they check the size. The windowed test also pumps messages between tries, because the window
 * follows the new size on its own thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "audio/pluginhost/gui/plugin_editor_window.h"
#include "tests/audio/pluginhost/vst2/vst_test_support.h"
#include "win32/window.h"
#include "win32/window_driver.h"

namespace Orlo::Audio::VSTHost {
namespace {

using Test::OpenTestVST;

// Atomic because the effect's thread raises the event while the test thread reads the count.
struct CCounter final : Core::ICommand
{
    void Execute() override { ++count; }
    std::atomic<int> count{0};
};

// Handles what is already queued and returns without waiting, since PeekMessageW answers false on
// an empty queue.
void Pump()
{
    Win32::MSG message;
    while (Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE)) {
        Win32::TranslateMessage(&message);
        Win32::DispatchMessageW(&message);
    }
}

Core::C2DSize ClientSize(Win32::HWND window)
{
    Win32::RECT rect{};
    Win32::GetClientRect(window, &rect);
    return Core::C2DSize(rect.right - rect.left, rect.bottom - rect.top);
}

TEST(VSTEditorAdapter, TracksTheEffectsSize)
{
    auto adapter = OpenTestVST("editor");
    CVSTEditorAdapter* editor = adapter->GetEditorAdapter();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(OpenTestVST("gain")->GetEditor(), nullptr);
    CCounter changes;
    editor->GetSizeChangedEvent()->AddListener(&changes);
    EXPECT_FALSE(editor->SetScaleFactor(2.0));
    EXPECT_TRUE(editor->IsPollingRect());
    int parent = 0;
    EXPECT_TRUE(editor->Open(&parent));
    // The test effect asks "sizeWindow" and resizes itself on another thread while opening.
    EXPECT_FALSE(editor->IsPollingRect());
    // The effect's thread stores the size before it notifies: wait for both.
    for (int i = 0; i < 200 && !(editor->GetSize() == Core::C2DSize(500, 200) && changes.count >= 2); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(editor->GetSize(), Core::C2DSize(500, 200));
    const int opened = changes.count;
    EXPECT_GE(opened, 2);
    // Each side is clamped on its own: 100000 comes down to kMaxSide and -5 comes up to 0.
    editor->OnPluginSizeWindow(100000, -5);
    EXPECT_EQ(editor->GetSize(), Core::C2DSize(CVSTEditorAdapter::kMaxSide, 0));
    editor->Close();
    EXPECT_EQ(editor->GetSize(), Core::C2DSize(0, 0));
    // Taken after the first Close, so that the second one shows it notifies nobody.
    const int closed = changes.count;
    editor->Close();
    EXPECT_EQ(changes.count, closed);
    // The counter is destroyed before the adapter, so it has to leave the event first.
    editor->GetSizeChangedEvent()->Disconnect(&changes);
}

// Under X11 (run under Xvfb): the effect's editor in the hosted editor window.
TEST(VSTEditorX11, ShowsTheTestEditorInItsWindow)
{
    if (std::strcmp(Win32::GetBackendName(), "x11") != 0)
        GTEST_SKIP() << "needs the X11 backend";
    auto adapter = OpenTestVST("editor");
    CVSTEditorAdapter* editor = adapter->GetEditorAdapter();
    PluginHost::CPluginEditorWindow window;
    ASSERT_TRUE(window.SetEditor(editor, adapter->GetProductInfo(), nullptr, false));
    EXPECT_STREQ(window.GetTitle(), "Test Gain");
    // The effect resized itself from another thread: the window follows on its own thread.
    for (int i = 0; i < 200 && !(ClientSize(window.GetNativeHandle()) == Core::C2DSize(500, 200)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Pump();
    }
    EXPECT_EQ(ClientSize(window.GetNativeHandle()), Core::C2DSize(500, 200));
    EXPECT_TRUE(editor->IsOpen());
    // SendMessageW runs the window's handler before it returns; the pump afterwards handles
    // messages the closing left in the queue.
    Win32::SendMessageW(window.GetNativeHandle(), Win32::WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(window.IsCreated());
    EXPECT_FALSE(editor->IsOpen());
}

} // namespace
} // namespace Orlo::Audio::VSTHost
