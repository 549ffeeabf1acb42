#include <benchmark/benchmark.h>

#include <string>

#include "win32/window.h"

using namespace Orlo::Win32;

namespace {

// A long text of short words (a tooltip or a message box a skin fills), wrapped to a width.
void WrapLongText(benchmark::State& state, int width)
{
    std::u16string words;
    while (words.size() < size_t(state.range(0)))
        words += u"a b cd ";
    HDC dc = GetDC(nullptr);
    for (auto _ : state) {
        RECT r{0, 0, width, 0};
        benchmark::DoNotOptimize(
            DrawTextW(dc, words.c_str(), int(words.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS));
    }
    ReleaseDC(nullptr, dc);
}

void BM_WrapTooltipWidth(benchmark::State& state)
{
    WrapLongText(state, 4096);
}
BENCHMARK(BM_WrapTooltipWidth)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WrapMessageBoxWidth(benchmark::State& state)
{
    WrapLongText(state, 400);
}
BENCHMARK(BM_WrapMessageBoxWidth)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
