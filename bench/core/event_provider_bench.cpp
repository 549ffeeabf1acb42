/*
 * Compares CEventProvider's Notify with a plain loop over the same kind of listeners, for 1, 8 and
 * 64 of them. Listeners are built before timing and each adds one to a shared counter, so items
 * are listener calls.
 */
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/command.h"
#include "core/event_provider.h"

namespace {

// Baseline: the same listeners called directly through ICommand.
void BM_DirectListenerCalls(benchmark::State& state)
{
    int count = 0;
    std::vector<std::unique_ptr<Orlo::Core::ICommand>> listeners;
    for (int i = 0; i < state.range(0); ++i)
        listeners.push_back(Orlo::Core::MakeCommand([&count] { ++count; }));
    for (auto _ : state) {
        for (auto& listener : listeners)
            listener->Execute();
    }
    benchmark::DoNotOptimize(count);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DirectListenerCalls)->Arg(1)->Arg(8)->Arg(64);

void BM_EventProviderNotify(benchmark::State& state)
{
    int count = 0;
    std::vector<std::unique_ptr<Orlo::Core::ICommand>> listeners;
    // Declared after the listeners, so it is destroyed while they still exist.
    Orlo::Core::CEventProvider provider;
    for (int i = 0; i < state.range(0); ++i) {
        listeners.push_back(Orlo::Core::MakeCommand([&count] { ++count; }));
        // The provider gets a plain pointer and the vector keeps ownership; growing the vector
        // does not move the commands.
        provider.AddListener(listeners.back().get());
    }
    for (auto _ : state)
        provider.Notify();
    benchmark::DoNotOptimize(count);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EventProviderNotify)->Arg(1)->Arg(8)->Arg(64);

} // namespace
