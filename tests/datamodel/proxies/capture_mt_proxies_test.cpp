/*
 * Exercises proxies that let one thread read and write parameters, strings, curves and actions
 * owned by another. Each test builds the source and two invokers, changes the source on the owner
 * thread through RunOn, and then looks at the proxy from the test thread. With a client invoker
 * the proxy is pushed: updates wait in the client's queue until Pump runs them. With a null client
 * it is polled, and the next read fetches the change. Writes through a proxy go to the source at
 * once, and descriptions are copies that outside items may hold on to while they are refreshed.
 */
#include "datamodel/proxies/capture_mt_proxies.h"

#include <gtest/gtest.h>

#include <memory>

#include "datamodel/proxies/shared_metadata.h"
#include "datamodel/thread_proxies.h"
#include "math/library_functions.h"
#include "tests/datamodel/event_counter.h"
#include "tests/datamodel/proxies/proxy_test_support.h"

namespace {

using Orlo::DataModel::Objects::CCaptureCurve;
using Orlo::DataModel::Objects::CCaptureCurveMTProxy;
using Orlo::DataModel::Objects::CCaptureParam;
using Orlo::DataModel::Objects::CCaptureParamMTProxy;
using Orlo::DataModel::Objects::CCaptureString;
using Orlo::DataModel::Objects::CCaptureStringMTProxy;
using Orlo::DataModel::Objects::CConstCaptureParamMTProxy;
using Orlo::DataModel::Objects::CMTSharedMetadata;
using Orlo::DataModel::Objects::IConstCaptureParam;
using Orlo::Tests::CEventCounter;
using Orlo::Tests::CProxyThreads;
using Orlo::Tests::CSwitchableInvoker;
using Orlo::Tests::RunOn;

// A parameter of the owner thread with range [0, 10].
struct CParamSource
{
    // The starting value of 1 is what later tests expect from a proxy that has seen no update. The
    // maximum of 10 matters for the clipping test.
    CParamSource()
    {
        param.GetEditableInfo().SetName("Gain");
        param.GetEditableInfo().SetMax(10);
        param.SetValue(1);
    }
    CCaptureParam param;
};

// Two source changes made before the client runs are merged: the values 2 and 3 give one
// notification, and the proxy then holds 3.
TEST(CaptureMTProxy, APushedProxyDeliversTwoSourceChangesAsOneNotificationOnTheClient)
{
    CProxyThreads threads;
    CParamSource source;
    CConstCaptureParamMTProxy proxy(&source.param, &threads.client, &threads.owner);
    bool onClient = false;
    // The handler records which thread it runs on, since a pushed proxy must notify on the client
    // and not on the owner thread that made the change.
    CEventCounter counter(proxy.GetValueChangedEvent(), [&] { onClient = threads.client.IsInvokerThread(); });

    RunOn(threads.owner, [&] {
        source.param.SetValue(2);
        source.param.SetValue(3);
    });
    EXPECT_EQ(counter.Count(), 0);
    threads.client.Pump();
    EXPECT_EQ(counter.Take(), 1);
    EXPECT_TRUE(onClient);
    EXPECT_EQ(proxy.GetValue(), 3);
    // The caller owns the returned array and has to release it with delete[].
    char* text = proxy.GetValueText();
    EXPECT_STREQ(text, "3.00");
    delete[] text;
}

// Without a client invoker there is no queue to pump, so the change stays pending until someone
// reads the proxy.
TEST(CaptureMTProxy, APolledProxyDeliversOnTheNextRead)
{
    CProxyThreads threads;
    CParamSource source;
    CConstCaptureParamMTProxy proxy(&source.param, nullptr, &threads.owner);
    double seen = -1;
    // The handler reads the proxy from inside its own notification. The new value must therefore
    // be in place before the event fires, and the nested read must not fire it again.
    CEventCounter counter(proxy.GetValueChangedEvent(), [&] { seen = proxy.GetValue(); });

    RunOn(threads.owner, [&] { source.param.SetValue(4); });
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(proxy.GetValue(), 4);
    EXPECT_EQ(counter.Take(), 1); // fired before GetValue returned, with the new value
    EXPECT_EQ(seen, 4);
}

TEST(CaptureMTProxy, WritesReachTheSourceAndAnnounceOnlyAChange)
{
    CProxyThreads threads;
    CParamSource source;
    CCaptureParamMTProxy proxy(&source.param, &threads.client, &threads.owner);
    CEventCounter counter(proxy.GetValueChangedEvent());
    CEventCounter sourceSets(source.param.GetValueSetEvent());

    proxy.SetValue(1); // the value it holds: written all the same, nothing announced
    EXPECT_EQ(counter.Take(), 0);
    threads.client.Pump();
    EXPECT_EQ(counter.Take(), 0);

    // The proxy updates its own copy and notifies inside the call, before any pump.
    proxy.SetValue(5);
    EXPECT_EQ(counter.Take(), 1);
    EXPECT_EQ(source.param.GetValue(), 5);
    threads.client.Pump(); // the source's own report of the write queued nothing
    EXPECT_EQ(counter.Take(), 0);
    // An explicit update announces itself even though the proxy already holds 5.
    proxy.UpdateValue();
    EXPECT_EQ(counter.Take(), 1);

    // With a maximum of 10 the source stores 10 while the proxy goes on answering 50, so the two
    // can differ after a write outside the range.
    proxy.SetValue(50); // the source clips; the proxy keeps what it was given
    EXPECT_EQ(source.param.GetValue(), 10);
    EXPECT_EQ(proxy.GetValue(), 50);

    // The queue is pumped before the proxy is read, so that the value parsed from the text has
    // arrived.
    proxy.SetValueText("7");
    threads.client.Pump();
    EXPECT_EQ(proxy.GetValue(), 7);
}

TEST(CaptureMTProxy, AWriteThatCannotReachTheSourceChangesNothing)
{
    CProxyThreads threads;
    CParamSource source;
    // Wraps the real owner invoker so that a test can make it turn work away while the owner
    // thread keeps running.
    CSwitchableInvoker owner(threads.owner);
    CCaptureParamMTProxy proxy(&source.param, &threads.client, &owner);
    CEventCounter counter(proxy.GetValueChangedEvent());

    owner.SetRefusing(true);
    // The write to the source comes first: when the owner refuses it, the proxy keeps 1 and fires
    // nothing, so it never shows a value the source did not get.
    proxy.SetValue(6);
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(proxy.GetValue(), 1);
    owner.SetRefusing(false);
}

TEST(CaptureMTProxy, GesturesAreMirroredOnce)
{
    CProxyThreads threads;
    CParamSource source;
    // The gesture starts before the proxy exists, so the proxy has to take the captured state over
    // during construction rather than from an event.
    RunOn(threads.owner, [&] { source.param.BeginCapture(); });
    CCaptureParamMTProxy proxy(&source.param, &threads.client, &threads.owner);
    EXPECT_TRUE(proxy.IsCaptured());
    CEventCounter begins(proxy.GetBeginCaptureEvent());
    CEventCounter ends(proxy.GetEndCaptureEvent());

    // Already captured, so a second begin is silent.
    proxy.BeginCapture();
    EXPECT_EQ(begins.Take(), 0);
    // Ending through the proxy notifies at once and also ends the gesture at the source.
    proxy.EndCapture();
    EXPECT_EQ(ends.Take(), 1);
    EXPECT_FALSE(source.param.IsCaptured());

    // A gesture begun at the source travels the other way, through the client's queue, and is seen
    // only after the pump.
    RunOn(threads.owner, [&] { source.param.BeginCapture(); });
    threads.client.Pump();
    EXPECT_TRUE(proxy.IsCaptured());
    EXPECT_EQ(begins.Take(), 1);
    RunOn(threads.owner, [&] { source.param.EndCapture(); });
    threads.client.Pump();
    EXPECT_FALSE(proxy.IsCaptured());
    EXPECT_EQ(ends.Take(), 1);
}

TEST(CaptureMTProxy, DisabledUpdatesFreezeTheCopies)
{
    CProxyThreads threads;
    CParamSource source;
    CConstCaptureParamMTProxy proxy(&source.param, &threads.client, &threads.owner);
    CEventCounter counter(proxy.GetValueChangedEvent());

    // While updates are off, neither the pump nor a read brings in the source's 8; the proxy stays
    // at 1.
    proxy.SetUpdateEnabled(false);
    RunOn(threads.owner, [&] { source.param.SetValue(8); });
    threads.client.Pump();
    EXPECT_EQ(proxy.GetValue(), 1);
    EXPECT_EQ(counter.Take(), 0);

    proxy.SetUpdateEnabled(true);
    // Fetches what was missed while updates were off. Enabling and updating together give one
    // notification.
    proxy.UpdateValue();
    EXPECT_EQ(counter.Take(), 1);
    EXPECT_EQ(proxy.GetValue(), 8);
}

TEST(CaptureMTProxy, UpdatesQueuedForADestroyedProxyNeverRun)
{
    CProxyThreads threads;
    CParamSource source;
    // Held on the heap so that it can be destroyed while its value and capture updates are still
    // waiting in the client's queue.
    auto proxy = std::make_unique<CConstCaptureParamMTProxy>(&source.param, &threads.client, &threads.owner);
    RunOn(threads.owner, [&] {
        source.param.SetValue(2);
        source.param.BeginCapture();
    });
    proxy.reset();
    threads.client.Pump(); // AddressSanitizer and ThreadSanitizer fail here if one ran
    // The proxy must also have left the source's events, or this change would queue new work for
    // an object that is gone.
    RunOn(threads.owner, [&] { source.param.SetValue(3); });
    EXPECT_EQ(threads.client.GetPendingCount(), 0);
}

TEST(CaptureMTProxy, TheDescriptionCopyOwnsItsMetadataAndFollowsTheSource)
{
    CProxyThreads threads;
    CParamSource source;
    CConstCaptureParamMTProxy proxy(&source.param, &threads.client, &threads.owner);
    EXPECT_STREQ(proxy.GetInfo().GetName(), "Gain");
    // Attached to the copied description, not to the source's, so it fires when the proxy
    // refreshes its copy.
    CEventCounter counter(&proxy.GetInfo().GetChangedEvent());

    RunOn(threads.owner, [&] { source.param.GetEditableInfo().SetName("Level"); });
    EXPECT_STREQ(proxy.GetInfo().GetName(), "Gain"); // pushed: refreshed by the update
    threads.client.Pump();
    EXPECT_EQ(counter.Take(), 1);
    EXPECT_STREQ(proxy.GetInfo().GetName(), "Level");
    EXPECT_EQ(proxy.GetInfo().GetMax(), 10);
}

TEST(CaptureMTProxy, StringsAndCurvesAreCopiesOfTheirOwn)
{
    CProxyThreads threads;
    CCaptureString source("one");
    CCaptureStringMTProxy proxy(&source, &threads.client, &threads.owner);
    EXPECT_STREQ(proxy.GetValue(), "one");
    // Different pointers show that the proxy keeps its own text, so the client does not read a
    // buffer the owner may replace.
    EXPECT_NE(proxy.GetValue(), source.GetValue());
    proxy.SetValue("two");
    EXPECT_STREQ(source.GetValue(), "two");

    CCaptureCurve curve;
    CCaptureCurveMTProxy curveProxy(&curve, &threads.client, &threads.owner);
    CEventCounter counter(curveProxy.GetValueChangedEvent());
    EXPECT_NE(&curveProxy.GetValue(), &curve.GetValue());
    // Curves are compared by identity and not by what they compute, so passing in another identity
    // function counts as a change.
    curveProxy.SetValue(Orlo::Math::GetIdentityFunction()); // another object: a change
    EXPECT_EQ(counter.Take(), 1);
    curveProxy.SetValue(curveProxy.GetValue()); // the held clone itself: none
    EXPECT_EQ(counter.Take(), 0);
}

TEST(CaptureMTProxy, MetadataItemsOfTheCopiedDescriptionLiveThroughItsChanges)
{
    // A skin exposes "<id>.meta.<name>" items made from the proxy's description for as long as
    // the proxy lives, while the source's range, name or texts change.
    CProxyThreads threads;
    CParamSource source;
    CMTSharedMetadata metadata;
    metadata.AddLockSwitchItem(true);
    source.param.GetEditableInfo().SetMetadata(&metadata);
    CConstCaptureParamMTProxy proxy(&source.param, nullptr, &threads.owner);
    // The cast is unchecked, so the interface id asked for must be that of the cast type. The
    // caller owns the item that comes back.
    const auto makeItem = [&](const char* name) {
        return std::unique_ptr<IConstCaptureParam>(
            static_cast<IConstCaptureParam*>(proxy.GetInfo().GetMetadata()->CreateObject(
                name, Orlo::Runtime::TInterfaceTraits<IConstCaptureParam>::kInterfaceId, nullptr)));
    };
    auto locked = makeItem("locked");
    ASSERT_TRUE(locked);

    RunOn(threads.owner, [&] { source.param.GetEditableInfo().SetMax(20); });
    // The read refreshes the polled copy to 20. The item made before the change must survive that
    // refresh and still answer 1 for the locked switch.
    EXPECT_EQ(proxy.GetInfo().GetMax(), 20);
    EXPECT_EQ(locked->GetValue(), 1);

    // New metadata of the source reaches the proxy's description (items of the old one go first:
    // they belong to what the source gave up).
    locked.reset();
    CMTSharedMetadata other;
    other.AddMaxSlopeItem(5);
    RunOn(threads.owner, [&] { source.param.GetEditableInfo().SetMetadata(&other); });
    // The result is not needed: the read makes the polled proxy take over the new metadata.
    proxy.GetInfo();
    EXPECT_EQ(makeItem("max_slope")->GetValue(), 5);
}

// An action of the owner thread with a description and no behaviour.
class CNamedAction final : public Orlo::DataModel::Objects::IConstAction
{
public:
    bool IsEnabled() const override { return true; }
    // Both events are one provider that nothing fires, so a change of the description is not
    // announced through the action.
    Orlo::Core::IEventProvider* GetEnableChangedEvent() override { return &m_event; }
    bool IsExecuting() const override { return false; }
    Orlo::Core::IEventProvider* GetExecutingChangedEvent() override { return &m_event; }
    const Orlo::DataModel::Objects::IConstActionInfo* GetInfo() const override { return &info; }
    void Execute() override {}

    // Public so that the test can rename the action and set its metadata directly on the owner
    // thread.
    Orlo::DataModel::Objects::CActionInfo info{"Run"};

private:
    Orlo::Core::CEventProvider m_event;
};

TEST(ConstActionMTProxy, MetadataItemsOfTheCopiedDescriptionLiveThroughARename)
{
    CProxyThreads threads;
    CNamedAction source;
    CMTSharedMetadata metadata;
    metadata.AddLockSwitchItem(false);
    source.info.SetMetadata(&metadata);
    Orlo::DataModel::Objects::CConstActionMTProxy proxy(&source, nullptr, &threads.owner);
    std::unique_ptr<IConstCaptureParam> locked(
        static_cast<IConstCaptureParam*>(proxy.GetInfo()->GetMetadata()->CreateObject(
            "locked", Orlo::Runtime::TInterfaceTraits<IConstCaptureParam>::kInterfaceId, nullptr)));
    ASSERT_TRUE(locked);
    CEventCounter renamed(&proxy.GetInfo()->GetChangedEvent());

    RunOn(threads.owner, [&] { source.info.SetName("Go"); });
    // The rename is fetched explicitly here. The listener and the item were both made beforehand,
    // so the one notification and the readable value show that the refresh keeps what they depend
    // on.
    proxy.UpdateValue();
    EXPECT_STREQ(proxy.GetInfo()->GetName(), "Go");
    EXPECT_EQ(renamed.Take(), 1);
    EXPECT_EQ(locked->GetValue(), 0);
}

} // namespace
