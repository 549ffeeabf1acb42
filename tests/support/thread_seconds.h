#pragma once

#include <time.h>

namespace Orlo::Test {

// The processor time the calling thread has used: what a growth test compares, so that other
// work on the machine does not count.
inline double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace Orlo::Test
