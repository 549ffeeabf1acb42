/*
 * Checks recorders that sample a source on a timer and present the history as a function of time,
 * with 0 as the newest sample and negative seconds as the past. One records a parameter into a
 * curve, the other records whole curves into a surface. A manual clock supplies the time stamps
 * and manual timers trigger the sampling, so a test advances the clock and then ticks. Duration
 * and refresh period together decide the size of the history, and changing either one clears it.
 */
#include "datamodel/recorders.h"

#include <memory>

#include <gtest/gtest.h>

#include "event_counter.h"
#include "link_test_support.h"

namespace {

using namespace Orlo::DataModel::Objects;
using Orlo::Tests::CEventCounter;
using Orlo::Tests::CManualCounter;
using Orlo::Tests::CManualTimers;
using Orlo::Tests::SetUpParam;

struct CurveRecorderFixture
{
    CManualCounter clock;
    CManualTimers timers;
    CCaptureParam param;
    // Declared last so that it is destroyed first, while the parameter, timers and clock it points
    // to still exist. Being a pointer, it can be built after the parameter is set up.
    std::unique_ptr<CCurveFromParamOverTime> recorder;
    CurveRecorderFixture()
    {
        // The value 0.5 and the default 0.25 differ on purpose, so a test can tell a recorded
        // sample from the default shown while the history is empty.
        SetUpParam(param, -1, 1, 0.5, "Level");
        param.GetEditableInfo().SetDefault(0.25);
        recorder = std::make_unique<CCurveFromParamOverTime>(&param, &timers, &clock);
    }
    // The clock moves before the timers run, so a sample taken in this tick carries the new time.
    void Tick(double ms)
    {
        clock.AdvanceMs(ms);
        timers.Tick();
    }
};

TEST(CurveFromParamOverTime, NewRecorderHasATenSecondAxisAndAFiftyMillisecondTimer)
{
    CurveRecorderFixture f;
    const IConstParamInfo& x = *f.recorder->GetInfo().GetXInfo();
    EXPECT_DOUBLE_EQ(x.GetMin(), -10);
    EXPECT_EQ(x.GetMax(), 0);
    EXPECT_STREQ(x.GetName(), "time");
    EXPECT_STREQ(x.GetUnit(), "s");
    EXPECT_STREQ(f.recorder->GetInfo().GetYInfo()->GetName(), "Level");
    EXPECT_EQ(f.recorder->GetRefreshTime(), 50);
    ASSERT_EQ(f.timers.GetCount(), 1);
    EXPECT_EQ(f.timers.GetPeriod(0), 50);
    EXPECT_EQ(f.recorder->GetSweptValues().GetCapacity(), 256); // 200 points, raised
    EXPECT_DOUBLE_EQ(f.recorder->GetValue().Evaluate(0), 0.25); // nothing recorded: the default
    EXPECT_FALSE(f.recorder->IsCaptured());
}

struct CountCase
{
    int durationMs;
    int refreshMs;
    // Duration divided by period, raised to a power of two: 5000 / 50 = 100 gives 128, and 1000 /
    // 1 = 1000 gives 1024. A negative duration ends at the minimum of 2.
    int capacity;
    // The period the recorder reports back, which differs from refreshMs only in the row with 0.
    int period;
};

const CountCase kCountCases[] = {
    {5000, 50, 128, 50}, // 100 points
    {10000, 100, 128, 100},
    {1000, 0, 1024, 1}, // a period of 0 counts as 1 ms
    {-5000, 50, 2, 50}, // no points asked for: the smallest ring
};

TEST(CurveFromParamOverTime, PointCountFollowsDurationAndPeriod)
{
    for (const auto& c : kCountCases) {
        SCOPED_TRACE(testing::Message() << c.durationMs << " ms every " << c.refreshMs << " ms");
        CurveRecorderFixture f;
        f.recorder->SetRefreshTime(c.refreshMs);
        f.recorder->SetDuration(c.durationMs);
        EXPECT_EQ(f.recorder->GetSweptValues().GetCapacity(), c.capacity);
        EXPECT_EQ(f.recorder->GetRefreshTime(), c.period);
        EXPECT_EQ(f.timers.GetPeriod(0), c.refreshMs);
    }
}

TEST(CurveFromParamOverTime, SamplesOnTheTimerWithTimeStampsFromConstruction)
{
    CurveRecorderFixture f;
    CEventCounter changes(f.recorder->GetValueChangedEvent());
    // Samples 0.5 at 50 ms; the next tick samples -0.5 at 100 ms. The newest point is read at 0
    // and the older one at -0.05 s.
    f.Tick(50);
    f.param.SetValue(-0.5);
    f.Tick(50);
    EXPECT_EQ(f.recorder->GetSweptValues().GetPointsCount(), 2);
    EXPECT_EQ(changes.Take(), 2);
    EXPECT_DOUBLE_EQ(f.recorder->GetValue().Evaluate(0), -0.5); // the newest point
    // Time stamps are single precision, so a point 50 ms back is found only to about 1e-6.
    EXPECT_NEAR(f.recorder->GetValue().Evaluate(-0.05), 0.5, 1e-4);

    // A tick during a pause neither samples nor notifies, but the clock runs on.
    f.recorder->SetPaused(true);
    f.Tick(50);
    EXPECT_EQ(changes.Take(), 0);
    f.recorder->SetPaused(false);
    f.param.SetValue(1);
    f.Tick(50); // a pause's length after the previous point
    // The points now lie at 50, 100 and 200 ms, so the -0.5 sampled at 100 ms is 0.1 s behind the
    // newest one.
    EXPECT_NEAR(f.recorder->GetValue().Evaluate(-0.1), -0.5, 1e-4);

    f.recorder->SetRefreshTime(50); // clears the history even for the same period
    EXPECT_EQ(f.recorder->GetSweptValues().GetPointsCount(), 0);
}

TEST(CurveFromParamOverTime, UnboundRecorderRecordsNothing)
{
    CurveRecorderFixture f;
    // Without a parameter the recorder lets go of the old one completely: ticks send no event, and
    // an empty history reads 0 and not the old default of 0.25.
    f.recorder->SetParam(nullptr);
    CEventCounter changes(f.recorder->GetValueChangedEvent());
    f.Tick(50);
    EXPECT_EQ(changes.Take(), 0);
    EXPECT_EQ(f.recorder->GetValue().Evaluate(0), 0);
    f.param.GetEditableInfo().SetDefault(0.75); // no longer listened to
    EXPECT_EQ(f.recorder->GetValue().Evaluate(0), 0);
}

TEST(CaptureSurfaceFromCurveOverTime, RecordsCopiesOfTheCurve)
{
    CManualCounter clock;
    CManualTimers timers;
    CCaptureCurve curve(new Orlo::Math::CConstantFunction(2), true);
    CCaptureSurfaceFromCurveOverTime recorder(&curve, &timers, &clock);
    EXPECT_EQ(recorder.GetRefreshTime(), 100);
    // 10 s at one sample every 100 ms makes 100 points, raised to 128.
    EXPECT_EQ(recorder.GetSweptCurves().GetCapacity(), 128);
    EXPECT_DOUBLE_EQ(recorder.GetInfo().GetXInfo()->GetMin(), -10);
    clock.AdvanceMs(100);
    timers.Tick();
    curve.SetValue(Orlo::Math::CConstantFunction(5));
    clock.AdvanceMs(100);
    timers.Tick();
    EXPECT_EQ(recorder.GetSweptCurves().GetPointsCount(), 2);
    EXPECT_DOUBLE_EQ(recorder.GetValue().Evaluate(0, 0), 5);
    // The curve has been replaced since the first tick, so still finding 2 here shows that the
    // recorder kept a copy. The second argument does not matter with constant curves.
    EXPECT_NEAR(recorder.GetValue().Evaluate(-0.1, 0), 2, 1e-4); // single-precision time stamps
    CEventCounter changes(recorder.GetValueChangedEvent());
    // A new duration empties the history, and listeners get one event for it although no tick has
    // run.
    recorder.SetDuration(5000);
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_EQ(recorder.GetSweptCurves().GetPointsCount(), 0);
}

// Two ticks without time passing: the second point is refused, and both recorders still tell
// their listeners about each tick.
TEST(Recorders, ARepeatedTimeStampAddsNoPointButStillNotifies)
{
    CurveRecorderFixture f;
    CCaptureCurve curve(new Orlo::Math::CConstantFunction(2), true);
    CCaptureSurfaceFromCurveOverTime surface(&curve, &f.timers, &f.clock);
    CEventCounter curveChanges(f.recorder->GetValueChangedEvent());
    CEventCounter surfaceChanges(surface.GetValueChangedEvent());
    // Gives each recorder its one point, stamped 100 ms. The tick that follows bypasses the
    // fixture's Tick, so the clock stands still.
    f.Tick(100); // both timers are due
    f.timers.Tick();
    EXPECT_EQ(f.recorder->GetSweptValues().GetPointsCount(), 1);
    EXPECT_EQ(surface.GetSweptCurves().GetPointsCount(), 1);
    EXPECT_EQ(curveChanges.Take(), 2);
    EXPECT_EQ(surfaceChanges.Take(), 2);
}

} // namespace
