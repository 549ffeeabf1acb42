/*
 * Checks that AddTimerCommand registers a window's method with the timers at the given period and
 * returns the command, which later serves to remove the timer; the ticks are made by hand, so no
 * real time passes.
 */
#include "datamodel/editor_timer.h"

#include <gtest/gtest.h>

#include "link_test_support.h"

namespace {

struct Window
{
    int refreshes = 0;
    void Refresh() { ++refreshes; }
};

TEST(AddTimerCommand, RegistersTheWindowsMethodAndHandsTheCommandBack)
{
    Orlo::Tests::CManualTimers timers;
    Window window;
    Orlo::Core::ICommand* command = Orlo::DataModel::AddTimerCommand(
        timers, Orlo::DataModel::kEditorRefreshPeriodMs, &window, &Window::Refresh);
    ASSERT_NE(command, nullptr);
    ASSERT_EQ(timers.GetCount(), 1);
    EXPECT_EQ(timers.GetPeriod(0), 50);
    timers.Tick();
    timers.Tick();
    EXPECT_EQ(window.refreshes, 2);
    timers.RemoveTimer(command, true);
    EXPECT_EQ(timers.GetCount(), 0);
}

TEST(AddTimerCommand, NullWindowRegistersNothing)
{
    Orlo::Tests::CManualTimers timers;
    // The window type is named because nullptr gives the compiler nothing to deduce it from.
    EXPECT_EQ(Orlo::DataModel::AddTimerCommand<Window>(timers, 50, nullptr, &Window::Refresh), nullptr);
    EXPECT_EQ(timers.GetCount(), 0);
}

} // namespace
