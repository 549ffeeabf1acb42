/*
 * Times splitting one generated id list at ';' in three ways: with the standard string's find as
 * the yardstick, and with the tokenizer walked from first piece to last and from last to first.
 * Each way runs at 200 KiB and 1600 KiB and reports bytes per second, so a walk whose cost per
 * byte grows with the length shows a lower rate at the larger size.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "core/string_tokenizer.h"

namespace {

// An id list as a skin writes it: short ids separated by ';'.
Orlo::Core::CCharString IdList(int bytes)
{
    std::string text;
    // Stops after the first whole id that reaches the wanted size, so the list can be up to 5
    // bytes longer than asked (the longest piece, "id999;", has 6). The byte rates below count the
    // size asked for.
    for (int i = 0; int(text.size()) < bytes; ++i)
        text += "id" + std::to_string(i % 1000) + ";";
    return Orlo::Core::CCharString(text.c_str());
}

// Baseline: one pass of the standard string's find over the same list.
void BM_StdStringSplit(benchmark::State& state)
{
    const std::string text = IdList(int(state.range(0))).GetString();
    for (auto _ : state) {
        size_t pieces = 0;
        // Counts separators, not the rest behind the last one: "id0;id1;" gives 2.
        for (size_t start = 0;; ++pieces) {
            const size_t end = text.find(';', start);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StdStringSplit)->Arg(200 << 10)->Arg(1600 << 10);

void BM_TokenizerWalkForward(benchmark::State& state)
{
    const Orlo::Core::CCharString text = IdList(int(state.range(0)));
    for (auto _ : state) {
        // Built inside the timed loop, so the cost of setting up a tokenizer is part of the
        // result.
        Orlo::CoreUtilities::CStringTokenizer token(text, ';');
        int pieces = 0;
        for (token.First(); !token.IsDone(); token.Next())
            ++pieces;
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TokenizerWalkForward)->Arg(200 << 10)->Arg(1600 << 10);

void BM_TokenizerWalkBackward(benchmark::State& state)
{
    const Orlo::Core::CCharString text = IdList(int(state.range(0)));
    for (auto _ : state) {
        Orlo::CoreUtilities::CStringTokenizer token(text, ';');
        int pieces = 0;
        for (token.Last(); !token.IsDone(); token.Previous())
            ++pieces;
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TokenizerWalkBackward)->Arg(200 << 10)->Arg(1600 << 10);

} // namespace
