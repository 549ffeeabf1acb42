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
    bool IsClean() const { return GetAllocations() == 0 && GetFrees() == 0; }

private:
    int64_t m_allocationsAtStart;
    int64_t m_freesAtStart;
};

} // namespace Orlo::Test
