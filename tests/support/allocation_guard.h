#pragma once

#include <cstdint>

namespace Orlo::Test {

// Counts the heap allocations and frees the current thread makes while the guard lives, through
// replacements of the global operator new and delete (linked in with orlo_test_support). Code
// that must not touch the heap (the audio thread) runs inside one:
//
//     CAllocationGuard guard;
//     filter.Process(block);
//     EXPECT_EQ(guard.GetAllocations(), 0);
//
// Guards may nest; each counts from its own construction. malloc called directly is not seen.
class CAllocationGuard
{
public:
    CAllocationGuard();
    CAllocationGuard(const CAllocationGuard&) = delete;
    CAllocationGuard& operator=(const CAllocationGuard&) = delete;
    ~CAllocationGuard();

    int64_t GetAllocations() const;
    int64_t GetFrees() const;
    // The bytes those allocations asked for (a growth test's count: copies that repeat show).
    int64_t GetAllocatedBytes() const;
    bool IsClean() const { return GetAllocations() == 0 && GetFrees() == 0; }

private:
    int64_t m_allocationsAtStart;
    int64_t m_freesAtStart;
    int64_t m_bytesAtStart;
};

// While one lives, every operator new of the current thread fails (the throwing forms throw
// std::bad_alloc, the nothrow forms give null), so a test can show what code does out of memory.
class CAllocationFailure
{
public:
    CAllocationFailure();
    CAllocationFailure(const CAllocationFailure&) = delete;
    CAllocationFailure& operator=(const CAllocationFailure&) = delete;
    ~CAllocationFailure();
};

} // namespace Orlo::Test
