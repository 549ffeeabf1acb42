#pragma once

#include <time.h>

#include <algorithm>
#include <functional>

// How work grows with its input, by the processor time of the calling thread (a busy machine
// does not count).
namespace Orlo::Tests {

inline double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The processor seconds work takes.
inline double SecondsOf(const std::function<void()>& work)
{
    const double start = ThreadSeconds();
    work();
    return ThreadSeconds() - start;
}

// Whether run(8 x size) takes at most about ten times run(size), where run does the work of a
// size and returns the seconds of the part measured (SecondsOf); the best of runs tries each.
// What grows with the square of its input takes 64 times; the floor keeps a clock's resolution
// from deciding a quick run.
inline bool GrowsLinearly(const std::function<double(int size)>& run, int size, double* ratio = nullptr,
                          int runs = 2)
{
    const auto best = [&](int n) {
        double seconds = 1e300;
        for (int i = 0; i < runs; ++i)
            seconds = std::min(seconds, run(n));
        return seconds;
    };
    const double small = std::max(best(size), 1e-3);
    const double large = best(8 * size);
    if (ratio)
        *ratio = large / small;
    return large <= 10 * small;
}

} // namespace Orlo::Tests
