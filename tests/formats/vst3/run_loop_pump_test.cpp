/*
 * Exercises the pump that runs calls queued for the main thread from inside a VST3 host's run
 * loop. The fixture binds the queue to the test's thread and offers a run loop through a host
 * object; a worker thread then posts a call that records the thread it ran on. The tests attach a
 * pump under different host conditions, turn the loop by hand or pump directly, and look at the
 * recorded id and the handler counts. Attaching must come before turning the loop, since the pump
 * registers itself there.
 */
#include "formats/vst3/run_loop_pump.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/command.h"
#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/host_objects.h"
#include "system/thread_invokers.h"

using namespace Orlo::VST3;
using OrloExt::VST3Plugin::CRunLoopPump;
using Orlo::Audio::VST3Host::CHostPlugFrame;
using Orlo::Audio::VST3Host::CHostRunLoop;

namespace {

// A main-thread queue bound to the test's thread, and a host whose run loop the test pumps.
class RunLoopPumpTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_queue.BindToCurrentThread();
        m_host->Offer(Linux::IRunLoop::iid, static_cast<Linux::IRunLoop*>(m_loop.Get()));
    }

    // Posts a call from another thread that notes where it ran.
    void PostFromWorker()
    {
        std::thread worker([this] {
            m_queue.InvokeAsync(Orlo::Core::MakeCommand([this] { m_ranOn = std::this_thread::get_id(); }).release(), true);
        });
        // The join waits for the posting alone, not for the call, which needs the thread that is
        // blocked here. Once it returns the call is known to be queued, and m_ranOn is written and
        // read on the same thread.
        worker.join();
    }

    Orlo::System::CThreadCallQueue m_queue;
    TPtr<CHostRunLoop> m_loop = MakeObject<CHostRunLoop>();
    TPtr<CHostApplication> m_host = MakeObject<CHostApplication>("Test Host");
    // A default id stands for no thread, so this equals std::thread::id() until a posted call has
    // run.
    std::thread::id m_ranOn;
};

TEST_F(RunLoopPumpTest, CallsPostedFromOtherThreadsRunOnTheHostsMainThreadFromItsRunLoop)
{
    CRunLoopPump pump(m_queue);
    ASSERT_TRUE(pump.Attach(static_cast<IHostApplication*>(m_host.Get())));
    EXPECT_EQ(m_loop->GetEventHandlerCount(), 1u);
    PostFromWorker();
    EXPECT_EQ(m_ranOn, std::thread::id()) << "nothing runs before the host's loop turns";
    EXPECT_EQ(m_loop->RunOnce(0), 1);
    EXPECT_EQ(m_ranOn, std::this_thread::get_id());
    EXPECT_EQ(m_loop->RunOnce(0), 0) << "the descriptor is quiet once the queue is drained";
}

// The job runs after the posted calls, on the main thread, with the queue no longer running a
// call (work taking other locks must not nest them inside the queue's); never on other threads.
TEST_F(RunLoopPumpTest, TheAfterPumpJobRunsOnTheMainThreadOnceTheQueueIsDone)
{
    CRunLoopPump pump(m_queue);
    ASSERT_TRUE(pump.Attach(static_cast<IHostApplication*>(m_host.Get())));
    int jobs = 0;
    bool callDoneFirst = false;
    // callDoneFirst can become true only if the posted call has already written m_ranOn when the
    // job starts.
    const auto job = Orlo::Core::MakeCommand([&] {
        ++jobs;
        callDoneFirst = m_ranOn == std::this_thread::get_id();
    });
    pump.SetAfterPumpJob(job.get());
    PostFromWorker();
    EXPECT_EQ(m_loop->RunOnce(0), 1);
    EXPECT_EQ(jobs, 1);
    EXPECT_TRUE(callDoneFirst);
    // From a foreign thread PumpNow returns 0 and the job count stays at 1.
    std::thread([&] { EXPECT_EQ(pump.PumpNow(), 0); }).join();
    EXPECT_EQ(jobs, 1);
    // The job is declared after the pump and so is destroyed before it; clearing the pointer keeps
    // the pump from holding a dangling one during its own destruction.
    pump.SetAfterPumpJob(nullptr);
}

// A host run loop that runs timers but watches no descriptor of a plug-in.
class CTimersOnlyRunLoop final : public TUnknownImpl<Linux::IRunLoop>
{
public:
    explicit CTimersOnlyRunLoop(CHostRunLoop* loop) : m_loop(TPtr<CHostRunLoop>::Share(loop)) {}
    // Refusing the registration is what pushes the pump onto its timer.
    tresult registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override { return kNotImplemented; }
    tresult unregisterEventHandler(Linux::IEventHandler*) override { return kNotImplemented; }
    // Timers go to the real loop, so the tests can turn m_loop and count the timers there.
    tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        return m_loop->registerTimer(handler, milliseconds);
    }
    tresult unregisterTimer(Linux::ITimerHandler* handler) override { return m_loop->unregisterTimer(handler); }

private:
    TPtr<CHostRunLoop> m_loop;
};

TEST_F(RunLoopPumpTest, AHostThatWatchesNoDescriptorRunsTheCallsFromATimer)
{
    auto timersOnly = MakeObject<CTimersOnlyRunLoop>(m_loop.Get());
    auto host = MakeObject<CHostApplication>("Timers Host");
    host->Offer(Linux::IRunLoop::iid, static_cast<Linux::IRunLoop*>(timersOnly.Get()));
    {
        CRunLoopPump pump(m_queue);
        ASSERT_TRUE(pump.Attach(static_cast<IHostApplication*>(host.Get())));
        EXPECT_EQ(m_loop->GetTimerCount(), 1u);
        PostFromWorker();
        // The timer may need several turns to come due. The limit of 50 makes a pump that never
        // fires fail the check below instead of hanging the test.
        for (int i = 0; i < 50 && m_ranOn == std::thread::id(); ++i)
            m_loop->RunOnce(10);
        EXPECT_EQ(m_ranOn, std::this_thread::get_id());
    }
    EXPECT_EQ(m_loop->GetTimerCount(), 0u) << "destruction detaches";
}

TEST_F(RunLoopPumpTest, WithoutARunLoopTheCallsWaitForTheNextMainThreadCall)
{
    CRunLoopPump pump(m_queue);
    auto bareHost = MakeObject<CHostApplication>("Bare Host");
    EXPECT_FALSE(pump.Attach(static_cast<IHostApplication*>(bareHost.Get())));
    EXPECT_FALSE(pump.Attach(nullptr));
    PostFromWorker();
    EXPECT_EQ(pump.PumpNow(), 1);
    EXPECT_EQ(m_ranOn, std::this_thread::get_id());
}

TEST_F(RunLoopPumpTest, KeepsTheFirstLoopFoundAndLeavesItCleanOnDetach)
{
    auto frameLoop = MakeObject<CHostRunLoop>();
    auto frame = MakeObject<CHostPlugFrame>(frameLoop.Get());
    {
        CRunLoopPump pump(m_queue);
        ASSERT_TRUE(pump.Attach(static_cast<IPlugFrame*>(frame.Get())));
        // Attaching again reports success but changes nothing: the frame's loop keeps its one
        // handler and the host's loop gets none.
        EXPECT_TRUE(pump.Attach(static_cast<IHostApplication*>(m_host.Get())));
        EXPECT_EQ(frameLoop->GetEventHandlerCount(), 1u);
        EXPECT_EQ(m_loop->GetEventHandlerCount(), 0u);
        pump.Detach();
        EXPECT_FALSE(pump.IsAttached());
        EXPECT_EQ(frameLoop->GetEventHandlerCount(), 0u);
        // After Detach the pump is free to take another loop. It is left attached here so that its
        // destructor has something to undo.
        ASSERT_TRUE(pump.Attach(static_cast<IHostApplication*>(m_host.Get())));
    }
    EXPECT_EQ(m_loop->GetEventHandlerCount(), 0u) << "destruction detaches";
    // With the pump gone the call just stays queued: the loop dispatches nothing, and pumping the
    // queue directly still finds it.
    PostFromWorker();
    EXPECT_EQ(m_loop->RunOnce(0), 0);
    EXPECT_EQ(m_queue.Pump(), 1);
}

} // namespace
