/*
 * Drives the audio I/O window with injected mouse and keyboard input and checks its lists, its
 * rows, its pictures and the channel map it edits. The fixture makes an owner window for each
 * test. Show opens the window modally over that owner and runs the test's steps from inside the
 * modal loop, so the steps have to end by closing the window. Edits reach the test's
 * CProcessorIOMap at once, which is why the map is checked both during the loop and after it.
 */
#include "audio/pluginhost/gui/audio_io_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "audio/dsp/io_configuration.h"
#include "gui/controls/bound_controls.h"
#include "gui/widget_adapter.h"
#include "tests/audio/pluginhost/test_plugin.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"

// fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this hook up by its C name, so it has to stay outside the anonymous
    // namespace. Each line of the string is one suppression.
    return "leak:libfontconfig.so\n";
}

namespace {

using namespace Orlo;
using namespace Orlo::Win32;
using Audio::DSP::CProcessorIOMap;
using Audio::PluginHost::CAudioPluginIOWindow;
namespace TestHelpers = Orlo::GUI::TestHelpers;

// Pick computes its click position from this, so a different item height in the control would make
// it choose the wrong item.
constexpr int kItemHeight = 18; // of an open drop-down list

// A processor of maxIn inputs and maxOut outputs running with current of each.
class CChannelsProcessor final : public Test::CTestProcessorBase
{
public:
    CChannelsProcessor(int maxIn, int maxOut, int currentIn, int currentOut)
        : CTestProcessorBase(0), m_info(maxIn, maxOut), m_current(currentIn, currentOut)
    {
    }
    const Audio::DSP::IProcessInfo* GetProcessInfo() const override { return &m_info; }
    const Audio::DSP::IIOConfiguration* GetIOConfiguration() const override { return &m_current; }
    int GetTailSize() const override { return 0; }
    int GetLatency() const override { return 0; }
    void Init(double, const Audio::Plugin::AudioProcessorSetup&) override {}
    void Process(const Audio::Plugin::AudioProcessContext&) override {}

private:
    // The getters return the addresses of these two members, so the pointers they give are good
    // only while the processor lives.
    Audio::DSP::CProcessInfo m_info;
    Audio::DSP::CProcessInfo m_current;
};

class AudioPluginIOWindow : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEXA top{};
        top.cbSize = sizeof top;
        top.lpfnWndProc = DefWindowProcW;
        top.lpszClassName = "IOWindowTestOwner";
        RegisterClassExA(&top);
        // The suite runs on a clock that the tests move themselves, which lets Show decide when
        // its closing timer is due. TearDownTestSuite switches it back for other suites.
        Testing::UseManualClock(true);
    }
    static void TearDownTestSuite() { Testing::UseManualClock(false); }
    void SetUp() override
    {
        m_owner = CreateWindowExA(0, "IOWindowTestOwner", "owner", WS_POPUP | WS_VISIBLE, 40, 30, 900, 700,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_owner, nullptr);
        m_ownerWidget = GUI::GetWidgetForWindow(m_owner);
        ASSERT_NE(m_ownerWidget, nullptr);
    }
    void TearDown() override
    {
        if (IsWindow(m_owner))
            DestroyWindow(m_owner);
        // Handles messages left over from the destroyed window, so that they do not reach the next
        // test.
        TestHelpers::Pump();
    }

    GUI::IWidget& Owner() { return *static_cast<GUI::IWidget*>(m_ownerWidget); }

    // Shows the window over the owner and hands it to act once its modal loop runs; a window
    // the input left open is closed from outside once the input has been handled.
    bool Show(CAudioPluginIOWindow& window, std::function<void()> act)
    {
        window.SetTitle("Big Verb Audio I/O");
        // Set only when the timer had to destroy the window, so that the test fails even if
        // ShowModal happens to return the expected answer.
        bool ended = false;
        TestHelpers::CFunction stop([&] {
            ended = true;
            window.DestroyNativeWindow();
        });
        // Queued before ShowModal is entered, so that the modal loop runs it. The references to
        // window and stop stay valid because this frame waits in ShowModal meanwhile.
        Owner().GetThreadInvoker()->InvokeAsync(new TestHelpers::CFunction([&window, &stop, act] {
                                                    window.GetTimerProvider()->AddTimer(5000, &stop);
                                                    act();
                                                    // The jump of 6000 goes past the timer's 5000, so a
                                                    // window that act left open is destroyed here
                                                    // instead of keeping the test in its modal loop for
                                                    // good.
                                                    Testing::AdvanceClock(6000);
                                                }),
                                                true);
        const bool result = window.ShowModal(&Owner());
        // The timer record refers to stop, which lives on this stack frame, so it has to be
        // removed before the return. A test may also show the same window again.
        window.GetWindowTimers().RemoveTimerRecord(&stop, false);
        EXPECT_FALSE(ended) << "the input did not close the window";
        // The owner is disabled while a modal window runs over it and must accept input again by
        // now.
        EXPECT_TRUE(IsWindowEnabled(m_owner));
        return result;
    }

    static RECT ScreenRect(GUI::IWidget& widget)
    {
        RECT r{};
        GetWindowRect(widget.GetNativeHandle(), &r);
        return r;
    }
    static void ClickAt(int x, int y)
    {
        // The button events carry no position, so the pointer has to be moved first.
        Testing::InjectPointerMove(x, y);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
    }
    static void ClickOn(GUI::IWidget& widget)
    {
        const RECT r = ScreenRect(widget);
        ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    static void ClickAndPump(GUI::IWidget& widget)
    {
        ClickOn(widget);
        TestHelpers::Pump();
    }
    // Opens a drop-down list with the mouse and picks its item.
    static void Pick(GUI::IWidget& list, int item)
    {
        // The open list hangs from the bottom edge of the field. Items count from zero and are hit
        // in the middle of their row: item 3 lies 3 * 18 + 9 = 63 pixels below that edge.
        const RECT field = ScreenRect(list);
        ClickOn(list);
        ClickAt(field.left + 10, field.bottom + item * kItemHeight + kItemHeight / 2);
        TestHelpers::Pump();
    }
    static std::string GoldenPath(const char* name)
    {
        // Without ORLO_TEST_DATA the pictures are looked up from the working directory.
        const char* root = std::getenv("ORLO_TEST_DATA");
        return std::string(root ? root : ".") + "/audio/pluginhost/gui/" + name;
    }
    static void ExpectGolden(CAudioPluginIOWindow& window, const char* name)
    {
        TestHelpers::Pump();
        const std::string golden = GoldenPath(name);
        // With ORLO_WRITE_GOLDEN set the picture is written first, so the comparison below then
        // reads the new file.
        if (std::getenv("ORLO_WRITE_GOLDEN"))
            Testing::WriteScreenshot(window.GetNativeHandle(), golden);
        // Text rendering varies by a step or two between font library builds.
        EXPECT_EQ(Testing::FindRowDifferingFromGolden(window.GetNativeHandle(), golden, 2), -1) << name;
    }

    HWND m_owner = nullptr;
    GUI::CWidgetBase* m_ownerWidget = nullptr;
};

TEST_F(AudioPluginIOWindow, AutomaticShowsTheCurrentCountAndDisablesTheRows)
{
    CChannelsProcessor processor(2, 2, 2, 2);
    CProcessorIOMap map;
    // The last two arguments are the host's input and output counts; the plugin's own counts come
    // from the processor.
    CAudioPluginIOWindow window(&map, &processor, 2, 2);
    EXPECT_TRUE(Show(window, [&] {
        auto* inputs = window.GetInputsCountList();
        auto* outputs = window.GetOutputsCountList();
        ASSERT_NE(inputs, nullptr);
        ASSERT_NE(outputs, nullptr);
        // Automatic (2), 0 Inputs, 1 Input, 2 Inputs; the automatic item chosen.
        EXPECT_EQ(inputs->GetCount(), 4);
        // Item 0 is the automatic choice and item n + 1 the fixed count n. The Pick calls on the
        // count lists follow this: item 3 means two channels and item 2 means one.
        EXPECT_EQ(inputs->GetCurSel(), 0);
        EXPECT_EQ(outputs->GetCount(), 4);
        EXPECT_FALSE(window.IsInputGroupEnabled());
        EXPECT_FALSE(window.IsOutputGroupEnabled());
        for (int row = 0; row < 2; ++row) {
            EXPECT_FALSE(window.IsInputRowEnabled(row));
            EXPECT_FALSE(window.IsOutputRowEnabled(row));
            EXPECT_EQ(window.GetInputChannelList(row).GetCount(), 3); // None, Channel 1, Channel 2
            EXPECT_EQ(window.GetInputChannelList(row).GetCurSel(), 0);
        }
        ExpectGolden(window, "io_window_2x2.png");

        // "2 Inputs": both rows enabled with the identity map.
        Pick(*inputs, 3);
        EXPECT_EQ(map.GetInputsCount(), 2);
        EXPECT_TRUE(window.IsInputGroupEnabled());
        EXPECT_TRUE(window.IsInputRowEnabled(0));
        EXPECT_TRUE(window.IsInputRowEnabled(1));
        // The channel lists are one ahead of the map: item 0 is None, stored as -1, and item k is
        // host channel k, stored as k - 1. The identity map therefore shows items 1 and 2.
        EXPECT_EQ(window.GetInputChannelList(0).GetCurSel(), 1);
        EXPECT_EQ(window.GetInputChannelList(1).GetCurSel(), 2);
        EXPECT_FALSE(window.IsOutputRowEnabled(0));

        // "1 Input": row 01. only; row 02. shows None.
        Pick(*inputs, 2);
        EXPECT_EQ(map.GetInputsCount(), 1);
        EXPECT_TRUE(window.IsInputRowEnabled(0));
        EXPECT_FALSE(window.IsInputRowEnabled(1));
        EXPECT_EQ(window.GetInputChannelList(1).GetCurSel(), 0);
        // Row 01. to "None" stores -1.
        Pick(window.GetInputChannelList(0), 0);
        EXPECT_EQ(map.GetInputMap(0), -1);

        // Output 1 takes host channel 2; unused channels muted.
        Pick(*outputs, 3);
        Pick(window.GetOutputChannelList(0), 2);
        ClickAndPump(*window.GetMuteCheckBox());
        ClickOn(window.GetOkButton());
    }));
    EXPECT_EQ(map.GetInputsCount(), 1);
    EXPECT_EQ(map.GetInputMap(0), -1);
    EXPECT_EQ(map.GetOutputsCount(), 2);
    // Both outputs share host channel 2. Row 01. was set to item 2, stored as 1, and row 02. still
    // has the 1 of its identity map.
    EXPECT_EQ(map.GetOutputMap(0), 1);
    EXPECT_EQ(map.GetOutputMap(1), 1);
    EXPECT_TRUE(map.GetMuteUnusedChannels());
    EXPECT_FALSE(window.IsCreated());
}

TEST_F(AudioPluginIOWindow, AHostChannelBeyondTheHostShowsNoneAndStaysInTheMap)
{
    CChannelsProcessor processor(2, 2, 2, 2);
    CProcessorIOMap map;
    map.SetInputsCount(2);
    map.SetInputMap(1, 5);
    CAudioPluginIOWindow window(&map, &processor, 2, 2);
    EXPECT_TRUE(Show(window, [&] {
        // A fixed count lists plain "Automatic" and selects the count's item.
        EXPECT_EQ(window.GetInputsCountList()->GetCurSel(), 3);
        EXPECT_EQ(window.GetInputChannelList(0).GetCurSel(), 1);
        // With two host channels the list has no item for index 5, so it shows None. Showing it
        // must not write -1 into the map; the 5 has to survive both opening and OK.
        EXPECT_EQ(window.GetInputChannelList(1).GetCurSel(), 0);
        EXPECT_EQ(map.GetInputMap(1), 5);
        // Enter is the default button.
        Testing::InjectKey(0xff0d, true);
        Testing::InjectKey(0xff0d, false);
    }));
    EXPECT_EQ(map.GetInputMap(1), 5);
}

TEST_F(AudioPluginIOWindow, CancelAndTheCloseBoxAnswerFalseWithTheCopyAsEdited)
{
    // Three ways to leave without OK: the Cancel button, a posted WM_CLOSE and a key press.
    const std::function<void(CAudioPluginIOWindow&)> closers[] = {
        [](CAudioPluginIOWindow& w) { ClickOn(w.GetCancelButton()); },
        [](CAudioPluginIOWindow& w) { PostMessageW(w.GetNativeHandle(), WM_CLOSE, 0, 0); },
        [](CAudioPluginIOWindow&) {
            Testing::InjectKey(0xff1b, true);
            Testing::InjectKey(0xff1b, false);
        },
    };
    for (const auto& close : closers) {
        CChannelsProcessor processor(2, 2, 2, 2);
        CProcessorIOMap map;
        CAudioPluginIOWindow window(&map, &processor, 2, 2);
        EXPECT_FALSE(Show(window, [&] {
            Pick(*window.GetOutputsCountList(), 1); // 0 Outputs
            close(window);
            // Lets the posted or injected input close the window before Show moves the clock past
            // its timer.
            TestHelpers::Pump();
        }));
        // The edit stays in the map although the answer is false. The window does not restore it,
        // so a caller passes a copy and drops it on cancel.
        EXPECT_EQ(map.GetOutputsCount(), 0);
        EXPECT_FALSE(window.IsCreated());
    }
}

TEST_F(AudioPluginIOWindow, OkAndCancelPostedTogetherKeepTheFirstAnswer)
{
    CChannelsProcessor processor(1, 1, 1, 1);
    CProcessorIOMap map;
    CAudioPluginIOWindow window(&map, &processor, 1, 1);
    EXPECT_TRUE(Show(window, [&] {
        // Both clicks happen inside one callback, before the modal loop gets a turn to end. The
        // answer of the first, true, must not be replaced by the second.
        window.GetOkButton().Click();
        window.GetCancelButton().Click();
    }));
    // The window opens again with its content rebuilt.
    EXPECT_FALSE(Show(window, [&] {
        // Automatic, 0 Inputs and 1 Input. Three items also show that the second opening did not
        // append to the list of the first.
        EXPECT_EQ(window.GetInputsCountList()->GetCount(), 3);
        ClickOn(window.GetCancelButton());
    }));
}

TEST_F(AudioPluginIOWindow, APluginWithoutChannelsOffersOnlyAutomaticAndNone)
{
    CChannelsProcessor processor(0, 2, 0, 2);
    CProcessorIOMap map;
    CAudioPluginIOWindow window(&map, &processor, 2, 2);
    // The plugin's maximum decides here, although the host offers two inputs.
    EXPECT_EQ(window.GetMaxInputs(), 0);
    EXPECT_TRUE(Show(window, [&] {
        EXPECT_EQ(window.GetInputsCountList()->GetCount(), 2); // Automatic (0), 0 Inputs
        EXPECT_EQ(window.GetOutputsCountList()->GetCount(), 4);
        ClickOn(window.GetOkButton());
    }));
}

TEST_F(AudioPluginIOWindow, TwentyFourInputsFlowIntoFurtherColumns)
{
    CChannelsProcessor processor(24, 2, 24, 2);
    CProcessorIOMap map;
    map.SetInputsCount(24);
    CAudioPluginIOWindow window(&map, &processor, 24, 2);
    EXPECT_TRUE(Show(window, [&] {
        const RECT first = ScreenRect(window.GetInputChannelList(0));
        const RECT last = ScreenRect(window.GetInputChannelList(23));
        EXPECT_GT(last.left, first.right);
        int columns = 1, top = first.top;
        // Rows are laid out downwards, so a row that stands higher than the one before it has
        // begun a new column. No row may end more than 420 pixels below the top of the first.
        for (int row = 1; row < 24; ++row) {
            const RECT r = ScreenRect(window.GetInputChannelList(row));
            EXPECT_LE(r.bottom - first.top, 420);
            if (r.top < top)
                ++columns;
            top = r.top;
        }
        EXPECT_GE(columns, 2);
        // The outputs stand right of every input column.
        EXPECT_GT(ScreenRect(window.GetOutputChannelList(0)).left, last.right);
        // None and 24 host channels make 25 items, and the identity map gives row 23 item 24.
        EXPECT_EQ(window.GetInputChannelList(23).GetCount(), 25);
        EXPECT_EQ(window.GetInputChannelList(23).GetCurSel(), 24);
        ExpectGolden(window, "io_window_24_inputs.png");
        ClickOn(window.GetOkButton());
    }));
}

} // namespace

// Shown where it stays: a window shown first elsewhere and moved after would leave a window
// manager no chance to fit its frame into the screen.
TEST_F(AudioPluginIOWindow, ItIsShownOnceCentredOverItsOwner)
{
    class CShowWatchingWindow final : public CAudioPluginIOWindow
    {
    public:
        using CAudioPluginIOWindow::CAudioPluginIOWindow;
        void HandleNativeEvent(GUI::INativeEvent& event) override
        {
            // A nonzero wParam means that the window is being shown rather than hidden. The
            // rectangle is recorded before the base class handles the message.
            if (event.GetMessage() == WM_SHOWWINDOW && event.GetWParam() != 0)
                GetWindowRect(event.GetWindowHandle(), &shownAt.emplace_back());
            CAudioPluginIOWindow::HandleNativeEvent(event);
        }
        std::vector<RECT> shownAt;
    };
    CChannelsProcessor processor(2, 2, 2, 2);
    CProcessorIOMap map;
    CShowWatchingWindow window(&map, &processor, 2, 2);
    RECT placed{};
    EXPECT_TRUE(Show(window, [&] {
        // Read inside the loop, because the native window is gone once Show has returned.
        GetWindowRect(window.GetNativeHandle(), &placed);
        ClickOn(window.GetOkButton());
    }));
    // One showing, at the very place the window has during the loop, rules out a move after it
    // appeared.
    ASSERT_EQ(window.shownAt.size(), 1u);
    EXPECT_EQ(window.shownAt[0].left, placed.left);
    EXPECT_EQ(window.shownAt[0].top, placed.top);
    const RECT owner = ScreenRect(Owner());
    // The sum of two opposite edges is twice the centre, so a difference of 2 lets the centres lie
    // one pixel apart, which covers the rounding of odd sizes.
    EXPECT_LE(std::abs((placed.left + placed.right) - (owner.left + owner.right)), 2);
    EXPECT_LE(std::abs((placed.top + placed.bottom) - (owner.top + owner.bottom)), 2);
}
