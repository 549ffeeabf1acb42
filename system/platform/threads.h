#pragma once

#include <cstdint>

// The clock, thread identity, priorities and processor count that the thread services need, over
// Linux. Any thread.
namespace Orlo::System::Platform {

// CLOCK_MONOTONIC in nanoseconds: never goes back, unaffected by changes of the wall clock.
int64_t ReadMonotonicTicks();
constexpr int64_t kMonotonicTicksPerSecond = 1000000000;

// The kernel's id of the calling thread: non-zero, unique among the live threads of the system.
uint32_t GetCurrentThreadId();

// Gives the calling thread one of seven priority levels, from 0 (idle) through 3 (normal: the
// process's own nice value) to 6 (time critical). Levels above normal need rights that ordinary
// users lack (RLIMIT_NICE, RLIMIT_RTPRIO or CAP_SYS_NICE); without them the thread keeps its
// priority and the result is false.
bool SetCurrentThreadPriorityLevel(int level);

// The number of processors the process may run on (at least 1).
int GetProcessorCount();

} // namespace Orlo::System::Platform
