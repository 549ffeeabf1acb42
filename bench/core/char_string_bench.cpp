/*
 * Compares CCharString with std::string when a text is built by appending a five-character word
 * 16, 256 or 4096 times. Items are appends, so the rates compare across lengths.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "core/char_string.h"

namespace {

// Baseline: the standard string doing the same appends.
void BM_StdStringAppend(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text;
        for (int i = 0; i < state.range(0); ++i)
            text.append("word ");
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdStringAppend)->Arg(16)->Arg(256)->Arg(4096);

void BM_CharStringAppend(benchmark::State& state)
{
    for (auto _ : state) {
        // Made anew in each pass, so growth from empty (to 20480 characters at 4096 appends) and
        // release are timed too.
        Orlo::Core::CCharString text;
        for (int i = 0; i < state.range(0); ++i)
            text.Append("word ");
        benchmark::DoNotOptimize(text.GetString());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CharStringAppend)->Arg(16)->Arg(256)->Arg(4096);

} // namespace
