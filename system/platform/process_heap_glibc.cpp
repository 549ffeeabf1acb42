/*
 * Trims glibc's heap on request and counts the calls atomically, so that tests can observe them.
 */
#include "system/platform/process_heap.h"

#include <malloc.h>

#include <atomic>

namespace Orlo::System::Platform {

namespace {
std::atomic<uint64_t> g_returns{0};
} // namespace

void ReturnFreeHeap()
{
    ++g_returns;
    malloc_trim(0);
}

uint64_t Testing::CountFreeHeapReturns()
{
    return g_returns.load();
}

} // namespace Orlo::System::Platform
