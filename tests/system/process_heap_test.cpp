#include "system/platform/process_heap.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

// glibc's own allocator, which the sanitizers leave alone: the heap the host's code and the
// libraries the sanitizers do not see (the OpenGL driver's) allocate from.
extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* block);

namespace {

using Orlo::System::Platform::ReturnFreeHeap;
namespace Heap = Orlo::System::Platform::Testing;

// The pages wholly inside the blocks that are resident.
size_t ResidentPages(const std::vector<char*>& blocks, size_t size)
{
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    size_t resident = 0;
    for (char* block : blocks) {
        const uintptr_t first = (uintptr_t(block) + page - 1) / page * page;
        const uintptr_t end = (uintptr_t(block) + size) / page * page;
        std::vector<unsigned char> flags((end - first) / page);
        if (mincore(reinterpret_cast<void*>(first), end - first, flags.data()) != 0)
            continue;
        for (unsigned char flag : flags)
            resident += flag & 1;
    }
    return resident;
}

// Blocks freed below one still in use stay resident (glibc gives back only the top of its heap)
// until the free pages are handed back.
TEST(ProcessHeap, FreedPagesBelowABlockInUseGoBackToTheSystem)
{
    constexpr size_t kSize = 64 << 10, kCount = 256; // below the size glibc maps apart
    std::vector<char*> blocks;
    for (size_t i = 0; i < kCount; ++i) {
        blocks.push_back(static_cast<char*>(__libc_malloc(kSize)));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), 1, kSize);
    }
    void* pin = __libc_malloc(64);
    const size_t touched = ResidentPages(blocks, kSize);
    for (char* block : blocks)
        __libc_free(block);
    const size_t kept = ResidentPages(blocks, kSize);
    const uint64_t returns = Heap::CountFreeHeapReturns();
    ReturnFreeHeap();
    const size_t after = ResidentPages(blocks, kSize);
    __libc_free(pin);
    EXPECT_EQ(Heap::CountFreeHeapReturns(), returns + 1);
    EXPECT_GT(touched, 0u);
    EXPECT_GT(kept, touched / 2) << "glibc gave the pages back by itself";
    EXPECT_LT(after, touched / 10) << touched << " pages touched, " << kept << " kept after the free";
}

} // namespace
