#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

// How work grows with its input, by what the work counts (steps, calls, passes, allocated bytes):
// a count does not change with the machine's load.
namespace Orlo::Tests {

// Whether count(8 x size) is at most ten times count(size), where count does the work of a size
// and returns what it counted. What grows with the square of its input counts 64 times.
inline bool GrowsLinearly(const std::function<uint64_t(int size)>& count, int size, double* ratio = nullptr)
{
    const double small = double(std::max<uint64_t>(count(size), 1));
    const double large = double(count(8 * size));
    if (ratio)
        *ratio = large / small;
    return large <= 10 * small;
}

} // namespace Orlo::Tests
