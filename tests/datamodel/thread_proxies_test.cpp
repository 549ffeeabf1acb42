/*
 * Drives proxies that carry events and action state from an owner thread to a client thread. The
 * message loop's thread plays the owner: RunOn makes a source change there and returns once it is
 * done. The test's own thread plays the client. With a call queue as client invoker, a
 * notification waits until the test calls Pump; with a null invoker, the event proxy notifies on
 * the loop's thread and the action proxy takes an enable change at UpdateValue. Loop, queue and
 * source are declared before the proxy, so the proxy goes first and can still reach them.
 */
#include "datamodel/thread_proxies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "event_counter.h"
#include "model_object_doubles.h"
#include "system/message_loop.h"
#include "system/thread_invokers.h"

namespace {

using Orlo::Core::CEventProvider;
using Orlo::DataModel::CEventProviderMTProxy;
using Orlo::DataModel::Objects::CActionInfo;
using Orlo::DataModel::Objects::CConstActionMTProxy;
using Orlo::System::CMessageLoopThread;
using Orlo::System::CThreadCallQueue;
using Orlo::Tests::CEventCounter;

// Runs f on the loop's thread and waits for it.
template <class F> void RunOn(Orlo::System::IThreadInvoker& invoker, F f)
{
    // A failed ASSERT returns from this helper only: the calling test goes on, with f perhaps not
    // run. Since the call waits, f may capture the test's locals by reference.
    ASSERT_TRUE(invoker.InvokeSync(Orlo::Core::MakeCommand(std::move(f)).release(), true));
}

// An action of the owner thread: every change notifies there.
class CTestAction final : public Orlo::DataModel::Objects::IAction
{
public:
    CTestAction() : m_info("Run", "Runs it") {}

    bool IsEnabled() const override { return m_enabled; }
    Orlo::Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableEvent; }
    void SetEnabled(bool enabled) override
    {
        // The flag is set before the event, so a listener that reads IsEnabled sees the new state.
        // Setting the same value again notifies too.
        m_enabled = enabled;
        m_enableEvent.Notify();
    }
    bool IsExecuting() const override { return m_executing; }
    Orlo::Core::IEventProvider* GetExecutingChangedEvent() override { return &m_executingEvent; }
    const Orlo::DataModel::Objects::IConstActionInfo* GetInfo() const override { return &m_info; }
    void Execute() override
    {
        // One run raises two executing notifications, true and then false, with the run counted
        // between them. Execute does not look at m_enabled, so a refusal to run has to come from
        // the proxy.
        SetExecuting(true);
        m_runs.fetch_add(1);
        SetExecuting(false);
    }

    void SetExecuting(bool executing)
    {
        m_executing = executing;
        m_executingEvent.Notify();
    }
    CActionInfo& Info() { return m_info; }
    int Runs() const { return m_runs.load(); }

private:
    CActionInfo m_info;
    bool m_enabled = true;
    bool m_executing = false;
    // Atomic because Execute can count on the loop's thread while the test reads from its own.
    std::atomic<int> m_runs{0};
    CEventProvider m_enableEvent;
    CEventProvider m_executingEvent;
};

TEST(EventProviderMTProxy, WithoutClientInvokerNotifiesInsideTheSourcesNotification)
{
    CMessageLoopThread loop;
    CEventProvider source;
    auto proxy = std::make_unique<CEventProviderMTProxy>(&source, nullptr, &loop);
    int seen = 0;
    bool onLoop = false;
    auto listener = Orlo::Core::MakeCommand([&] {
        ++seen;
        onLoop = loop.IsInvokerThread();
    });
    // The proxy gets a plain pointer and the test keeps ownership, so the listener has to outlive
    // the proxy; the reset below sees to that.
    proxy->AddListener(listener.get());
    RunOn(loop, [&] {
        source.Notify();
        EXPECT_EQ(seen, 1); // before the source's Notify returned
    });
    EXPECT_TRUE(onLoop);

    proxy.reset();
    // The source outlives its proxy and notifies once more; a count still at 1 shows that the
    // proxy's destruction cut the connection.
    RunOn(loop, [&] { source.Notify(); });
    EXPECT_EQ(seen, 1);
}

TEST(EventProviderMTProxy, ReachesTheClientOnlyWhenItPumps)
{
    CMessageLoopThread loop;
    CThreadCallQueue client;
    client.BindToCurrentThread();
    CEventProvider source;
    CEventProviderMTProxy proxy(&source, &client, &loop);
    CEventCounter counter(&proxy);

    RunOn(loop, [&] { source.Notify(); });
    // RunOn has returned, so the source's Notify is complete, yet the count is 0: the call sits in
    // the queue until this thread pumps.
    EXPECT_EQ(counter.Count(), 0);
    client.Pump();
    EXPECT_EQ(counter.Take(), 1);
}

TEST(EventProviderMTProxy, ANotificationQueuedForADestroyedProxyNeverRuns)
{
    CMessageLoopThread loop;
    CThreadCallQueue client;
    client.BindToCurrentThread();
    CEventProvider source;
    auto proxy = std::make_unique<CEventProviderMTProxy>(&source, &client, &loop);
    RunOn(loop, [&] {
        source.Notify();
        source.Notify();
    });
    // Both notifications are still queued here, as nothing has pumped. Destroying the proxy has to
    // cancel them, since they would run on a freed object.
    proxy.reset();
    // Under AddressSanitizer a queued call that reached the freed proxy would fail here.
    client.Pump();
    EXPECT_EQ(client.GetPendingCount(), 0);
}

TEST(ConstActionMTProxy, CopiesTheSourceAndCountsAnExecutionInProgress)
{
    CMessageLoopThread loop;
    CTestAction source;
    // Execution starts before the proxy exists, so no event will report it: the constructor has to
    // read the current state itself.
    RunOn(loop, [&] { source.SetExecuting(true); });
    CConstActionMTProxy proxy(&source, nullptr, &loop);
    EXPECT_TRUE(proxy.IsExecuting());
    EXPECT_TRUE(proxy.IsEnabled());
    EXPECT_STREQ(proxy.GetInfo()->GetName(), "Run");
    EXPECT_STREQ(proxy.GetInfo()->GetDescription(), "Runs it");
    RunOn(loop, [&] { source.SetExecuting(false); });
}

TEST(ConstActionMTProxy, ExecuteRunsTheSourceOnItsThreadAndAnnouncesStartAndEnd)
{
    CMessageLoopThread loop;
    CThreadCallQueue client;
    client.BindToCurrentThread();
    CTestAction source;
    CConstActionMTProxy proxy(&source, &client, &loop);
    bool executingDuringRun = false;
    // The flag is gathered with |= because the listener runs twice, and the end notification,
    // which reads false, must not wipe out the true seen at the start.
    CEventCounter counter(proxy.GetExecutingChangedEvent(),
                          [&] { executingDuringRun |= proxy.IsExecuting(); });

    proxy.Execute();
    client.Pump(); // the source's own executing notifications of that run were ignored
    EXPECT_EQ(source.Runs(), 1);
    // Two are the proxy's own start and end. Relaying the source's pair as well would make four.
    EXPECT_EQ(counter.Take(), 2);
    EXPECT_TRUE(executingDuringRun);
    EXPECT_FALSE(proxy.IsExecuting());
}

TEST(ConstActionMTProxy, ExecutingStateOfTheSourceReachesThePushedProxy)
{
    CMessageLoopThread loop;
    CThreadCallQueue client;
    client.BindToCurrentThread();
    CTestAction source;
    CConstActionMTProxy proxy(&source, &client, &loop);
    CEventCounter counter(proxy.GetExecutingChangedEvent());

    // Here the source starts executing by itself, not through the proxy's Execute, so its
    // notifications are the ones that must get through.
    RunOn(loop, [&] { source.SetExecuting(true); });
    client.Pump();
    EXPECT_TRUE(proxy.IsExecuting());
    RunOn(loop, [&] { source.SetExecuting(false); });
    client.Pump();
    EXPECT_FALSE(proxy.IsExecuting());
    EXPECT_EQ(counter.Take(), 2);
}

TEST(ConstActionMTProxy, APolledProxyTakesEnableChangesAtUpdateValueOnlyWhileUpdatesAreOn)
{
    CMessageLoopThread loop;
    CTestAction source;
    CConstActionMTProxy proxy(&source, nullptr, &loop);
    CEventCounter counter(proxy.GetEnableChangedEvent());

    RunOn(loop, [&] { source.SetEnabled(false); });
    EXPECT_TRUE(proxy.IsEnabled());
    proxy.Execute(); // the enabled copy still says yes
    EXPECT_EQ(source.Runs(), 1);

    proxy.SetUpdateEnabled(false);
    // With updates off, UpdateValue leaves the copy alone, but the change is not lost: the same
    // call after switching updates on picks it up and notifies once.
    proxy.UpdateValue();
    EXPECT_TRUE(proxy.IsEnabled());
    EXPECT_EQ(counter.Count(), 0);

    proxy.SetUpdateEnabled(true);
    proxy.UpdateValue();
    EXPECT_FALSE(proxy.IsEnabled());
    EXPECT_EQ(counter.Take(), 1);
    // The copy now says disabled, so the call stops at the proxy and the run count stays at 1.
    proxy.Execute();
    EXPECT_EQ(source.Runs(), 1);
}

TEST(ConstActionMTProxy, ThePushedProxyFollowsDescriptionChangesWithAClonedMetadata)
{
    CMessageLoopThread loop;
    CThreadCallQueue client;
    client.BindToCurrentThread();
    CTestAction source;
    ModelObjectDoubles::CTestMetadata metadata;
    source.Info().SetMetadata(&metadata);
    CConstActionMTProxy proxy(&source, &client, &loop);
    ASSERT_NE(proxy.GetInfo()->GetMetadata(), nullptr);
    // Different pointers show that the proxy holds a clone, which stays valid when the source
    // frees its own metadata.
    EXPECT_NE(proxy.GetInfo()->GetMetadata(), source.GetInfo()->GetMetadata());

    CEventCounter counter(&proxy.GetInfo()->GetChangedEvent());
    std::atomic<bool> renamed{false};
    // The source's thread waits until the client ran the update: serve it from another thread.
    std::thread changer([&] {
        RunOn(loop, [&] {
            source.Info().SetName("Go");
            source.Info().SetMetadata(nullptr); // frees the metadata the source had
        });
        renamed.store(true);
    });
    // This thread has to keep pumping until the changer is done. Joining first would deadlock: the
    // changer waits for the loop's thread, which waits for this queue.
    while (!renamed.load())
        client.Pump();
    changer.join();
    client.Pump();
    EXPECT_STREQ(proxy.GetInfo()->GetName(), "Go");
    EXPECT_EQ(proxy.GetInfo()->GetMetadata(), nullptr);
    EXPECT_GE(counter.Take(), 1);
}

} // namespace
