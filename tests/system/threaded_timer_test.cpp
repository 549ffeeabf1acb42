/*
 * Drives a threaded timer with a counter that the test moves by hand, so real time never decides
 * whether a tick is due. The timer's loop posts its ticks to a queue bound to the test thread, and
 * they run when the test pumps.
 */
#include "system/threaded_timer.h"

#include <gtest/gtest.h>

#include <poll.h>

#include "system/thread_invokers.h"
#include "tests/system/thread_test_support.h"

namespace Orlo::System {
namespace {

using Testing::CLoggingCommand;
using Testing::CManualCounter;
using Testing::CRunLog;

// Pumps the queue until the entry was logged count times; false after a generous limit.
bool PumpUntil(CThreadCallQueue& queue, CRunLog& log, const std::string& entry, int count)
{
    // At most 1000 rounds of 20 ms, so about 20 seconds of waiting before giving up.
    for (int round = 0; round < 1000 && log.Count(entry) < count; ++round) {
        pollfd watched{queue.GetWakeDescriptor(), POLLIN, 0};
        poll(&watched, 1, 20);
        queue.Pump();
    }
    return log.Count(entry) >= count;
}

TEST(CThreadedTimer, CountsTicksOnItsLoopAndRunsTheCommandsOnTheInvokersThread)
{
    CManualCounter counter;
    CThreadCallQueue queue;
    queue.BindToCurrentThread();
    CRunLog log;
    CLoggingCommand tick(log, "tick");
    CThreadedTimer timer(&queue, true, &counter);
    EXPECT_TRUE(timer.IsEnabled());
    timer.AddTimer(20, &tick);

    counter.AdvanceMs(20);
    ASSERT_TRUE(PumpUntil(queue, log, "tick", 1));
    EXPECT_EQ(tick.GetLastThread(), CThread::GetCurrentThreadId());

    int changes = 0;
    auto listener = Core::MakeCommand([&] { ++changes; });
    timer.GetEnableChangedEvent()->AddListener(listener.get());
    timer.SetEnabled(false);
    timer.SetEnabled(false);
    // The second SetEnabled(false) changes nothing, so it raises no event.
    EXPECT_EQ(changes, 1);
    queue.Pump(); // whatever the loop posted before it stopped
    // Taken after the drain, as the loop may have posted a further tick before stopping.
    const int before = log.Count("tick");
    counter.AdvanceMs(100);
    queue.Pump();
    EXPECT_EQ(log.Count("tick"), before);

    timer.SetEnabled(true); // the timer resumes with the thread
    EXPECT_EQ(changes, 2);
    counter.AdvanceMs(20);
    ASSERT_TRUE(PumpUntil(queue, log, "tick", before + 1));
    timer.RemoveTimer(&tick, false);
    // The listener is declared after the timer and so destroyed before it; it has to leave the
    // event first.
    timer.GetEnableChangedEvent()->Disconnect(listener.get());
}

} // namespace
} // namespace Orlo::System
