/*
 * Checks when the value, enable and capture holders raise their events, and what state a listener
 * can read at that moment. Each test attaches a counting or recording command to a holder, drives
 * its setters and compares the tally with the calls that should have mattered. Both capture
 * classes go through one templated check, which holds them to the same rule.
 */
#include "core/value_holders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Orlo::Core;

// Counts the notifications of one event.
struct CCounter
{
    int count = 0;
    // The lambda keeps the address of this object, so a copied counter would go on adding to the
    // original's count.
    TFunctorCommand<std::function<void()>> command{[this] { ++count; }};
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Value, SetterNotifiesOnlyOnChangeAndIgnoresNaN)
{
    TValue<double> value(1.0);
    CCounter changes;
    value.GetValueChangedEvent()->AddListener(&changes.command);

    value.SetValue(1.0);
    EXPECT_EQ(changes.count, 0);
    value.SetValue(2.0);
    EXPECT_EQ(changes.count, 1);
    // Under IEEE rules NaN differs from 2.0, so a plain != test in the setter would notify here
    // and lose the number.
    value.SetValue(kNaN);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(value.GetValue(), 2.0);
}

TEST(Value, NaNHeldFromAnEmptyHolderGivesWayToANumber)
{
    TValue<double> value;
    CCounter changes;
    value.GetValueChangedEvent()->AddListener(&changes.command);

    value.SetValue(kNaN); // an empty holder takes the first value whatever it is
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(std::isnan(value.GetValue()));
    value.SetValue(kNaN);
    EXPECT_EQ(changes.count, 1);
    value.SetValue(3.0); // would otherwise stay NaN for ever, since NaN equals everything
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(value.GetValue(), 3.0);
}

TEST(Value, EmptyHolderNotifiesItsFirstValueEvenWhenItEqualsTheDefault)
{
    TValue<int> value;
    CCounter changes;
    value.GetValueChangedEvent()->AddListener(&changes.command);
    // The first 0 fills the holder and counts; the second finds 0 already held, so two calls give
    // 1.
    value.SetValue(0);
    value.SetValue(0);
    EXPECT_EQ(changes.count, 1);
}

TEST(Value, TextHolderKeepsItsOwnCopyAndTreatsNullAsAValue)
{
    TValue<const char*> value("x");
    CCounter changes;
    value.GetValueChangedEvent()->AddListener(&changes.command);

    // Equal characters at another address: a count of 0 shows that text is compared by content,
    // not by pointer.
    std::string same = "x";
    value.SetValue(same.c_str());
    EXPECT_EQ(changes.count, 0);
    EXPECT_NE(value.GetValue(), same.c_str());

    value.SetValue(nullptr);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(value.GetValue(), nullptr);
    value.SetValue(nullptr);
    EXPECT_EQ(changes.count, 1);

    // StoreValue replaces the text without raising the event, so the count stays at 1.
    value.StoreValue("quiet");
    EXPECT_EQ(changes.count, 1);
    EXPECT_STREQ(value.GetValue(), "quiet");
    value.SetValue(value.GetValue()); // its own text: equal, nothing freed
    EXPECT_STREQ(value.GetValue(), "quiet");
}

TEST(Enable, NotifiesOnlyWhenTheStateChanges)
{
    CEnable enable;
    CCounter changes;
    enable.GetEnableChangedEvent()->AddListener(&changes.command);
    // A new CEnable is already enabled, so this call changes nothing.
    enable.SetEnabled(true);
    EXPECT_EQ(changes.count, 0);
    enable.SetEnabled(false);
    enable.SetEnabled(false);
    EXPECT_EQ(changes.count, 1);
    EXPECT_FALSE(enable.IsEnabled());
}

// Records the begin and end events of a capture with the state each listener saw.
template <class Capture> struct CCaptureTrace
{
    explicit CCaptureTrace(Capture& capture) : capture(capture)
    {
        // The begin and end members are already built when the constructor body runs, although
        // they are declared below it.
        capture.GetBeginCaptureEvent()->AddListener(&begin);
        capture.GetEndCaptureEvent()->AddListener(&end);
    }

    Capture& capture;
    std::vector<std::string> events;
    TFunctorCommand<std::function<void()>> begin{
        [this] { events.push_back(capture.IsCaptured() ? "begin:captured" : "begin:free"); }};
    TFunctorCommand<std::function<void()>> end{
        [this] { events.push_back(capture.IsCaptured() ? "end:captured" : "end:free"); }};
};

template <class Capture> void ExpectCapturesDoNotNest(Capture& capture)
{
    CCaptureTrace<Capture> trace(capture);
    capture.EndCapture(); // free: nothing
    capture.BeginCapture();
    capture.BeginCapture(); // already captured: nothing
    EXPECT_TRUE(capture.IsCaptured());
    capture.EndCapture();
    capture.EndCapture();
    EXPECT_FALSE(capture.IsCaptured());
    // Of the five calls only two leave a record. The suffixes show that the state flips before the
    // listeners run.
    EXPECT_EQ(trace.events, (std::vector<std::string>{"begin:captured", "end:free"}));
}

TEST(Capture, CapturesDoNotNestAndListenersSeeTheNewState)
{
    CCapture capture;
    ExpectCapturesDoNotNest(capture);
}

TEST(CaptureText, CapturesLikeCCapture)
{
    Orlo::DataModel::CCaptureText text(nullptr);
    ExpectCapturesDoNotNest(text);
}

TEST(CaptureText, NotifiesEverySetAndNeverGivesNull)
{
    Orlo::DataModel::CCaptureText text(nullptr);
    ASSERT_NE(text.GetValue(), nullptr);
    EXPECT_STREQ(text.GetValue(), "");

    CCounter changes;
    text.GetValueChangedEvent()->AddListener(&changes.command);
    text.SetValue("same");
    // Unlike TValue, this setter does not compare with the held text, so setting "same" twice
    // counts 2.
    text.SetValue("same");
    EXPECT_EQ(changes.count, 2);
    EXPECT_STREQ(text.GetValue(), "same");
    // Null is stored as a set like the others, raising the count to 3, but reads back as empty
    // text.
    text.SetValue(nullptr);
    EXPECT_STREQ(text.GetValue(), "");
    EXPECT_EQ(changes.count, 3);
}

} // namespace
