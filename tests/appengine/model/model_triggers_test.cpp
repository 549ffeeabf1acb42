/*
 * Tests the parts of the model that react to events: triggers, the timer, the event connector, the
 * group listener and the command that opens addresses. The trigger tests share STriggerRig, whose
 * capture and action write "begin", "end" and "run" into one journal, so a single comparison
 * checks both which calls came and their order. Asynchronous runs wait in the queued invoker until
 * Pump, which lets a test pause, disconnect or clear between an event and its run. Timers are kept
 * in a plain list and opened addresses in a vector, so nothing waits for real time or starts a
 * browser.
 */
#include "appengine/model/model_triggers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/model_action.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/app_objects_dictionary.h"
#include "core/message_log.h"
#include "core/value_holders.h"
#include "datamodel/constant_param_adapter.h"
#include "datamodel/object_groups.h"
#include "math/function.h"
#include "system/shell.h"
#include "system/thread_invokers.h"
#include "tests/appengine/model/model_handlers_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

using HandlerTest::CQueuedInvoker;

// Keeps registrations without firing them; a test executes the stored command itself. Duplicates
// are not filtered, so a timer that registers twice without leaving first shows up as two entries.
class CManualTimers final : public System::ITimerProvider
{
public:
    void AddTimer(int periodMs, Core::ICommand* command) override { timers.push_back({periodMs, command}); }
    void RemoveTimer(Core::ICommand* command, bool) override
    {
        // Matches by address and removes every entry with that command; an unknown command changes
        // nothing.
        std::erase_if(timers, [&](const auto& timer) { return timer.second == command; });
    }
    std::vector<std::pair<int, Core::ICommand*>> timers;
};

// The GUI's capture counts nested begins; every call is journalled.
class CCountedCapture final : public Core::ICapture
{
public:
    explicit CCountedCapture(std::vector<std::string>& journal) : m_journal(journal) {}
    // The two events are offered but not raised by BeginCapture or EndCapture, so a listener
    // connected to them hears nothing in these tests.
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_begin; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_end; }
    bool IsCaptured() const override { return count > 0; }
    void BeginCapture() override
    {
        ++count;
        m_journal.push_back("begin");
    }
    void EndCapture() override
    {
        // The count stops at 0, but a surplus end is still written to the journal, where the
        // comparison catches it.
        if (count > 0)
            --count;
        m_journal.push_back("end");
    }
    int count = 0;

private:
    std::vector<std::string>& m_journal;
    Core::CEventProvider m_begin;
    Core::CEventProvider m_end;
};

// An action that writes "run" and the capture state into a journal.
struct STriggerRig
{
    // The action holds this, so a rig must stay where it was built. It asks the capture when it
    // runs, so "run captured" means that a gesture was open at the run, not merely at the event.
    STriggerRig()
        : action(Core::MakeCommand([this] { journal.push_back(capture.IsCaptured() ? "run captured" : "run"); })
                     .release(),
                 true)
    {
    }

    // Must stand before capture, which binds a reference to it while the rig is being built.
    std::vector<std::string> journal;
    CCountedCapture capture{journal};
    Core::CEventProvider event;
    DataModel::Objects::CAction action;
    CQueuedInvoker invoker;
};

using Journal = std::vector<std::string>;

// A dictionary entry that exposes object as I, without owning it.
template <class I> Runtime::IDynamicObject* Borrowed(I* object)
{
    // Only the entry is allocated here, and the dictionary it is added to receives it. The object
    // must stay alive for as long as it is reached through the entry.
    auto entry = new Runtime::CDynamicObject;
    entry->AddInterface<I>(object, 0);
    return entry;
}

TEST(ActionTrigger, JoinsAnOpenGestureAndMakesNoneWhenFree)
{
    STriggerRig rig;
    // SetAsync is not called, so the action runs inside Notify and no Pump is needed.
    CActionTrigger trigger(&rig.invoker, &rig.capture);
    trigger.SetAction(&rig.action);
    trigger.SetEvent(&rig.event);
    rig.event.Notify();
    EXPECT_EQ(rig.journal, (Journal{"run"}));

    // Inside the user's gesture the action runs between a begin and an end of the trigger's,
    // and the user's gesture stays open.
    rig.journal.clear();
    rig.capture.BeginCapture();
    rig.event.Notify();
    // The first "begin" is the user's, the second the trigger's. The count goes 1, 2 and back to
    // 1, which leaves the user's gesture open, while GetCaptureCount tells of the trigger's own
    // and is back at 0.
    EXPECT_EQ(rig.journal, (Journal{"begin", "begin", "run captured", "end"}));
    EXPECT_EQ(rig.capture.count, 1);
    EXPECT_EQ(trigger.GetCaptureCount(), 0);
}

TEST(ActionTrigger, PausedEventsRunOnceOnResumeAndConditionsGate)
{
    STriggerRig rig;
    Math::CConstant level(0.0);
    DataModel::Objects::CConstantToCaptureParamAdapter condition(&level, false);
    Core::CEventProvider other;
    // A synchronous trigger works without an invoker and without a capture.
    CActionTrigger trigger(nullptr, nullptr);
    trigger.SetAction(&rig.action);
    trigger.SetEvent(&rig.event);
    trigger.SetCondition(&condition);
    trigger.SetPaused(true);
    rig.event.Notify();
    rig.event.Notify();
    EXPECT_TRUE(rig.journal.empty());
    // The condition was 0 when both events came and is 1 at the resume. The single run shows that
    // the events were merged, and that they were not dropped for the condition's value on arrival.
    level.SetValue(1.0);
    trigger.SetPaused(false);
    EXPECT_EQ(rig.journal, (Journal{"run"}));

    // NaN needs its own case: it compares unequal to 0, so a plain test against 0 would let the
    // action run.
    for (double value : {0.0, std::nan("")}) {
        level.SetValue(value);
        rig.event.Notify();
    }
    EXPECT_EQ(rig.journal.size(), 1u);
    // A new event leaves the old one.
    trigger.SetEvent(&other);
    // 2.0 shows that the condition need not be exactly 1. The old event adds no run and the new
    // one adds one, which takes the journal from 1 to 2.
    level.SetValue(2.0);
    rig.event.Notify();
    other.Notify();
    EXPECT_EQ(rig.journal.size(), 2u);
}

// An asynchronous trigger of the rig's action and event, inside the user's gesture.
std::unique_ptr<CActionTrigger> MakeAsyncTriggerInGesture(STriggerRig& rig, System::IThreadInvoker* invoker)
{
    auto trigger = std::make_unique<CActionTrigger>(invoker, &rig.capture);
    trigger->SetAsync(true);
    trigger->SetAction(&rig.action);
    trigger->SetEvent(&rig.event);
    rig.capture.BeginCapture();
    // Cleared after the user's begin, so the tests see just the trigger's marks, while the capture
    // count starts at 1.
    rig.journal.clear();
    return trigger;
}

TEST(ActionTrigger, AsyncRunsGoThroughTheInvokerAndARefusedRunEndsItsGesture)
{
    STriggerRig rig;
    const std::unique_ptr<CActionTrigger> trigger = MakeAsyncTriggerInGesture(rig, &rig.invoker);
    rig.event.Notify();
    // The trigger joins the gesture when the event comes, not when the run does, so the gesture
    // stays open while the run waits in the queue.
    EXPECT_EQ(rig.journal, (Journal{"begin"}));
    rig.invoker.Pump();
    EXPECT_EQ(rig.journal, (Journal{"begin", "run captured", "end"}));

    rig.journal.clear();
    // A refused run will not come to end the gesture that was begun for it, so the trigger has to
    // end it at once. The count returns to the user's 1.
    rig.invoker.refuse = true;
    rig.event.Notify();
    EXPECT_EQ(rig.journal, (Journal{"begin", "end"}));
    EXPECT_EQ(rig.capture.count, 1);
}

// The trigger is paused (its item retired) while its run waits in the queue: the run is put off
// until the trigger comes back, but the gesture it joined ends now, so the user's own end closes
// the host's edit.
TEST(ActionTrigger, AQueuedRunFindingTheTriggerPausedEndsItsGesture)
{
    STriggerRig rig;
    const std::unique_ptr<CActionTrigger> trigger = MakeAsyncTriggerInGesture(rig, &rig.invoker);
    rig.event.Notify();
    trigger->SetPaused(true);
    rig.invoker.Pump();
    EXPECT_EQ(rig.journal, (Journal{"begin", "end"}));
    EXPECT_EQ(trigger->GetCaptureCount(), 0);
    // The count is 1 here, the user's own. A begin left over from the trigger would keep it at 1
    // after this end instead of 0.
    rig.capture.EndCapture();
    EXPECT_EQ(rig.capture.count, 0);

    // Back, the put-off run goes once, outside any gesture.
    rig.journal.clear();
    trigger->SetPaused(false);
    rig.invoker.Pump();
    // The user's gesture is closed by now, so the trigger opens none of its own and the mark is a
    // plain "run".
    EXPECT_EQ(rig.journal, (Journal{"run"}));
    EXPECT_EQ(trigger->GetCaptureCount(), 0);
}

// Each invoker deletes an owned command it refuses; the trigger hands its run over and never
// frees it again (ASan sees a second free).
TEST(ActionTrigger, ARefusedRunIsFreedOnceWhicheverInvokerRefusedIt)
{
    System::CThreadCallQueue unbound; // no thread: refuses
    // The three refuse at different places: unbound has no thread, disabled is switched off
    // itself, and overUnbound is not switched off but passes the run to the queue that refuses it.
    System::CCancellableThreadInvoker disabled(&unbound);
    disabled.SetEnabled(false);
    System::CCancellableThreadInvoker overUnbound(&unbound);
    for (System::IThreadInvoker* invoker :
         std::initializer_list<System::IThreadInvoker*>{&unbound, &disabled, &overUnbound}) {
        STriggerRig rig;
        const std::unique_ptr<CActionTrigger> trigger = MakeAsyncTriggerInGesture(rig, invoker);
        rig.event.Notify();
        EXPECT_EQ(rig.journal, (Journal{"begin", "end"}));
        EXPECT_EQ(rig.capture.count, 1);
    }
}

TEST(ActionTrigger, AQueuedRunNeverReachesATriggerOfAClearedModel)
{
    STriggerRig rig;
    CSkinModel model(nullptr, &rig.invoker, nullptr, nullptr);
    // Uses the model's invoker rather than the rig's, because it is through that one that Clear
    // can cancel the waiting runs.
    auto* trigger = new CActionTrigger(model.GetThreadInvoker(), &rig.capture);
    // The trigger is handed to the model and not deleted here. After Clear the test looks at the
    // rig alone, not at the trigger.
    model.AddPausable(trigger, 1);
    model.SetEnabled(true);
    trigger->SetAsync(true);
    trigger->SetAction(&rig.action);
    trigger->SetEvent(&rig.event);
    rig.capture.BeginCapture();
    rig.journal.clear();
    rig.event.Notify();
    // Unlike events during a pause, queued ones are not merged: two events open two gestures. The
    // count goes from 1 to 3, and Clear has to bring it back to 1.
    rig.event.Notify();
    // The skin closes while the runs are queued: their captures end at once, the runs never come.
    model.Clear();
    EXPECT_EQ(rig.journal, (Journal{"begin", "begin", "end", "end"}));
    rig.invoker.Pump();
    EXPECT_EQ(rig.journal, (Journal{"begin", "begin", "end", "end"}));
    EXPECT_EQ(rig.capture.count, 1);
}

TEST(ActionTrigger, DisconnectEndsOpenGesturesAndTheQueuedRunFindsNoAction)
{
    STriggerRig rig;
    CActionTrigger trigger(&rig.invoker, &rig.capture);
    trigger.SetAsync(true);
    trigger.SetAction(&rig.action);
    trigger.SetEvent(&rig.event);
    rig.capture.BeginCapture();
    rig.journal.clear();
    rig.event.Notify();
    trigger.Disconnect();
    EXPECT_EQ(rig.journal, (Journal{"begin", "end"}));
    // The run is still in the queue after Disconnect, so it must cope with finding no action. The
    // Notify after it checks that the event no longer reaches the trigger.
    rig.invoker.Pump();
    rig.event.Notify();
    EXPECT_EQ(rig.journal, (Journal{"begin", "end"}));
}

TEST(AppEngineTimer, RegistersWhileEnabledWithAtLeastTheMinimumPeriod)
{
    CManualTimers timers;
    int elapsed = 0;
    auto count = Core::MakeCommand([&] { ++elapsed; });
    auto timer = std::make_unique<CAppEngineTimer>(&timers);
    timer->GetElapsedEvent()->Connect(count.get());
    int changes = 0;
    auto changed = Core::MakeCommand([&] { ++changes; });
    timer->GetEnableChangedEvent()->Connect(changed.get());

    // While the timer is disabled this just stores the period; SetEnabled then registers with the
    // stored 250.
    timer->SetRefreshTime(250);
    EXPECT_TRUE(timers.timers.empty()); // disabled: nothing registered
    timer->SetEnabled(true);
    ASSERT_EQ(timers.timers.size(), 1u);
    EXPECT_EQ(timers.timers[0].first, 250);
    // Stands in for the provider's tick: the registered command raises the elapsed event.
    timers.timers[0].second->Execute();
    EXPECT_EQ(elapsed, 1);

    // A short period is raised to the minimum for the provider, but GetRefreshTime still returns
    // what was set. The size of 1 shows that each change replaces the old registration instead of
    // adding one.
    for (int period : {0, -5, 9}) {
        timer->SetRefreshTime(period);
        ASSERT_EQ(timers.timers.size(), 1u);
        EXPECT_EQ(timers.timers[0].first, CAppEngineTimer::kMinimumPeriodMs) << period;
        EXPECT_EQ(timer->GetRefreshTime(), period);
    }
    // Enabling an enabled timer is no change, so the listener's count stays at 1.
    timer->SetEnabled(true);
    EXPECT_EQ(changes, 1);
    // Retired with its item, it leaves the provider, enabled still, and comes back.
    timer->SetRetired(true);
    EXPECT_TRUE(timers.timers.empty());
    // Stored while retired without registering, and used once the timer comes back.
    timer->SetRefreshTime(40);
    EXPECT_TRUE(timers.timers.empty());
    EXPECT_TRUE(timer->IsEnabled());
    timer->SetRetired(false);
    ASSERT_EQ(timers.timers.size(), 1u);
    EXPECT_EQ(timers.timers[0].first, 40);
    // Destroying an enabled timer unregisters it and tells its listeners first.
    timer.reset();
    EXPECT_TRUE(timers.timers.empty());
    // The second change comes from the destruction; retiring and coming back raised none. The
    // listener must therefore still be alive at the reset.
    EXPECT_EQ(changes, 2);
}

TEST(EventConnector, ListensUntilDisconnected)
{
    Core::CEventProvider event;
    int heard = 0;
    auto listener = Core::MakeCommand([&] { ++heard; });
    CEventConnector connector(&event, listener.get());
    event.Notify();
    connector.Disconnect();
    event.Notify();
    EXPECT_EQ(heard, 1);
}

TEST(GroupModelListener, FollowsMatchingObjectsUnderTheirAliasAndNeverJoinsItsOwnGroup)
{
    CAppObjectsDictionary objects;
    DataModel::CObjectsGroup group;
    Core::CEventProvider a;
    Core::CEventProvider b;
    Core::CEventProvider other;
    objects.Add("eq.low", Borrowed<Core::IEventProvider>(&a), 1);
    objects.Add("filter.q", Borrowed<Core::IEventProvider>(&other), 1);
    objects.Add("eq.all", Borrowed<DataModel::IObjectsGroup>(&group), 1);
    // The part matched by the star becomes the name in the group: "eq.low" joins as "low".
    // "eq.all" matches too but is the group itself, and "filter.q" does not match.
    CGroupModelListener listener(&objects, &group, "eq.*", "*");
    ASSERT_TRUE(listener.Connect());
    EXPECT_NE(Orlo::TestLookups::GetObject(group.GetObjects(), "low"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(group.GetObjects(), "all"), nullptr); // the group itself
    EXPECT_EQ(Orlo::TestLookups::GetObject(group.GetObjects(), "q"), nullptr);

    // Added after Connect, so the listener must follow the dictionary and not just read it once.
    objects.Add("eq.high", Borrowed<Core::IEventProvider>(&b), 1);
    EXPECT_NE(Orlo::TestLookups::GetObject(group.GetObjects(), "high"), nullptr);
    objects.Remove("eq.low");
    EXPECT_EQ(Orlo::TestLookups::GetObject(group.GetObjects(), "low"), nullptr);

    listener.Disconnect();
    Core::CEventProvider mid;
    objects.Add("eq.mid", Borrowed<Core::IEventProvider>(&mid), 1);
    EXPECT_EQ(Orlo::TestLookups::GetObject(group.GetObjects(), "mid"), nullptr);
    group.Disconnect(); // before the members go
    EXPECT_FALSE(CGroupModelListener(nullptr, &group, "*", nullptr).Connect());
}

TEST(OpenUrlCommand, OpensOnlyWebAndMailAddresses)
{
    // Static, so the lambda can use it without a capture. It outlives the test body, which is why
    // it is cleared first.
    static std::vector<std::string> opened;
    opened.clear();
    CoreUtilities::CMemMessageLog log;
    COpenUrlFunctionWrapperCommand command(&log, [](const char* url, const char*) {
        opened.emplace_back(url);
        return true;
    });
    command.Execute(); // nothing connected
    DataModel::Objects::CCaptureString url;
    command.Connect(url);
    // Outside a click or key press (a timer, a model change) nothing opens.
    url.SetValue("https://tarvo.example/?d=secret");
    command.Execute();
    EXPECT_TRUE(opened.empty());
    // The one message comes from the refusal outside a gesture, so the earlier Execute with
    // nothing connected logged nothing.
    EXPECT_EQ(log.GetCount(1), 1u);
    for (const char* text : {"https://tarvo.example/manual", "HTTP://x.example", "mailto:help@tarvo.example",
                             "file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "http://", ""}) {
        // Lives for one pass, so each address is tried within a user gesture of its own and the
        // refusals below are due to the text alone.
        const System::CUserGestureScope click;
        url.SetValue(text);
        command.Execute();
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"https://tarvo.example/manual", "HTTP://x.example",
                                                "mailto:help@tarvo.example"}));
    // Eight texts are tried and three opened. The five refusals, among them the empty text and the
    // scheme without a host, add to the earlier one: 1 + 5 = 6.
    EXPECT_EQ(log.GetCount(1), 6u);
    command.Disconnect();
    command.Execute();
    EXPECT_EQ(opened.size(), 3u);
}

} // namespace
