/*
 * Each test wires a link from a source to a target, changes the source or the link's settings, and
 * checks what arrives at the target. The state tests run short scripts on a new fixture and
 * compare the recorded target events as one string, so the order of values and gesture marks
 * counts as much as their content. The mapping tests use local pairs and look at the target's
 * value after each push. Start values differ between source and target, so a push on enabling can
 * be told from no push at all.
 */
#include "datamodel/capture_links.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "datamodel/position_mappers.h"
#include "event_counter.h"
#include "link_test_support.h"
#include "math/library_functions.h"

namespace {

using Orlo::DataModel::Objects::CCaptureCurve;
using Orlo::DataModel::Objects::CCaptureCurveLink;
using Orlo::DataModel::Objects::CCaptureParam;
using Orlo::DataModel::Objects::CCaptureParamLink;
using Orlo::DataModel::Objects::CCaptureString;
using Orlo::DataModel::Objects::CCaptureStringLink;
using Orlo::Tests::CEventCounter;
using Orlo::Tests::Join;
using Orlo::Tests::NewParamLog;
using Orlo::Tests::SetUpParam;

// Two sources and two targets in [0, 10]; the link starts from a to x, built disabled.
struct LinkFixture
{
    // Members are destroyed in reverse order, so the link goes first, while the parameters and the
    // logs it may still send a gesture end to are alive.
    CCaptureParam a, b, x, y;
    // Both target logs append here, which keeps the order of events across x and y.
    std::vector<std::string> log;
    std::unique_ptr<Orlo::Tests::CParamLog> xLog, yLog;
    std::unique_ptr<CCaptureParamLink> link;

    LinkFixture()
    {
        // The start values are set before the logs are attached, so the setup leaves no entries
        // and a script begins with an empty log.
        SetUpParam(a, 0, 10, 1);
        SetUpParam(b, 0, 10, 2);
        SetUpParam(x, 0, 10, 5);
        SetUpParam(y, 0, 10, 6);
        xLog.reset(NewParamLog(x, "x", log));
        yLog.reset(NewParamLog(y, "y", log));
        link = std::make_unique<CCaptureParamLink>(&a, &x);
    }
};

struct StateCase
{
    const char* name;
    std::function<void(LinkFixture&)> steps;
    const char* expected; // the targets' events, in order
};

// In the expected strings "x=1" is a value arriving at x, "x:b" the begin of a gesture and "x:e"
// its end. The source a starts at 1 and b at 2, so "x=1" right after enabling is the first push
// from a.
const StateCase kStateCases[] = {
    {"never enabled writes nothing",
     [](LinkFixture& f) {
         f.a.BeginCapture();
         f.a.SetValue(3);
         f.a.EndCapture();
     },
     ""},
    {"enabling pushes the value",
     [](LinkFixture& f) {
         f.link->SetEnabled(true);
         f.a.SetValue(3);
     },
     "x=1 x=3"},
    {"enabling during a gesture opens it on the target",
     [](LinkFixture& f) {
         f.a.BeginCapture();
         // The gesture must open before the value is pushed, so that the value falls inside it.
         f.link->SetEnabled(true);
         f.a.EndCapture();
     },
     "x:b x=1 x:e"},
    {"disabling ends the forwarded gesture once",
     [](LinkFixture& f) {
         f.link->SetEnabled(true);
         f.a.BeginCapture();
         f.link->SetEnabled(false);
         // The target's gesture has already ended with the disable, so this must not add a second
         // "x:e".
         f.a.EndCapture();
     },
     "x=1 x:b x:e"},
    {"paused changes wait for the resume",
     [](LinkFixture& f) {
         f.link->SetEnabled(true);
         f.link->SetPaused(true);
         f.a.SetValue(4);
         f.a.SetValue(7);
         f.link->SetPaused(false);
     },
     "x=1 x=7"},
    {"resume closes and re-opens a running gesture",
     [](LinkFixture& f) {
         f.link->SetEnabled(true);
         f.a.BeginCapture();
         f.link->SetPaused(true);
         // The value is still 1, so no second "x=1" is expected between the gesture marks.
         f.link->SetPaused(false);
         f.a.EndCapture();
     },
     "x=1 x:b x:e x:b x:e"},
    {"trigger on modify pushes only real changes",
     [](LinkFixture& f) {
         f.link->SetTriggerOnModify(true);
         f.link->SetEnabled(true);
         // a already holds 1, so this is no change. Enabling pushes nothing in this mode either,
         // and x keeps its 5 until a becomes 2.
         f.a.SetValue(1);
         f.a.SetValue(2);
     },
     "x=2"},
    {"capture forwarding off still ends on disable",
     [](LinkFixture& f) {
         f.link->SetCaptureForwarding(false);
         f.link->SetEnabled(true);
         // The "x:b" in the log comes from this call. Disabling the link then ends the gesture
         // although the link did not begin it.
         f.x.BeginCapture(); // a gesture of someone else on the target
         f.a.BeginCapture();
         f.link->SetEnabled(false);
     },
     "x=1 x:b x:e"},
    {"re-pointing the source pushes the new source",
     [](LinkFixture& f) {
         f.link->SetEnabled(true);
         f.link->SetSource(&f.b);
         // a is no longer the source, so 9 must not show up; the 2 before it is b's value, pushed
         // by the re-pointing itself.
         f.a.SetValue(9);
         f.b.SetValue(3);
     },
     "x=1 x=2 x=3"},
    {"re-pointing the target mid-gesture ends it on the old target and opens it on the new",
     [](LinkFixture& f) {
         f.link->SetEnabled(true);
         f.a.BeginCapture();
         // The old target gets its end before the new one gets its begin, and y then receives the
         // current value 1 inside the open gesture.
         f.link->SetTarget(&f.y);
         f.a.SetValue(4);
         f.a.EndCapture();
     },
     "x=1 x:b x:e y:b y=1 y=4 y:e"},
    {"re-pointing the source mid-gesture ends it",
     [](LinkFixture& f) {
         f.link->SetEnabled(true);
         f.a.BeginCapture();
         // b is not in a gesture, so x receives b's value 2 after the end and no new begin.
         f.link->SetSource(&f.b);
         f.a.EndCapture();
     },
     "x=1 x:b x:e x=2"},
    {"disconnect mid-gesture ends it",
     [](LinkFixture& f) {
         f.link->SetEnabled(true);
         f.a.BeginCapture();
         f.link->Disconnect();
         f.a.SetValue(8);
         f.a.EndCapture();
     },
     "x=1 x:b x:e"},
    {"destroying the link mid-gesture ends it",
     [](LinkFixture& f) {
         f.link->SetEnabled(true);
         f.a.BeginCapture();
         f.link.reset();
     },
     "x=1 x:b x:e"},
};

TEST(CaptureParamLink, StatesDriveTheTargetsValuesAndGestures)
{
    for (const auto& c : kStateCases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        c.steps(f);
        EXPECT_EQ(Join(f.log), c.expected);
        // Whatever the script did, x must not be left in a gesture once its source a is out of
        // one.
        EXPECT_FALSE(f.x.IsCaptured() && !f.a.IsCaptured());
    }
}

TEST(CaptureParamLink, ReEnablingAfterSourceChangeNotifiesTwice)
{
    LinkFixture f;
    f.link->SetEnabled(true);
    // Counting starts after the first enabling, so the two events come from SetSource alone: the
    // link goes off and on again around the change, and the new source's 2 is pushed.
    CEventCounter enables(f.link->GetEnableChangedEvent());
    f.link->SetSource(&f.b);
    EXPECT_EQ(enables.Take(), 2);
    EXPECT_EQ(f.x.GetValue(), 2);
}

struct MapCase
{
    const char* name;
    bool reverse;
    bool normalized;
    int responseCurve;
    double source;
    double expected;
};

// Worked values: reversing 3 in [0, 10] gives 10 - 3 = 7. With positions, 0 lies at 0, reversed 1,
// which is 100 in [0, 100]; 5 lies at 0.5, squared 0.25, which is 25.
const MapCase kMapCases[] = {
    {"identity", false, false, Orlo::DataModel::Objects::kResponseCurveLinear, 3, 3},
    {"reverse in the target's range", true, false, Orlo::DataModel::Objects::kResponseCurveLinear, 3, 7},
    {"normalized reverse from position 0 gives the target's maximum", true, true,
     Orlo::DataModel::Objects::kResponseCurveLinear, 0, 100},
    {"normalized through a square response", false, true, Orlo::DataModel::Objects::kResponseCurveSquare, 5,
     25},
};

TEST(CaptureParamLink, MapsThroughFunctionReverseAndPositions)
{
    for (const auto& c : kMapCases) {
        SCOPED_TRACE(c.name);
        CCaptureParam source, target;
        SetUpParam(source, 0, 10, 1);
        // The wider range in the normalized cases makes mapping by position give another result
        // than passing the value on.
        SetUpParam(target, 0, c.normalized ? 100 : 10, 0);
        CCaptureParamLink link(&source, &target);
        link.SetResponseCurve(c.responseCurve);
        link.SetReverse(c.reverse);
        link.SetNormalized(c.normalized);
        // Enabling already pushes the mapped start value 1; the set that follows replaces it, and
        // only the final value is checked.
        link.SetEnabled(true);
        source.SetValue(c.source);
        EXPECT_DOUBLE_EQ(target.GetValue(), c.expected);
    }
}

TEST(CaptureParamLink, DiffModeAddsTheChangeAndClampsToTheTargetsRange)
{
    CCaptureParam source, target;
    SetUpParam(source, 0, 10, 2);
    SetUpParam(target, 0, 10, 5);
    CCaptureParamLink link(&source, &target);
    link.SetMode(true);
    link.SetEnabled(true);
    // Enabling takes the source's 2 as the starting point and leaves the target alone.
    EXPECT_EQ(target.GetValue(), 5);
    source.SetValue(9);
    // The change is +7, and 5 + 7 = 12 is cut to the maximum 10.
    EXPECT_EQ(target.GetValue(), 10);
    source.SetValue(2);
    // The change of -7 starts from the clamped 10, so the target ends at 3 and not at its original
    // 5.
    EXPECT_EQ(target.GetValue(), 3);
}

TEST(CaptureParamLink, OptionsRefreshAtOnceAndReverseNotifies)
{
    CCaptureParam source, target;
    SetUpParam(source, 0, 10, 3);
    SetUpParam(target, 0, 10, 0);
    CCaptureParamLink link(&source, &target);
    CEventCounter reverses(link.GetReverseChangedEvent());
    link.SetReverse(true); // refreshes even while disabled
    EXPECT_EQ(target.GetValue(), 7);
    // Setting the same state again must not notify, hence the single event counted below.
    link.SetReverse(true);
    EXPECT_EQ(reverses.Take(), 1);
    link.SetFunction(new Orlo::Math::CConstantFunction(4), true);
    // The function is applied before the reversal: the constant 4 becomes 10 - 4 = 6. In the other
    // order the result would be 4.
    EXPECT_EQ(target.GetValue(), 6);
}

TEST(CaptureParamLink, TargetRangeChangePushesAgain)
{
    CCaptureParam source, target;
    SetUpParam(source, 0, 10, 3);
    SetUpParam(target, 0, 10, 0);
    CCaptureParamLink link(&source, &target);
    link.SetReverse(true);
    link.SetEnabled(true);
    // The source is not touched here; the new maximum alone moves the target from 10 - 3 = 7 to 20
    // - 3 = 17.
    target.GetEditableInfo().SetMax(20);
    EXPECT_EQ(target.GetValue(), 17);
}

// Each link's push sets off the other one. The loop ends because the value coming back equals the
// one already held, so a changes just twice: once to 6 by its own set and once to 8 through ba.
TEST(CaptureParamLink, LinksBothWaysSettle)
{
    CCaptureParam a, b;
    SetUpParam(a, 0, 10, 1);
    SetUpParam(b, 0, 10, 2);
    CCaptureParamLink ab(&a, &b), ba(&b, &a);
    ab.SetEnabled(true);
    ba.SetEnabled(true);
    CEventCounter aChanges(a.GetValueChangedEvent());
    a.SetValue(6);
    EXPECT_EQ(b.GetValue(), 6);
    b.SetValue(8);
    EXPECT_EQ(a.GetValue(), 8);
    EXPECT_EQ(aChanges.Take(), 2);
}

TEST(CaptureCopyLinks, PassTextsAndCopiesOfFunctions)
{
    CCaptureString s1("hello"), s2;
    CCaptureStringLink strings(&s1, &s2);
    strings.SetEnabled(true);
    EXPECT_STREQ(s2.GetValue(), "hello");
    s1.SetValue("world");
    EXPECT_STREQ(s2.GetValue(), "world");

    CCaptureCurve c1(new Orlo::Math::CConstantFunction(3), true), c2;
    CCaptureCurveLink curves(&c1, &c2);
    curves.SetEnabled(true);
    // The target must hold its own function object, not share the source's, while still giving the
    // same result.
    EXPECT_NE(&c2.GetValue(), &c1.GetValue());
    EXPECT_EQ(c2.GetValue().Evaluate(0), 3);
}

} // namespace
