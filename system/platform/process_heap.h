#pragma once

#include <cstdint>

namespace Orlo::System::Platform {

// Hands the free pages of the process's heap back to the system. glibc gives back only the top of
// its heap by itself: a freed block below one still in use stays resident, and a skin of twenty
// OpenGL views left for another kept 145 MB of freed driver memory resident until the host quit.
// Takes about 20 ms for that much, less for less; any thread (it takes each heap's lock in turn).
void ReturnFreeHeap();

namespace Testing {
// How many times ReturnFreeHeap ran in this process.
uint64_t CountFreeHeapReturns();
} // namespace Testing

} // namespace Orlo::System::Platform
