#include "tests/support/allocation_guard.h"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using Orlo::Test::CAllocationGuard;

namespace {

// Keeps the compiler from eliding a new/delete pair.
void* volatile g_sink = nullptr;

} // namespace

TEST(AllocationGuard, CountsAllocationsAndFreesOfItsThreadOnly)
{
    CAllocationGuard guard;
    EXPECT_TRUE(guard.IsClean());
    {
        auto p = std::make_unique<int[]>(4);
        g_sink = p.get();
        std::vector<double> v(16);
        g_sink = v.data();
    }
    EXPECT_EQ(guard.GetAllocations(), 2);
    EXPECT_EQ(guard.GetFrees(), 2);
    EXPECT_EQ(guard.GetAllocatedBytes(), int64_t(4 * sizeof(int) + 16 * sizeof(double)));

    // Another thread's guard counts only that thread's own work.
    int64_t otherAllocations = -1;
    std::thread other([&otherAllocations] {
        CAllocationGuard own;
        g_sink = new int(1);
        delete static_cast<int*>(g_sink);
        otherAllocations = own.GetAllocations();
    });
    other.join();
    EXPECT_EQ(otherAllocations, 1);
}
