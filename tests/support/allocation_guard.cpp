#include "tests/support/allocation_guard.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that other threads of a test (or of gtest) do not count.
thread_local int t_activeGuards = 0;
thread_local int64_t t_allocations = 0;
thread_local int64_t t_frees = 0;
thread_local int64_t t_bytes = 0;
thread_local int t_failures = 0;

void* Allocate(std::size_t size)
{
    if (t_failures > 0)
        return nullptr;
    if (t_activeGuards > 0) {
        ++t_allocations;
        t_bytes += int64_t(size);
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (t_failures > 0)
        return nullptr;
    if (t_activeGuards > 0) {
        ++t_allocations;
        t_bytes += int64_t(size);
    }
    const std::size_t a = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + a - 1) / a * a;
    return std::aligned_alloc(a, rounded == 0 ? a : rounded);
}

void Free(void* p)
{
    if (!p)
        return;
    if (t_activeGuards > 0)
        ++t_frees;
    std::free(p);
}

void* AllocateOrThrow(std::size_t size)
{
    void* p = Allocate(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    void* p = AllocateAligned(size, alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, alignment);
}

void operator delete(void* p) noexcept
{
    Free(p);
}
void operator delete[](void* p) noexcept
{
    Free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    Free(p);
}

namespace Orlo::Test {

CAllocationGuard::CAllocationGuard()
    : m_allocationsAtStart(t_allocations), m_freesAtStart(t_frees), m_bytesAtStart(t_bytes)
{
    ++t_activeGuards;
}

CAllocationGuard::~CAllocationGuard()
{
    --t_activeGuards;
}

int64_t CAllocationGuard::GetAllocations() const
{
    return t_allocations - m_allocationsAtStart;
}

int64_t CAllocationGuard::GetFrees() const
{
    return t_frees - m_freesAtStart;
}

int64_t CAllocationGuard::GetAllocatedBytes() const
{
    return t_bytes - m_bytesAtStart;
}

CAllocationFailure::CAllocationFailure()
{
    ++t_failures;
}

CAllocationFailure::~CAllocationFailure()
{
    --t_failures;
}

} // namespace Orlo::Test
