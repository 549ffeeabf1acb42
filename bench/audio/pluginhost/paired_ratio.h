#pragma once

// Hosted processors against their plug-ins called directly. On a loaded machine two separate
// benchmark runs drift apart; RunPaired alternates the two in batches of 256 blocks and reports
// "ratio": the thread's CPU time in hosted blocks over that in direct ones.

#include <benchmark/benchmark.h>

#include <time.h>

namespace Orlo::Bench {

inline double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Hosted and Direct have Run(), one block each.
template <class Hosted, class Direct> void RunPaired(benchmark::State& state, Hosted& hosted, Direct& direct)
{
    double hostedTime = 0.0, directTime = 0.0;
    for (auto _ : state) {
        const double start = ThreadSeconds();
        for (int i = 0; i < 256; ++i)
            hosted.Run();
        const double middle = ThreadSeconds();
        for (int i = 0; i < 256; ++i)
            direct.Run();
        directTime += ThreadSeconds() - middle;
        hostedTime += middle - start;
    }
    state.counters["ratio"] = directTime > 0.0 ? hostedTime / directTime : 0.0;
}

} // namespace Orlo::Bench
