#include "datamodel/text_controls.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/datamodel/event_counter.h"

using namespace Orlo::DataModel;
using Orlo::Tests::CEventCounter;

TEST(ParamTextControl, NotifiesOnlyWhenTheTextChangesAndParsesWhatItIsGiven)
{
    Objects::CCaptureParam param;
    param.GetEditableInfo().SetMax(1);
    Controls::CParamTextControl control(&param);
    CEventCounter changes(control.GetValueChangedEvent());
    std::unique_ptr<char[]> zero(param.GetValueText());
    EXPECT_STREQ(control.GetValue(), zero.get());

    control.SetValue("0.5");
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.5);
    EXPECT_EQ(changes.Take(), 1);
    param.SetValue(0.5000000001); // the same text
    EXPECT_EQ(changes.Take(), 0);
    control.SetValue("nonsense"); // refused by the parameter
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.5000000001);
    EXPECT_EQ(changes.Take(), 0);

    control.Disconnect();
    EXPECT_STREQ(control.GetValue(), "");
    EXPECT_EQ(changes.Take(), 1);
    control.SetValue("0.25"); // nothing to write to
    param.SetValue(0.75);     // no longer heard
    EXPECT_EQ(changes.Take(), 0);
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.75);
}

TEST(StringControl, RelaysValueAndGesturesOfTheConnectedObjectOnly)
{
    Objects::CCaptureString first("one"), second("two");
    Controls::CStringControl control(&first);
    CEventCounter changes(control.GetValueChangedEvent());
    CEventCounter begins(control.GetBeginCaptureEvent());
    CEventCounter ends(control.GetEndCaptureEvent());

    control.BeginCapture();
    EXPECT_TRUE(first.IsCaptured());
    EXPECT_TRUE(control.IsCaptured());
    control.SetValue("uno");
    control.EndCapture();
    EXPECT_STREQ(first.GetValue(), "uno");
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_EQ(begins.Take(), 1);
    EXPECT_EQ(ends.Take(), 1);

    control.Connect(&second);
    EXPECT_EQ(changes.Take(), 1); // the text shown is another one now
    EXPECT_STREQ(control.GetValue(), "two");
    EXPECT_EQ(control.GetInfo(), &second.GetInfo());
    first.SetValue("ignored");
    first.BeginCapture();
    first.EndCapture();
    EXPECT_EQ(changes.Take(), 0);
    EXPECT_EQ(begins.Take(), 0);

    Controls::CStringControl empty;
    EXPECT_STREQ(empty.GetValue(), "");
    EXPECT_EQ(empty.GetInfo(), nullptr);
    empty.SetValue("x");
    empty.BeginCapture();
    EXPECT_FALSE(empty.IsCaptured());
}

TEST(StringViewer, FollowsTheViewedObjectAndNotifiesOnlyRealSwaps)
{
    Objects::CCaptureString lead, pad, same;
    lead.SetValue("Lead");
    pad.SetValue("Pad");
    same.SetValue("Pad");
    lead.GetEditableInfo().SetDefault("Init");
    Controls::CStringViewer viewer;
    EXPECT_EQ(viewer.GetValue(), nullptr);
    EXPECT_EQ(viewer.GetValueText(), nullptr);
    EXPECT_STREQ(viewer.GetInfo().GetDefault(), ""); // its own empty description
    CEventCounter changes(viewer.GetValueChangedEvent());
    CEventCounter begins(viewer.GetBeginCaptureEvent());

    viewer.Connect(lead);
    EXPECT_STREQ(viewer.GetValue(), "Lead");
    EXPECT_STREQ(viewer.GetInfo().GetDefault(), "Init");
    EXPECT_EQ(changes.Take(), 1);
    viewer.Connect(pad);
    EXPECT_EQ(changes.Take(), 1);
    viewer.Connect(same); // the same text: nothing to tell
    EXPECT_EQ(changes.Take(), 0);
    same.SetValue("Pad 2"); // changes of the viewed object are relayed at once
    EXPECT_EQ(changes.Take(), 1);
    lead.SetValue("Lead 2"); // no longer viewed
    EXPECT_EQ(changes.Take(), 0);
    same.BeginCapture(); // gestures of the viewed object are not relayed
    same.EndCapture();
    EXPECT_EQ(begins.Take(), 0);
    viewer.Disconnect(); // dropping never notifies
    EXPECT_EQ(changes.Take(), 0);
    EXPECT_EQ(viewer.GetValue(), nullptr);
}
