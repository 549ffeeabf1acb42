/*
 * Compares SortEventsByTime with std::stable_sort on the same scrambled MIDI events, 16, 200 and
 * 2000 at a time. Both loops restore the unsorted input before each sort, so that copy is part of
 * both timings.
 */
#include "audio/midi/event_sort.h"

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

using namespace Orlo::Audio::MIDI;

namespace {

std::vector<CMIDIEvent> Shuffled(int count)
{
    std::vector<CMIDIEvent> events;
    // Times run 0, 239, 478, 205 and so on, since 7919 % 512 is 239. They first repeat after 512
    // events, so only the 2000 case contains equal times.
    for (int i = 0; i < count; ++i)
        events.emplace_back(CMIDIEvent({0x90, 0x40, 0x7F}, double((i * 7919) % 512), i));
    return events;
}

void BM_SortEventsByTime(benchmark::State& state)
{
    const auto input = Shuffled(int(state.range(0)));
    std::vector<CMIDIEvent> events = input;
    for (auto _ : state) {
        // Without this copy every pass after the first would sort an already sorted array.
        std::copy(input.begin(), input.end(), events.begin());
        SortEventsByTime(events.data(), int(events.size()));
        benchmark::DoNotOptimize(events.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Baseline: the standard library's stable sort (which may allocate).
void BM_StdStableSort(benchmark::State& state)
{
    const auto input = Shuffled(int(state.range(0)));
    std::vector<CMIDIEvent> events = input;
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), events.begin());
        std::stable_sort(events.begin(), events.end(),
                         [](const CMIDIEvent& a, const CMIDIEvent& b) { return a.GetTime() < b.GetTime(); });
        benchmark::DoNotOptimize(events.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_SortEventsByTime)->Arg(16)->Arg(200)->Arg(2000);
BENCHMARK(BM_StdStableSort)->Arg(16)->Arg(200)->Arg(2000);
