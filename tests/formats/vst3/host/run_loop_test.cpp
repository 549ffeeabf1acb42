/*
 * Drives the host's run loop by hand, with RunOnce returning how many handlers it called. Time
 * comes from a lambda that reads m_now, so timers come due without waiting, and a CWakeHandle
 * makes a descriptor readable on demand. The loop holds references to its handlers while they are
 * registered. The last test checks that a plug frame passes the loop on to views.
 */
#include "formats/vst3/host/run_loop.h"

#include <gtest/gtest.h>

#include "system/platform/wake_handle.h"

using namespace Orlo::Audio::VST3Host;
using namespace Orlo::VST3;

namespace {

// Counts its calls; can unregister itself from inside a call.
class CCountingHandler final : public TUnknownImpl<Linux::IEventHandler, Linux::ITimerHandler>
{
public:
    void onFDIsSet(Linux::FileDescriptor fd) override
    {
        ++fdCalls;
        lastFd = fd;
        if (unregisterFrom)
            unregisterFrom->unregisterEventHandler(this);
    }
    void onTimer() override
    {
        ++timerCalls;
        if (unregisterFrom)
            unregisterFrom->unregisterTimer(this);
    }

    int fdCalls = 0;
    int timerCalls = 0;
    int lastFd = -1;
    // Not owned; null leaves the handler registered after a call.
    Linux::IRunLoop* unregisterFrom = nullptr;

private:
    // Private, so a handler can't live on the stack or be deleted directly; its reference count
    // ends it.
    ~CCountingHandler() override = default;
};

class RunLoopTest : public testing::Test
{
protected:
    // The clock of m_loop, in the unit of the timer intervals; tests advance it by hand.
    uint64_t m_now = 1000;
    TPtr<CHostRunLoop> m_loop = MakeObject<CHostRunLoop>([this] { return m_now; });
    TPtr<CCountingHandler> m_handler = MakeObject<CCountingHandler>();
};

TEST_F(RunLoopTest, TimersFireWhenDueOnceEvenWhenFarBehindAndStopWhenUnregistered)
{
    ASSERT_EQ(m_loop->registerTimer(m_handler.Get(), 20), kResultOk);
    EXPECT_EQ(m_loop->registerTimer(m_handler.Get(), 0), kInvalidArgument);
    EXPECT_EQ(m_loop->RunOnce(0), 0);
    // Registered at 1000 with interval 20, the timer is due at 1020: 1019 is too early, 1020
    // fires.
    m_now += 19;
    EXPECT_EQ(m_loop->RunOnce(0), 0);
    m_now += 1;
    EXPECT_EQ(m_loop->RunOnce(0), 1);
    // 25 intervals go by, but the missed ones are not made up: one call, and the next due time
    // lies after the present.
    m_now += 500; // a stalled main thread
    EXPECT_EQ(m_loop->RunOnce(0), 1);
    EXPECT_EQ(m_loop->RunOnce(0), 0);
    EXPECT_EQ(m_handler->timerCalls, 2);
    EXPECT_EQ(m_loop->unregisterTimer(m_handler.Get()), kResultOk);
    EXPECT_EQ(m_loop->unregisterTimer(m_handler.Get()), kInvalidArgument);
    m_now += 100;
    EXPECT_EQ(m_loop->RunOnce(0), 0);
    EXPECT_EQ(m_loop->GetTimerCount(), 0u);
}

TEST_F(RunLoopTest, ReadableDescriptorsCallTheirHandlersUntilUnregistered)
{
    Orlo::System::Platform::CWakeHandle wake;
    ASSERT_GE(wake.GetDescriptor(), 0);
    ASSERT_EQ(m_loop->registerEventHandler(m_handler.Get(), wake.GetDescriptor()), kResultOk);
    EXPECT_EQ(m_loop->registerEventHandler(m_handler.Get(), -1), kInvalidArgument);
    EXPECT_EQ(m_loop->RunOnce(0), 0);
    wake.Raise();
    EXPECT_EQ(m_loop->RunOnce(0), 1);
    EXPECT_EQ(m_handler->lastFd, wake.GetDescriptor());
    wake.Clear();
    EXPECT_EQ(m_loop->RunOnce(0), 0);
    EXPECT_EQ(m_loop->unregisterEventHandler(m_handler.Get()), kResultOk);
    // The descriptor is readable again, so the 0 below can only come from the handler being gone.
    wake.Raise();
    EXPECT_EQ(m_loop->RunOnce(0), 0);
}

TEST_F(RunLoopTest, AHandlerMayUnregisterItselfWhileCalled)
{
    Orlo::System::Platform::CWakeHandle wake;
    m_handler->unregisterFrom = m_loop.Get();
    m_loop->registerEventHandler(m_handler.Get(), wake.GetDescriptor());
    m_loop->registerTimer(m_handler.Get(), 5);
    wake.Raise();
    m_now += 5;
    // One descriptor call and one timer call. Both remove their own entry while the loop is
    // working through its handlers, so the loop must cope with its lists changing under it.
    EXPECT_EQ(m_loop->RunOnce(0), 2);
    EXPECT_EQ(m_loop->GetEventHandlerCount(), 0u);
    EXPECT_EQ(m_loop->GetTimerCount(), 0u);
    EXPECT_EQ(m_handler->GetRefCount(), 1u) << "the loop let go of its references";
}

TEST(CHostPlugFrame, OffersTheRunLoopToViews)
{
    auto loop = MakeObject<CHostRunLoop>();
    auto frame = MakeObject<CHostPlugFrame>(loop.Get());
    auto offered = TPtr<Linux::IRunLoop>::Query(static_cast<IPlugFrame*>(frame.Get()));
    EXPECT_EQ(offered.Get(), static_cast<Linux::IRunLoop*>(loop.Get()));
    // A frame without a loop must refuse the query, not succeed with a null pointer.
    auto bare = MakeObject<CHostPlugFrame>(nullptr);
    EXPECT_FALSE(TPtr<Linux::IRunLoop>::Query(static_cast<IPlugFrame*>(bare.Get())));
}

} // namespace
