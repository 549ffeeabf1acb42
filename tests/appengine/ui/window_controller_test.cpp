#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "appengine/ui/window_controller.h"
#include "gui/window_classes.h"
#include "gui/window_layer.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

// An open command that records its runs and answers as told.
class CRecordedCommand final : public virtual Core::TIReturnCommand<bool>
{
public:
    CRecordedCommand(std::vector<std::string>& log, std::string name, std::function<bool()> run = nullptr)
        : m_log(log), m_name(std::move(name)), m_run(std::move(run))
    {
    }
    bool Execute() override
    {
        m_log.push_back(m_name);
        return m_run ? m_run() : true;
    }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    std::function<bool()> m_run;
};

class CItem final : public ISkinOpenItem
{
public:
    bool OpenItem() override
    {
        if (onOpen)
            onOpen();
        return ++opens, open = true;
    }
    void CloseItem() override { open = false; }
    void SetItemEnabled(bool enabled) override { this->enabled = enabled; }
    std::function<void()> onOpen;
    int opens = 0;
    bool open = false;
    bool enabled = true;
};

TEST(OpenList, FailedEntriesRetryAndEntriesAddedWhileRunningRunToo)
{
    std::vector<std::string> log;
    CWidgetOpenList list;
    bool secondSucceeds = false;
    list.AddCommand(new CRecordedCommand(log, "first"));
    list.AddCommand(new CRecordedCommand(log, "second", [&] { return secondSucceeds; }));
    list.AddCommand(new CRecordedCommand(log, "adds", [&] {
        list.AddCommand(new CRecordedCommand(log, "added")); // the list grows while it runs
        return true;
    }));
    EXPECT_FALSE(list.Execute());
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "adds", "added"}));
    log.clear();
    secondSucceeds = true;
    EXPECT_TRUE(list.Execute());
    EXPECT_EQ(log, (std::vector<std::string>{"second"}));

    // Closed: every entry runs again at the next opening; disabled: nothing runs.
    list.CloseAll();
    list.SetEnabled(false);
    log.clear();
    EXPECT_FALSE(list.Execute());
    EXPECT_TRUE(log.empty());
    list.SetEnabled(true);
    EXPECT_TRUE(list.Execute());
    EXPECT_EQ(log.size(), 5u); // "adds" added one more
}

TEST(OpenList, ItemsFollowTheListAndOpenAtOnceWhenItIsEnabled)
{
    CWidgetOpenList list;
    CItem item;
    list.SetEnabled(false);
    list.AddWindow(&item);
    EXPECT_EQ(item.opens, 0);
    list.SetEnabled(true);
    EXPECT_TRUE(item.enabled);
    EXPECT_TRUE(list.Execute());
    EXPECT_TRUE(item.open);
    list.CloseAll();
    EXPECT_FALSE(item.open);
    CItem late;
    list.AddWindow(&late); // enabled: opens at once
    EXPECT_TRUE(late.open);
    list.RemoveWindow(&item);
    EXPECT_EQ(list.GetCount(), 1u);
}

// A nested skin may go away (its list leaves the parent's) while another entry opens: the
// entries after it still open, each once, and the list reports what is really done.
TEST(OpenList, EntriesRemovedWhileRunningShiftNoOtherEntry)
{
    std::vector<std::string> log;
    for (bool firstPendingOnly : {false, true}) {
        CWidgetOpenList list;
        CItem gone, remover, after;
        remover.onOpen = [&] { list.RemoveWindow(&gone); };
        list.SetEnabled(false);
        list.AddWindow(&gone);
        list.AddWindow(&remover);
        list.AddWindow(&after);
        list.AddCommand(new CRecordedCommand(log, "last"));
        list.SetEnabled(true);
        if (firstPendingOnly) {
            EXPECT_TRUE(list.RunFirstPending()); // gone
            EXPECT_TRUE(list.RunFirstPending()); // remover, which drops gone
            EXPECT_EQ(after.opens, 0);
            EXPECT_TRUE(list.RunFirstPending()); // after
            EXPECT_EQ(after.opens, 1);
        }
        EXPECT_TRUE(list.Execute());
        EXPECT_EQ(remover.opens, 1);
        EXPECT_EQ(after.opens, 1);
        EXPECT_EQ(list.GetCount(), 3u);
        EXPECT_TRUE(list.Execute()); // everything done: nothing opens twice
        EXPECT_EQ(remover.opens, 1);
        EXPECT_EQ(after.opens, 1);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"last", "last"}));
}

// A retired item's list stays joined to the editor's but opens nothing: not at the editor's
// opening, not when it is enabled; the editor's close still reaches it, and it opens what is
// pending when it comes back.
TEST(OpenList, ASuspendedListOpensNothingUntilItResumes)
{
    std::vector<std::string> log;
    CWidgetOpenList editor;
    CWidgetOpenList item;
    CItem window;
    item.AddCommand(new CRecordedCommand(log, "tooltip", [] { return false; }));
    item.AddWindow(&window);
    editor.AddWindow(&item);
    ASSERT_EQ(log.size(), 1u);
    ASSERT_TRUE(window.open);
    item.SetSuspended(true);
    editor.CloseAll();
    EXPECT_FALSE(window.open);
    log.clear();
    editor.SetEnabled(false);
    editor.SetEnabled(true);
    EXPECT_FALSE(editor.Execute());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(window.opens, 1);
    item.SetSuspended(false);
    EXPECT_EQ(log, (std::vector<std::string>{"tooltip"}));
    EXPECT_TRUE(window.open);
    EXPECT_EQ(window.opens, 2);
    // Resumed while the editor is closed: told so, and it opens with the editor.
    item.SetSuspended(true);
    editor.CloseAll();
    editor.SetEnabled(false);
    item.SetSuspended(false);
    EXPECT_FALSE(window.open);
    EXPECT_FALSE(window.enabled);
    editor.SetEnabled(true);
    editor.Execute();
    EXPECT_TRUE(window.open);
}

// Entries that keep failing (tooltips of a window not made) are each tried once per run, the
// run going on from where it is rather than from the front: eight times the entries, about eight
// times the work.
TEST(OpenList, ARunOverFailingEntriesGrowsLinearly)
{
    const auto steps = [](int entries) {
        std::vector<std::string> log;
        log.reserve(size_t(entries));
        CWidgetOpenList list;
        int runs = 0;
        for (int i = 0; i < entries; ++i)
            list.AddCommand(new CRecordedCommand(log, {}, [&runs] { return ++runs < 0; }));
        const uint64_t before = CWidgetOpenList::GetStepCount();
        for (int round = 0; round < 3; ++round) {
            log.clear();
            EXPECT_FALSE(list.Execute());
        }
        EXPECT_EQ(runs, 3 * entries);
        return CWidgetOpenList::GetStepCount() - before;
    };
    const uint64_t small = steps(2000);
    EXPECT_GT(small, 0u);
    EXPECT_LE(steps(16000), small * 10) << small << " steps for 2,000";
}

class WindowController : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void TearDown() override { GUI::TestHelpers::Pump(); }
};

TEST_F(WindowController, ShowingCreatesTheWindowThenItsChildrenAndPlacesIt)
{
    GUI::CGenericWindow window;
    window.SetSize({100, 80});
    CWindowController controller(&window);
    std::vector<std::string> log;
    // The first entry is the window's own creation, as the window element queues it.
    controller.GetOpenList().AddCommand(
        new CRecordedCommand(log, "window", [&] { return window.Create(nullptr); }));
    controller.GetOpenList().AddCommand(
        new CRecordedCommand(log, "child", [&] { return window.GetNativeHandle(); }));
    controller.SetHorizontalPosition(10.5);
    controller.SetVerticalPosition(-10.5);
    EXPECT_DOUBLE_EQ(controller.GetHorizontalPosition(), 10.5);

    window.SetVisible(false);
    EXPECT_FALSE(controller.OnWindowOpened()); // hidden: the window is not made yet
    controller.SetVisible(true);
    ASSERT_NE(window.GetNativeHandle(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"window", "child"}));
    EXPECT_TRUE(window.IsVisible());
    const Core::C2DPoint position = window.GetPosition();
    EXPECT_EQ(position.x, 11);
    EXPECT_EQ(position.y, 0); // -11 is above the screen: pulled inside it

    // Closing the window lets its children open again with the next window.
    window.DestroyNativeWindow();
    EXPECT_FALSE(controller.IsCreated());
    EXPECT_FALSE(controller.GetOpenList().IsEnabled());
    controller.Disconnect();
}

TEST_F(WindowController, AWindowPlacedPastTheScreensEdgeIsShownInsideIt)
{
    GUI::CGenericWindow window;
    window.SetSize({100, 80});
    CWindowController controller(&window);
    std::vector<std::string> log;
    controller.GetOpenList().AddCommand(new CRecordedCommand(log, "window", [&] { return window.Create(nullptr); }));
    const int screenWidth = Win32::GetSystemMetrics(Win32::SM_CXVIRTUALSCREEN);
    const int screenHeight = Win32::GetSystemMetrics(Win32::SM_CYVIRTUALSCREEN);
    controller.SetHorizontalPosition(screenWidth + 500);
    controller.SetVerticalPosition(screenHeight - 10);
    window.SetVisible(false);
    EXPECT_FALSE(controller.OnWindowOpened());
    controller.SetVisible(true);
    ASSERT_NE(window.GetNativeHandle(), nullptr);
    const Core::C2DPoint position = window.GetPosition();
    const Core::C2DSize outer = GUI::GetWindowFramedSize(window.GetNativeHandle());
    EXPECT_EQ(position.x + outer.width, screenWidth);
    EXPECT_EQ(position.y + outer.height, screenHeight);
    window.DestroyNativeWindow();
    controller.Disconnect();
}

TEST_F(WindowController, HidingWithResetClearsBothPositionsOnceAndNaNIsNotSet)
{
    GUI::CGenericWindow window;
    window.SetSize({60, 40});
    ASSERT_TRUE(window.Create(nullptr));
    CWindowController controller(&window);
    controller.SetResetPositionOnClose(true);
    controller.SetHorizontalPosition(20);
    controller.SetVerticalPosition(30);
    int xChanges = 0, yChanges = 0;
    GUI::TestHelpers::CFunction countX([&] { ++xChanges; });
    GUI::TestHelpers::CFunction countY([&] { ++yChanges; });
    controller.GetHorizontalPositionChangedEvent().Connect(&countX);
    controller.GetVerticalPositionChangedEvent().Connect(&countY);
    controller.SetVisible(false);
    EXPECT_EQ(controller.GetHorizontalPosition(), CWindowController::kNotSet);
    EXPECT_EQ(controller.GetVerticalPosition(), CWindowController::kNotSet);
    EXPECT_EQ(xChanges, 1);
    EXPECT_EQ(yChanges, 1);

    // A hidden window's position reports every write, one with the value it holds too.
    controller.SetHorizontalPosition(5);
    controller.SetHorizontalPosition(5);
    EXPECT_EQ(xChanges, 3);

    // A NaN position is not set: the window is centred, never moved to a garbage place.
    controller.SetHorizontalPosition(std::nan(""));
    std::vector<std::string> log;
    controller.GetOpenList().AddCommand(new CRecordedCommand(log, "window"));
    controller.OnWindowOpened();
    controller.SetVisible(true);
    EXPECT_GT(window.GetPosition().x, -100000);
    controller.GetHorizontalPositionChangedEvent().Disconnect(&countX);
    controller.GetVerticalPositionChangedEvent().Disconnect(&countY);
    controller.Disconnect();
    window.DestroyNativeWindow();
}

} // namespace
