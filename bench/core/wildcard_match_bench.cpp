#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/text_utilities.h"
#include "core/wildcard_match.h"

namespace {

// A text of bytes 'a' and a piece that fails only at its last byte, at every place: the worst
// case of matching that goes back to the last star (the text's length times the piece's).
void BM_WildcardMatchNearMiss(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0));
    const std::string text(bytes, 'a');
    const std::string pattern = "*" + std::string(bytes / 8, 'a') + "b*";
    for (auto _ : state)
        benchmark::DoNotOptimize(Orlo::CoreUtilities::WildcardMatch(text.c_str(), pattern.c_str(), false));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WildcardMatchNearMiss)->Arg(8 << 10)->Arg(64 << 10);

// The same with '?' in a piece of one mask word (a longer one costs a word per 64 bytes).
void BM_WildcardMatchWithAnyByte(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0));
    const std::string text(bytes, 'a');
    std::string piece(63, 'a');
    for (size_t i = 0; i < piece.size(); i += 3)
        piece[i] = '?';
    const std::string pattern = "*" + piece + "b*";
    for (auto _ : state)
        benchmark::DoNotOptimize(Orlo::CoreUtilities::MatchWildcards(text, pattern, true));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WildcardMatchWithAnyByte)->Arg(8 << 10)->Arg(64 << 10);

// Paths of a deep folder tree against a long list of patterns that fail, as a folder scan
// matches them.
void BM_PathsAgainstFailingPatterns(benchmark::State& state)
{
    std::vector<std::string> patterns;
    for (int i = 0; i < 256; ++i)
        patterns.push_back("*/a*a*a*a*bank" + std::to_string(i) + "*.x?l");
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "aaaaaaaa/";
    std::vector<std::string> paths;
    for (int i = 0; i < 400; ++i)
        paths.push_back(deep + "patch" + std::to_string(i) + ".xml");
    for (auto _ : state) {
        int matched = 0;
        for (const std::string& path : paths)
            for (const std::string& pattern : patterns)
                matched += Orlo::CoreUtilities::WildcardMatch(path.c_str(), pattern.c_str(), false);
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_PathsAgainstFailingPatterns);

} // namespace
