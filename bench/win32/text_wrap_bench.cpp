#include <benchmark/benchmark.h>

#include <string>

#include "win32/standard_controls.h"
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

// A click in an edit box that a skin filled with a long text: the caret goes to the character
// nearest the pointer. Only the text's first 256 KiB are laid out, so 4 MiB cost as much.
void BM_ClickInALongEditText(benchmark::State& state)
{
    std::u16string words;
    while (words.size() < size_t(state.range(0)))
        words += u"a b cd ";
    HWND edit = CreateWindowExW(0, u"Edit", words.c_str(), WS_POPUP | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 200, 22,
                                nullptr, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        SendMessageW(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 10));
        SendMessageW(edit, WM_LBUTTONUP, 0, MAKELPARAM(150, 10));
    }
    DestroyWindow(edit);
}
BENCHMARK(BM_ClickInALongEditText)->Arg(2000)->Arg(8000)->Arg(100000)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
