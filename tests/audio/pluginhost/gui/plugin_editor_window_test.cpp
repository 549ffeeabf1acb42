/*
 * Drives the plug-in editor window with a fake editor and a fake owner, and checks its title,
 * client size, idle calls, closing and key forwarding. A new size travels from the editor's
 * Resize() through its size event to the window: at once on the window's own thread, and with the
 * next Pump() when it comes from another. The fixture runs the window driver on a manual clock, so
 * a test decides when an idle period has passed.
 */
#include "audio/pluginhost/gui/plugin_editor_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/event_provider.h"
#include "datamodel/object_info.h"
#include "win32/window.h"
#include "win32/window_driver.h"

namespace {

using namespace Orlo;
using namespace Orlo::Audio;
using PluginHost::CPluginEditorWindow;

// Dispatches what is waiting and returns once the queue is empty. PeekMessageW does not block, so
// it is harmless to call with nothing pending.
void Pump()
{
    Win32::MSG message;
    while (Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE)) {
        Win32::TranslateMessage(&message);
        Win32::DispatchMessageW(&message);
    }
}

// An editor that records what the window asks of it; its size event is thread-safe as a
// plug-in's must be.
class CFakeEditor final : public Plugin::IPluginEditor
{
public:
    Core::C2DSize GetSize() const override { return size; }
    Core::IEventProvider* GetSizeChangedEvent() override { return &sizeChanged; }
    bool Open(void* parent) override
    {
        ++opens;
        // The title is read inside Open() because it changes once the editor is open. Tests that
        // leave the window pointer null get an empty string.
        titleWhileOpening = window ? window->GetTitle() : "";
        this->parent = parent;
        return openResult;
    }
    void Close() override { ++closes; }
    bool SetScaleFactor(double) override { return false; }
    void Idle() override { ++idles; }

    void Resize(int width, int height)
    {
        // The size is stored before the event goes out, since a listener answers it by reading
        // GetSize().
        size = Core::C2DSize(width, height);
        sizeChanged.Notify();
    }

    Core::C2DSize size{400, 300};
    System::CMTEventProvider sizeChanged;
    CPluginEditorWindow* window = nullptr;
    std::string titleWhileOpening;
    void* parent = nullptr;
    bool openResult = true;
    int opens = 0;
    int closes = 0;
    int idles = 0;
};

// Measures the area inside the frame, which is what has to match the editor's size.
Core::C2DSize ClientSize(CPluginEditorWindow& window)
{
    Win32::RECT rect{};
    Win32::GetClientRect(window.GetNativeHandle(), &rect);
    return Core::C2DSize(rect.right - rect.left, rect.bottom - rect.top);
}

// An owner that records the native key messages it is sent, and may send each back once.
class COwner final : public GUI::ISystemObject
{
public:
    // Both events are the same provider, and nothing here notifies it, so the window sees an owner
    // that stays created.
    Core::IEventProvider& GetCreatedEvent() override { return m_event; }
    Core::IEventProvider& GetDestroyedEvent() override { return m_event; }
    bool IsCreated() const override { return true; }
    Core::C2DSize GetSystemSize() const override { return {}; }
    Core::C2DRectangle GetSystemBounds() const override { return {}; }
    System::ITimerProvider* GetTimerProvider() override { return nullptr; }
    System::IThreadInvoker* GetThreadInvoker() override { return nullptr; }
    double GetScaleFactor() const override { return 1.0; }
    void DestroyNativeWindow() override {}
    void SendNativeEvent(GUI::INativeEvent& event) override
    {
        // Noted before the key is sent back: SendMessageW runs the window procedure before it
        // returns, so this method can be entered again from the call below.
        messages.push_back(event.GetMessage());
        if (sendBack)
            Win32::SendMessageW(event.GetWindowHandle(), event.GetMessage(), event.GetWParam(),
                                event.GetLParam());
    }

    std::vector<uint32_t> messages;
    bool sendBack = false;

private:
    Core::CEventProvider m_event;
};

class PluginEditorWindow : public ::testing::Test
{
protected:
    void SetUp() override { Win32::Testing::UseManualClock(true); }
    void TearDown() override
    {
        // Messages left by the test are dispatched while the manual clock is still in force.
        Pump();
        Win32::Testing::UseManualClock(false);
    }
};

TEST_F(PluginEditorWindow, OpensTheEditorFollowsItsSizeAndIdlesIt)
{
    // The editor is declared before the window, so it is destroyed after it and the window's
    // pointer stays valid to the end.
    CFakeEditor editor;
    CPluginEditorWindow window;
    editor.window = &window;
    window.SetTitlePrefix("Slot 1 - ");
    DataModel::CObjectInfo name("Reverb");
    ASSERT_TRUE(window.SetEditor(&editor, &name, nullptr, false));
    EXPECT_EQ(editor.opens, 1);
    EXPECT_EQ(editor.titleWhileOpening, "Loading...");
    EXPECT_STREQ(window.GetTitle(), "Slot 1 - Reverb");
    EXPECT_EQ(ClientSize(window), Core::C2DSize(400, 300));

    editor.Resize(500, 200);
    // No Pump() in between: on the window's own thread the resize is complete when Notify()
    // returns.
    EXPECT_EQ(ClientSize(window), Core::C2DSize(500, 200));
    // From another thread the resize waits for the window's thread.
    std::thread([&] { editor.Resize(320, 240); }).join();
    // The join guarantees that the new size is stored, but the window takes it over only when its
    // messages run.
    Pump();
    EXPECT_EQ(ClientSize(window), Core::C2DSize(320, 240));

    // Another scale: the client area stays the editor's size.
    Win32::Testing::SetScale(1.5);
    Pump();
    EXPECT_EQ(ClientSize(window), Core::C2DSize(320, 240));
    // Going back to the first scale must give the same size again, with no drift from rounding on
    // the way.
    Win32::Testing::SetScale(1.0);
    Pump();
    EXPECT_EQ(ClientSize(window), Core::C2DSize(320, 240));

    const int before = editor.idles;
    // One full period makes an idle call due. The check asks for a rise, not for an exact number
    // of calls.
    Win32::Testing::AdvanceClock(CPluginEditorWindow::kIdlePeriodMs);
    Pump();
    EXPECT_GT(editor.idles, before);

    // The close box closes the editor once.
    Win32::SendMessageW(window.GetNativeHandle(), Win32::WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(window.IsCreated());
    EXPECT_EQ(editor.closes, 1);
}

TEST_F(PluginEditorWindow, ASecondEditorClosesTheFirstAndFailuresLeaveNoWindow)
{
    CFakeEditor first, second;
    CPluginEditorWindow window;
    // A null object info gives the plain title "Plug-In".
    ASSERT_TRUE(window.SetEditor(&first, nullptr, nullptr, false));
    EXPECT_STREQ(window.GetTitle(), "Plug-In");
    window.AttachEditor(&second, nullptr, nullptr, false);
    EXPECT_EQ(first.closes, 1);
    EXPECT_EQ(second.opens, 1);
    EXPECT_TRUE(window.IsCreated());

    CFakeEditor refusing;
    refusing.openResult = false;
    // The open editor is closed even though its replacement refuses to open, so a failed change
    // leaves neither editor nor window behind.
    EXPECT_FALSE(window.SetEditor(&refusing, nullptr, nullptr, false));
    EXPECT_FALSE(window.IsCreated());
    EXPECT_EQ(second.closes, 1);
    EXPECT_FALSE(window.SetEditor(nullptr, nullptr, nullptr, false));
    EXPECT_FALSE(window.IsCreated());
}

TEST_F(PluginEditorWindow, KeysGoOnToTheOwnerOnce)
{
    CFakeEditor editor;
    COwner owner;
    CPluginEditorWindow window(&owner);
    ASSERT_TRUE(window.SetEditor(&editor, nullptr, nullptr, false));
    // Counts a single message, so other native messages the owner may receive do not disturb the
    // result.
    auto count = [&](uint32_t message) {
        return std::count(owner.messages.begin(), owner.messages.end(), message);
    };
    Win32::SendMessageW(window.GetNativeHandle(), Win32::WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(count(Win32::WM_KEYDOWN), 1);
    // An owner that sends the key back gets it once more at most.
    owner.sendBack = true;
    owner.messages.clear();
    // The first delivery makes one entry. The owner sends the key back, which makes the second,
    // and when it sends that one back too the window must stop, or the two would call each other
    // without end.
    Win32::SendMessageW(window.GetNativeHandle(), Win32::WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(count(Win32::WM_KEYDOWN), 2);
}

} // namespace
