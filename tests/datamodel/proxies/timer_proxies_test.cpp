/*
 * Checks proxies that put a timer between a target, which may change on another thread, and the
 * listeners of the proxy. A change of the target is only noted when it happens; the cached value
 * and the events catch up at the next tick, which CFakeTimers runs when a test calls Tick. Writes
 * made through a proxy go the other way and reach the target at once. Parameter proxies cache a
 * number, while object proxies drop their cache at the tick and fetch the value again when asked.
 * The tests declare timers and target before the proxy, so the proxy goes first and can still
 * unregister from both.
 */
#include "datamodel/proxies/timer_proxies.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <thread>

#include "datamodel/proxies/mt_capture_objects.h"
#include "math/function.h"
#include "tests/datamodel/event_counter.h"
#include "tests/datamodel/proxies/proxy_test_support.h"

namespace {

using Orlo::DataModel::TCaptureObjectTimerProxy;
using Orlo::DataModel::TConstCaptureObjectTimerProxy;
using Orlo::DataModel::Objects::CCaptureParamTimerProxy;
using Orlo::DataModel::Objects::CConstCaptureParamTimerProxy;
using Orlo::DataModel::Objects::CMTCaptureParam;
using Orlo::DataModel::Objects::CMTCaptureString;
using Orlo::DataModel::Objects::IConstStringInfo;
using Orlo::Tests::CEventCounter;
using Orlo::Tests::CFakeTimers;

// NaN differs from every number, itself included, so the polling table gives it a row of its own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using CStringTimerProxy = TCaptureObjectTimerProxy<const char*, IConstStringInfo>;

// A thread-safe parameter with range [0, 10], as the plug-in's values are.
struct CTarget
{
    // The maximum is set before the value. With it at 10, a write of 20 is stored as 10, which the
    // write test relies on.
    CTarget()
    {
        param.GetEditableInfo().SetMax(10);
        param.SetValue(1);
    }
    CMTCaptureParam param;
};

TEST(ParamTimerProxy, ReportsAChangeAtTheNextTickOnce)
{
    CFakeTimers timers;
    CTarget target;
    CConstCaptureParamTimerProxy proxy(&target.param, &timers);
    // Constructing the proxy is enough to register its single timer; the default period is 50 ms.
    ASSERT_EQ(timers.GetCount(), 1);
    EXPECT_EQ(timers.GetPeriod(0), 50);
    CEventCounter counter(proxy.GetValueChangedEvent());

    // Changed on another thread: its listener only sets a flag there.
    std::thread writer([&] {
        target.param.SetValue(3);
        target.param.SetValue(1); // back again: still one report at the tick
    });
    // Joining first makes sure that both writes are done, so a count of 0 proves that the writer's
    // thread notified nobody.
    writer.join();
    EXPECT_EQ(counter.Count(), 0);
    timers.Tick();
    EXPECT_EQ(counter.Take(), 1);
    // The value equals the one cached before, yet one event was sent: without polling, the noted
    // change decides and not a comparison of values.
    EXPECT_EQ(proxy.GetValue(), 1);
    timers.Tick();
    EXPECT_EQ(counter.Take(), 0);
}

TEST(ParamTimerProxy, PollingReportsOnlyValuesThatDiffer)
{
    struct Case
    {
        double cached;
        double next;
        int notifications;
    };
    // Going from 1 to 2 gives one event, from 1 to 1 none. Going from 1 to NaN gives none either,
    // so a poll does not take NaN for a difference.
    const Case cases[] = {{1, 1, 0}, {1, 2, 1}, {1, kNaN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cached << " then " << c.next);
        CFakeTimers timers;
        CMTCaptureParam target; // unclipped through the store operation
        // Stored before the proxy exists, so this is the value the proxy starts from and not a
        // change it has to report.
        target.ApplyValue(c.cached);
        CConstCaptureParamTimerProxy proxy(&target, &timers);
        proxy.SetPolling(true);
        CEventCounter counter(proxy.GetValueChangedEvent());
        target.ApplyValue(c.next);
        timers.Tick();
        EXPECT_EQ(counter.Take(), c.notifications);
    }
}

TEST(ParamTimerProxy, PauseAndDisabledUpdatesHoldChangesBack)
{
    CFakeTimers timers;
    CTarget target;
    CConstCaptureParamTimerProxy proxy(&target.param, &timers);
    CEventCounter counter(proxy.GetValueChangedEvent());

    // A pause delays a change but does not lose it. The tick during the pause leaves the cached 1
    // alone, and the first tick afterwards brings the 4 with a single event.
    proxy.SetPaused(true);
    EXPECT_TRUE(proxy.IsPaused());
    target.param.SetValue(4);
    timers.Tick();
    EXPECT_EQ(counter.Take(), 0);
    EXPECT_EQ(proxy.GetValue(), 1);
    proxy.SetPaused(false);
    timers.Tick();
    EXPECT_EQ(counter.Take(), 1);
    EXPECT_EQ(proxy.GetValue(), 4);

    // Disabled updates hold values back in the same way: 5 arrives only with the tick after
    // updates are enabled again. The final count of 1 covers both ticks.
    proxy.SetUpdateEnabled(false);
    target.param.SetValue(5);
    timers.Tick();
    EXPECT_EQ(proxy.GetValue(), 4);
    proxy.SetUpdateEnabled(true);
    timers.Tick();
    EXPECT_EQ(proxy.GetValue(), 5);
    EXPECT_EQ(counter.Take(), 1);
}

TEST(ParamTimerProxy, ACaptureBegunAndEndedBetweenTwoTicksIsNotReported)
{
    CFakeTimers timers;
    CTarget target;
    CConstCaptureParamTimerProxy proxy(&target.param, &timers);
    CEventCounter begins(proxy.GetBeginCaptureEvent());
    CEventCounter ends(proxy.GetEndCaptureEvent());

    // The proxy compares capture states at ticks. Here both ticks see a target that is not
    // captured, so neither event is sent.
    target.param.BeginCapture();
    target.param.EndCapture();
    timers.Tick();
    EXPECT_EQ(begins.Count() + ends.Count(), 0);

    target.param.BeginCapture();
    target.param.SetValue(2); // a capture does not hold values back
    timers.Tick();
    EXPECT_TRUE(proxy.IsCaptured());
    EXPECT_EQ(proxy.GetValue(), 2);
    target.param.EndCapture();
    timers.Tick();
    // The begin was announced by the tick before and the end by this one. Both counters are read
    // only now, so a repeated event would show up too.
    EXPECT_EQ(begins.Take(), 1);
    EXPECT_EQ(ends.Take(), 1);
}

TEST(ParamTimerProxy, WritesGoToTheTargetAtOnceInOrder)
{
    CFakeTimers timers;
    CTarget target;
    CCaptureParamTimerProxy proxy(&target.param, &timers);
    CEventCounter counter(proxy.GetValueChangedEvent());
    CEventCounter begins(proxy.GetBeginCaptureEvent());
    CEventCounter ends(proxy.GetEndCaptureEvent());

    proxy.EndCapture(); // not captured: forwarded, nothing announced
    EXPECT_EQ(ends.Take(), 0);
    proxy.BeginCapture();
    // The proxy is already captured, so the second call announces nothing and the count stays at
    // one.
    proxy.BeginCapture();
    EXPECT_EQ(begins.Take(), 1);
    EXPECT_TRUE(target.param.IsCaptured());

    proxy.SetValue(1); // the cached value, nothing pending
    EXPECT_EQ(counter.Take(), 0);
    proxy.SetValue(20); // the target clips; the proxy keeps what it wrote
    EXPECT_EQ(counter.Take(), 1);
    EXPECT_EQ(target.param.GetValue(), 10);
    EXPECT_EQ(proxy.GetValue(), 20);
    timers.Tick(); // the target's report was consumed by the write
    EXPECT_EQ(counter.Take(), 0);

    // The text is taken as a number, and 7 lies within [0, 10], so clipping plays no part this
    // time.
    proxy.SetValueText("7");
    EXPECT_EQ(proxy.GetValue(), 7);
    EXPECT_EQ(counter.Take(), 1);
    proxy.EndCapture();
    // The proxy announced the end itself when EndCapture was called, so this tick must not
    // announce it a second time.
    timers.Tick();
    EXPECT_EQ(ends.Take(), 1);
    EXPECT_EQ(begins.Take(), 0);
}

TEST(ParamTimerProxy, ANewRefreshTimeReRegistersTheTimer)
{
    CFakeTimers timers;
    CTarget target;
    {
        CConstCaptureParamTimerProxy proxy(&target.param, &timers);
        // Setting the period it already has must not leave a second registration behind.
        proxy.SetRefreshTime(50);
        ASSERT_EQ(timers.GetCount(), 1);
        // A new period replaces the registration. If the old one stayed, the count would be 2 and
        // the proxy would be served twice.
        proxy.SetRefreshTime(20);
        ASSERT_EQ(timers.GetCount(), 1);
        EXPECT_EQ(timers.GetPeriod(0), 20);
        EXPECT_EQ(proxy.GetRefreshTime(), 20);
        // Zero or less (a skin's refresh_time_ms) waited about 49 days: the shortest period.
        for (int ms : {0, -5, INT_MIN}) {
            // All three inputs end up as 1, both at the timer provider and in what the proxy
            // reports back.
            proxy.SetRefreshTime(ms);
            EXPECT_EQ(timers.GetPeriod(0), 1) << ms;
            EXPECT_EQ(proxy.GetRefreshTime(), 1) << ms;
        }
    }
    // The proxy went out of scope with the block, and its destructor took the timer out.
    EXPECT_EQ(timers.GetCount(), 0);
    target.param.SetValue(2); // no listener of the proxy is left
}

TEST(ObjectTimerProxy, DropsTheCacheAtTheTickAndReadsTheTargetOnce)
{
    CFakeTimers timers;
    CMTCaptureString target;
    target.SetValue("a");
    CStringTimerProxy proxy(&target, &timers);
    CEventCounter counter(proxy.GetValueChangedEvent());
    // This read fills the cache, which is why "a" survives the two writes made by the thread
    // below.
    EXPECT_STREQ(proxy.GetValue(), "a");

    std::thread writer([&] {
        target.SetValue("b");
        target.SetValue("c");
    });
    writer.join();
    EXPECT_STREQ(proxy.GetValue(), "a"); // until the tick
    timers.Tick();
    EXPECT_EQ(counter.Take(), 1);
    // The target is read only now, after the tick, so the proxy goes from "a" straight to "c" and
    // "b" is never seen.
    EXPECT_STREQ(proxy.GetValue(), "c");
    timers.Tick();
    EXPECT_EQ(counter.Take(), 0);

    target.SetValue(nullptr);
    timers.Tick();
    EXPECT_EQ(proxy.GetValue(), nullptr);
    target.SetValue("d"); // an empty cache asks again
    // No tick was needed: once the cached text is null, each read goes to the target, unlike the
    // cached "a" above.
    EXPECT_STREQ(proxy.GetValue(), "d");
}

TEST(ObjectTimerProxy, WritesAlwaysAnnounceAndCacheWhatTheTargetKept)
{
    CFakeTimers timers;
    CMTCaptureString target;
    target.SetValue("a");
    CStringTimerProxy proxy(&target, &timers);
    CEventCounter counter(proxy.GetValueChangedEvent());
    // Writing the same text still sends an event, whereas the parameter proxy stays silent when
    // its cached value is written again.
    proxy.SetValue("a");
    EXPECT_EQ(counter.Take(), 1);
    proxy.SetValueText("b");
    EXPECT_EQ(counter.Take(), 1);
    EXPECT_STREQ(proxy.GetValue(), "b");
    // The write has already used up the target's own report, so the tick has nothing to add.
    timers.Tick();
    EXPECT_EQ(counter.Take(), 0);
}

TEST(ObjectTimerProxy, CaptureTransitionsAreMirroredWhileValueUpdatesWait)
{
    CFakeTimers timers;
    CMTCaptureString target;
    TConstCaptureObjectTimerProxy<const char*, IConstStringInfo> proxy(&target, &timers);
    CEventCounter changes(proxy.GetValueChangedEvent());
    CEventCounter begins(proxy.GetBeginCaptureEvent());

    // Disabling updates holds back value events only. The tick still passes on the begin of the
    // capture, while "x" stays pending.
    proxy.SetUpdateEnabled(false);
    target.BeginCapture();
    target.SetValue("x");
    timers.Tick();
    EXPECT_EQ(begins.Take(), 1);
    EXPECT_EQ(changes.Take(), 0);

    // The pause is set before updates are enabled again, so there is no moment in which the
    // pending "x" could be delivered.
    proxy.SetPaused(true);
    proxy.SetUpdateEnabled(true);
    target.EndCapture();
    target.BeginCapture(); // cancels out
    timers.Tick();
    EXPECT_EQ(changes.Take(), 0);
    proxy.SetPaused(false);
    timers.Tick();
    EXPECT_EQ(changes.Take(), 1);
    // The proxy has been captured since the first tick, and the target is captured again at this
    // one, so there is no transition to announce.
    EXPECT_EQ(begins.Take(), 0);
    EXPECT_TRUE(proxy.IsCaptured());
}

TEST(ObjectTimerProxy, ACurveIsShownThroughAClone)
{
    CFakeTimers timers;
    Orlo::DataModel::Objects::CMTCaptureCurve target;
    Orlo::DataModel::Objects::CCaptureCurveTimerProxy proxy(&target, &timers);
    const Orlo::Math::IFunction* first = &proxy.GetValue();
    EXPECT_NE(first, &target.GetValue());
    EXPECT_EQ(&proxy.GetValue(), first); // read once, then cached
    EXPECT_EQ(first->Evaluate(0.5), 0.5);
    // The argument is the proxy's own cached copy, which this call may replace, so the pointer
    // taken above is not used any more.
    proxy.SetValue(*first); // the held copy itself: the target clones it before it goes
    EXPECT_NE(&target.GetValue(), &proxy.GetValue());
    EXPECT_EQ(proxy.GetValue().Evaluate(0.25), 0.25);
}

} // namespace
