/*
 * Checks glides on a manual clock: a link moves a target towards its source, an animation moves
 * its target towards its own value. Nothing advances by itself: a test changes a value, then Step
 * moves the clock and fires the timers, and the value written follows from elapsed time over
 * duration, 250 ms unless set otherwise. Where order matters, tests compare a log of the target in
 * which "t:b" and "t:e" are the begin and end of its gesture and "t=4" is a write. The rule met
 * throughout is that a gesture's end reaches the target after the glide's last write.
 */
#include "datamodel/time_links.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "datamodel/param_animation.h"
#include "event_counter.h"
#include "link_test_support.h"

namespace {

using namespace Orlo::DataModel::Objects;
using Orlo::Tests::CEventCounter;
using Orlo::Tests::CManualCounter;
using Orlo::Tests::CManualTimers;
using Orlo::Tests::Join;
using Orlo::Tests::NewParamLog;
using Orlo::Tests::SetUpParam;

// A source and a target in [0, 10] at 0, an enabled time link between them on a manual clock.
struct GlideFixture
{
    // Members are destroyed in reverse order, so the link goes before the clock, timers,
    // parameters and log it works with. Keep it last.
    CManualCounter clock;
    CManualTimers timers;
    CCaptureParam source, target;
    std::vector<std::string> log;
    std::unique_ptr<Orlo::Tests::CParamLog> targetLog;
    std::unique_ptr<CCaptureParamTimeLink> link;

    explicit GlideFixture(double targetMax = 10)
    {
        SetUpParam(source, 0, 10, 0);
        SetUpParam(target, 0, targetMax, 0);
        // Attached after both parameters are set up, so the log starts empty.
        targetLog.reset(NewParamLog(target, "t", log));
        link = std::make_unique<CCaptureParamTimeLink>(&timers, &source, &target, &clock);
        link->SetEnabled(true);
    }
    void Step(double ms)
    {
        // The clock moves first so that the tick already sees the new time; the other way round,
        // each write would lag one step behind.
        clock.AdvanceMs(ms);
        timers.Tick();
    }
};

TEST(CaptureParamTimeLink, StartsWithAFiftyMillisecondTimerAndAQuarterSecondGlide)
{
    GlideFixture f;
    EXPECT_EQ(f.link->GetRefreshTime(), 50);
    EXPECT_EQ(f.link->GetDuration(), 250.0);
    ASSERT_EQ(f.timers.GetCount(), 1);
    EXPECT_EQ(f.timers.GetPeriod(0), 50);
    const int removals = f.timers.GetRemovals();
    f.link->SetRefreshTime(50);
    // Setting the period already in use keeps the running timer: it is not removed and added
    // again.
    EXPECT_EQ(f.timers.GetRemovals(), removals);
    f.link->SetRefreshTime(20);
    EXPECT_EQ(f.timers.GetPeriod(0), 20);
    // Periods of 0 and below run at 10 ms, and read back as given.
    for (int ms : {0, -5, 9}) {
        f.link->SetRefreshTime(ms);
        EXPECT_EQ(f.timers.GetPeriod(0), 10) << ms;
        EXPECT_EQ(f.link->GetRefreshTime(), ms);
    }
    f.link.reset();
    EXPECT_EQ(f.timers.GetCount(), 0);
}

TEST(CaptureParamTimeLink, TargetGlidesWithTheElapsedTimeNotTheTicks)
{
    GlideFixture f;
    f.source.SetValue(10);
    EXPECT_EQ(f.target.GetValue(), 0);
    f.Step(100);
    // The glide is linear: 100 of 250 ms gives 10 * 0.4 = 4, and 125 ms gives 5. The last step
    // lands at 625 ms, far past the end, and is held at 10.
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 4);
    f.Step(25); // a late tick writes the value for the real time
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 5);
    f.Step(500);
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 10);
    EXPECT_FALSE(f.link->IsGliding());
}

TEST(CaptureParamTimeLink, SourceChangeMidGlideRestartsFromTheCurrentValue)
{
    GlideFixture f;
    f.source.SetValue(10);
    f.Step(100); // at 4
    f.source.SetValue(0);
    // The new glide gets a full 250 ms of its own, so 125 ms is half the way from 4 to 0, which is
    // 2.
    f.Step(125); // half of a full glide from 4 down to 0
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 2);
}

TEST(CaptureParamTimeLink, ZeroDurationSetsTheTargetAtOnce)
{
    GlideFixture f;
    f.link->SetDuration(0);
    f.source.SetValue(7);
    // No Step is needed: the write happens inside the source's SetValue.
    EXPECT_EQ(f.target.GetValue(), 7);
}

TEST(CaptureParamTimeLink, ZeroDurationMidGlideCompletesItAndEndsTheGesture)
{
    GlideFixture f;
    f.source.BeginCapture();
    f.source.SetValue(10);
    f.source.EndCapture();
    f.Step(100);
    // Shortening the duration to 0 during a glide writes the end value at once, without a tick,
    // and then delivers the gesture end that was held back.
    f.link->SetDuration(0);
    EXPECT_EQ(Join(f.log), "t:b t=4 t=10 t:e");
}

TEST(CaptureParamTimeLink, GestureEndWaitsForTheLastStep)
{
    GlideFixture f;
    f.source.BeginCapture();
    f.source.SetValue(10);
    f.source.EndCapture();
    f.Step(100);
    // The source's gesture is over, but at 100 of 250 ms the target's is still open; the second
    // step passes the end and closes it.
    EXPECT_TRUE(f.target.IsCaptured());
    f.Step(200);
    EXPECT_EQ(Join(f.log), "t:b t=4 t=10 t:e");
}

TEST(CaptureParamTimeLink, NoGlideDeliversAPendingEndAtOnce)
{
    GlideFixture f;
    f.source.BeginCapture();
    f.source.SetValue(10);
    f.source.EndCapture(); // pending: the glide runs
    // No tick has run, so the target is still at 0 and the log shows no write. The pending end
    // must go out here, as no last step will come to deliver it.
    f.source.SetValue(0);  // back to the target's value: nothing to glide
    EXPECT_EQ(Join(f.log), "t:b t:e");
}

TEST(CaptureParamTimeLink, WithoutForwardingOnlyTheDeferredEndReachesTheTarget)
{
    GlideFixture f;
    f.link->SetCaptureForwarding(false);
    f.source.BeginCapture();
    f.source.SetValue(10);
    f.source.EndCapture();
    // One step of 300 ms passes the whole glide, so the log has the final value and no value
    // between.
    f.Step(300);
    EXPECT_EQ(Join(f.log), "t=10");
    EXPECT_FALSE(f.target.IsCaptured());
}

// A target that limits the value never reaches the end value; its gesture still ends with the
// glide instead of staying open.
TEST(CaptureParamTimeLink, LimitedTargetEndsItsGestureWhenTheGlideEnds)
{
    // With a maximum of 5 the last write of 10 becomes 5. The glide's end therefore has to be
    // decided by time; waiting for the target to read 10 would keep the gesture open.
    GlideFixture f(5);
    f.source.BeginCapture();
    f.source.SetValue(10);
    f.source.EndCapture();
    f.Step(100);
    f.Step(200);
    EXPECT_EQ(Join(f.log), "t:b t=4 t=5 t:e");
    EXPECT_FALSE(f.link->IsGliding());
}

TEST(CaptureParamTimeLink, PausingLetsTheRunningGlideFinish)
{
    GlideFixture f;
    f.source.SetValue(10);
    f.link->SetPaused(true);
    // Ignored while paused: the glide keeps the end value of 10 it started with.
    f.source.SetValue(2);
    f.Step(300);
    EXPECT_EQ(f.target.GetValue(), 10);
}

// A link built in a collection item's scope: the item's retire stops the glide where it is and
// ends the gesture it held open; the item's resume (which unpauses the link) glides on.
TEST(CaptureParamTimeLink, AStoppedScopeStopsTheGlideAndEndsItsGesture)
{
    Orlo::Core::CScope item;
    std::unique_ptr<GlideFixture> built;
    {
        // The building scope is current only inside this block, while the link is constructed,
        // which ties the link to the item. The fixture is held by pointer so that it outlives the
        // block.
        const Orlo::Core::CBuildingScope building(&item);
        built = std::make_unique<GlideFixture>();
    }
    GlideFixture& f = *built;
    f.source.BeginCapture();
    f.source.SetValue(10);
    f.source.EndCapture();
    f.Step(100);
    item.Suspend();
    f.link->SetPaused(true); // the item's model pauses its links
    EXPECT_FALSE(f.link->IsGliding());
    f.Step(300);
    EXPECT_EQ(Join(f.log), "t:b t=4 t:e");
    // The source still holds 10 and the target stopped at 4, so resuming and unpausing starts a
    // glide over the rest without a new source change.
    item.Resume();
    f.link->SetPaused(false);
    f.Step(300);
    EXPECT_EQ(f.target.GetValue(), 10);
}

// Longer glides take ten minutes: one of days would hold its target's gesture open for good.
TEST(CaptureParamTimeLink, DurationsAreBoundedToTenMinutes)
{
    GlideFixture f;
    constexpr int kMax = CCaptureParamTimeLink::kMaximumDurationMs;
    EXPECT_EQ(kMax, 600000);
    // Covers the limit itself, the first value above it and the largest int, all of which read
    // back as 600000.
    for (int ms : {kMax, kMax + 1, 2147483647}) {
        f.link->SetDuration(ms);
        EXPECT_EQ(f.link->GetDuration(), kMax) << ms;
    }
    f.source.SetValue(10);
    f.Step(kMax);
    EXPECT_EQ(f.target.GetValue(), 10);
    EXPECT_FALSE(f.link->IsGliding());
    CManualTimers timers;
    CCaptureParamAnimation animation(&timers);
    animation.SetDuration(2147483647);
    EXPECT_EQ(animation.GetDuration(), kMax);
}

// The animation counterpart of GlideFixture, with the target starting at 3. The animation is not
// switched on here, since it glides as constructed; it too must stay the last member.
struct AnimationFixture
{
    CManualCounter clock;
    CManualTimers timers;
    CCaptureParam target;
    std::vector<std::string> log;
    std::unique_ptr<Orlo::Tests::CParamLog> targetLog;
    std::unique_ptr<CCaptureParamAnimation> animation;

    AnimationFixture()
    {
        SetUpParam(target, 0, 10, 3, "Gain");
        targetLog.reset(NewParamLog(target, "t", log));
        animation = std::make_unique<CCaptureParamAnimation>(&timers, &target, &clock);
    }
    void Step(double ms)
    {
        clock.AdvanceMs(ms);
        timers.Tick();
    }
};

TEST(CaptureParamAnimation, ConnectingCopiesTheTargetWithoutMovingIt)
{
    AnimationFixture f;
    EXPECT_EQ(f.animation->GetValue(), 3);
    EXPECT_STREQ(f.animation->GetInfo().GetName(), "Gain");
    EXPECT_EQ(f.animation->GetInfo().GetMax(), 10);
    EXPECT_EQ(Join(f.log), "");
    CEventCounter changes(f.animation->GetValueChangedEvent());
    // Setting the value it already copied from the target neither notifies nor starts a glide.
    f.animation->SetValue(3);
    EXPECT_EQ(changes.Take(), 0);
    EXPECT_FALSE(f.animation->IsGliding());
}

TEST(CaptureParamAnimation, GlidesWhenEnabledAndJumpsWhenDisabled)
{
    AnimationFixture f;
    f.animation->SetValue(8);
    EXPECT_EQ(f.target.GetValue(), 3);
    // Half of 250 ms covers half the way from 3 to 8: 5.5.
    f.Step(125);
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 5.5);
    f.animation->SetEnabled(false); // completes the glide
    EXPECT_EQ(f.target.GetValue(), 8);
    f.animation->SetDuration(100); // stored only
    f.animation->SetValue(1);
    EXPECT_EQ(f.target.GetValue(), 1);
    f.animation->SetEnabled(true);
    f.animation->SetValue(6);
    // The duration stored while disabled applies now: 50 of 100 ms is half the way from 1 to 6,
    // giving 3.5.
    f.Step(50);
    EXPECT_DOUBLE_EQ(f.target.GetValue(), 3.5);
}

TEST(CaptureParamAnimation, FollowsATargetChangedElsewhereAndStopsTheGlide)
{
    AnimationFixture f;
    f.animation->SetValue(8);
    f.Step(50);
    // A write from outside wins over the glide: the animation takes over 1 as its own value and
    // drops its goal of 8, so later ticks leave the target alone.
    f.target.SetValue(1); // host automation
    EXPECT_EQ(f.animation->GetValue(), 1);
    EXPECT_FALSE(f.animation->IsGliding());
    f.Step(300);
    EXPECT_EQ(f.target.GetValue(), 1);
}

TEST(CaptureParamAnimation, GestureEndsOnTheTargetAfterTheLastStep)
{
    AnimationFixture f;
    f.animation->BeginCapture();
    f.animation->SetValue(5);
    // No tick comes between the two values, so 5 is never written: the glide heads for 7, and a
    // single step past its end writes that.
    f.animation->SetValue(7);
    f.animation->EndCapture();
    EXPECT_TRUE(f.target.IsCaptured());
    f.Step(300);
    EXPECT_EQ(Join(f.log), "t:b t=7 t:e");
}

// The target limits the steps; the animation keeps the value it was given, and the gesture
// still ends with the glide.
TEST(CaptureParamAnimation, ValueOutsideTheTargetRangeStaysTheAnimations)
{
    AnimationFixture f;
    f.animation->BeginCapture();
    f.animation->SetValue(15);
    f.animation->EndCapture();
    // Halfway from 3 to 15 is 9; the second step asks for 15 and the target keeps 10. The
    // animation must not take that limited 10 for an outside change, or it would lose its 15.
    f.Step(125);
    f.Step(125);
    EXPECT_EQ(f.animation->GetValue(), 15);
    EXPECT_EQ(f.target.GetValue(), 10);
    EXPECT_FALSE(f.animation->IsGliding());
    EXPECT_EQ(Join(f.log), "t:b t=9 t=10 t:e");
}

TEST(CaptureParamAnimation, TypeOverrideIsReappliedAfterDescriptionChanges)
{
    AnimationFixture f;
    f.animation->SetTypeOverride(kParamTypeBoolean);
    // Connecting again copies the target's description, and so does each later change to it; the
    // override has to survive both.
    f.animation->Connect(f.target);
    EXPECT_EQ(f.animation->GetInfo().GetType(), kParamTypeBoolean);
    f.target.GetEditableInfo().SetMax(20);
    EXPECT_EQ(f.animation->GetInfo().GetType(), kParamTypeBoolean);
    EXPECT_EQ(f.animation->GetInfo().GetMax(), 20);
    // -1 removes the override. The unit change then brings a fresh copy of the description, and
    // with it the target's own type.
    f.animation->SetTypeOverride(-1);
    f.target.GetEditableInfo().SetUnit("dB");
    EXPECT_EQ(f.animation->GetInfo().GetType(), kParamTypeContinuous);
}

TEST(CaptureParamAnimation, DisconnectingMidGestureEndsItOnTheTarget)
{
    AnimationFixture f;
    f.animation->BeginCapture();
    f.animation->SetValue(5);
    // Disconnecting during the glide must close the gesture right away, as no later step will
    // reach this target. The 9 set afterwards stays with the animation.
    f.animation->Disconnect();
    EXPECT_FALSE(f.target.IsCaptured());
    f.animation->SetValue(9);
    f.Step(300);
    EXPECT_NE(f.target.GetValue(), 9);
}

} // namespace
