#include "system/events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace Orlo::System {
namespace {

TEST(CEvent, StaysSetUntilReset)
{
    CEvent event(false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(-1));
    event.Reset();
    EXPECT_FALSE(event.Wait(1));
    EXPECT_TRUE(CEvent(true).Wait(0));
}

TEST(CEvent, ASetReleasesEveryWaiter)
{
    CEvent event(false);
    std::atomic<int> released{0};
    std::thread a([&] { released += event.Wait(-1) ? 1 : 0; });
    std::thread b([&] { released += event.Wait(-1) ? 1 : 0; });
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(CWaitableEvent, ASuccessfulWaitClearsItAndSetsDoNotAccumulate)
{
    CWaitableEvent event(false);
    event.Set();
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(10));
    EXPECT_FALSE(event.Wait(0.5));
    event.Set();
    EXPECT_TRUE(event.Wait(0.0));
    EXPECT_FALSE(event.Wait(0));
}

TEST(CWaitableEvent, FractionalTimeoutsAtTheEdgesNeitherHangNorOverflow)
{
    CWaitableEvent event(false);
    EXPECT_FALSE(event.Wait(std::nan(""))); // counts as 0
    event.Set();
    EXPECT_TRUE(event.Wait(1.0e300)); // beyond the clock: no limit, returns because it is set
    event.Set();
    EXPECT_TRUE(event.Wait(-1.0));
}

TEST(CWaitableEvent, OneSetReleasesOneWaiterOnAnotherThread)
{
    CWaitableEvent event(false);
    std::thread waiter([&] { EXPECT_TRUE(event.Wait(-1)); });
    event.Set();
    waiter.join();
    EXPECT_FALSE(event.Wait(0));
}

} // namespace
} // namespace Orlo::System
