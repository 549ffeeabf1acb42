#include "datamodel/action_wrapper.h"

#include <gtest/gtest.h>

#include "core/value_holders.h"
#include "tests/datamodel/event_counter.h"

using namespace Orlo;
using namespace Orlo::DataModel::Objects;
using Orlo::Tests::CEventCounter;

namespace {

// An object with an action and an enabled state that notifies its own changes.
class CSwitchable
{
public:
    void Run() { ++runs; }
    bool IsOn() const { return on; }
    void SetOn(bool value)
    {
        if (value == on)
            return;
        on = value;
        changed.Notify();
    }
    Core::IEventProvider* GetChanged() { return &changed; }

    int runs = 0;
    bool on = true;
    Core::CEventProvider changed;
};

TEST(ActionWrapper, WithoutAGetterKeepsItsOwnEnabledState)
{
    CSwitchable object;
    TActionWrapper<CSwitchable> action(&object, &CSwitchable::Run);
    CEventCounter changes(action.GetEnableChangedEvent());
    EXPECT_TRUE(action.IsEnabled());
    action.SetEnabled(false);
    action.SetEnabled(false);
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_FALSE(action.IsEnabled());
    action.Execute(); // disabled still runs
    EXPECT_EQ(object.runs, 1);
}

TEST(ActionWrapper, FollowsTheObjectsEnabledStateAndItsEvent)
{
    CSwitchable object;
    TActionWrapper<CSwitchable> action(&object, &CSwitchable::Run, &CSwitchable::IsOn, &CSwitchable::GetChanged,
                                       &CSwitchable::SetOn);
    CEventCounter changes(action.GetEnableChangedEvent());
    action.SetEnabled(false);
    EXPECT_FALSE(object.on);
    EXPECT_EQ(changes.Take(), 1); // through the object's own event
    object.SetOn(true);
    EXPECT_EQ(changes.Take(), 1);
    // SetEnabled compares with the state remembered at the last IsEnabled: after an outside
    // disable nobody read, enabling is taken as no change; once read, it reaches the object.
    EXPECT_TRUE(action.IsEnabled());
    object.on = false; // silently
    action.SetEnabled(true);
    EXPECT_FALSE(object.on);
    EXPECT_FALSE(action.IsEnabled());
    action.SetEnabled(true);
    EXPECT_TRUE(object.on);
}

TEST(ActionWrapper, ExecutingIsReportedAroundTheOutermostRun)
{
    Core::CCapture capture;
    TActionWrapper<Core::ICapture> begin(&capture, &Core::ICapture::BeginCapture);
    CEventCounter executing(begin.GetExecutingChangedEvent());
    bool executingInside = false;
    CEventCounter began(capture.GetBeginCaptureEvent(), [&] { executingInside = begin.IsExecuting(); });
    begin.Execute();
    EXPECT_TRUE(capture.IsCaptured());
    EXPECT_TRUE(executingInside);
    EXPECT_FALSE(begin.IsExecuting());
    EXPECT_EQ(executing.Take(), 2);
}

} // namespace
