#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/value_holders.h"
#include "graphics/bitmap.h"
#include "gui/text_drawer.h"

using namespace Orlo;

namespace {

// A long text (a script's or an edit box's) fitted into a narrow label at every paint.
void FitLongText(benchmark::State& state, int mode)
{
    std::string words;
    while (words.size() < size_t(state.range(0)))
        words += "Pellow Wah, the resonant sweep; ";
    DataModel::CCaptureText text(words.c_str());
    Graphics::CTextDrawer drawer(text, false);
    drawer.SetSize({120, 20});
    drawer.SetFitMode(mode);
    Graphics::CDIBBitmap target({120, 20}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    for (auto _ : state) {
        drawer.Draw(*surface);
        surface->Flush();
    }
}

void BM_AbbreviateLongText(benchmark::State& state)
{
    FitLongText(state, Graphics::CTextDrawer::kFitAbbreviate);
}
BENCHMARK(BM_AbbreviateLongText)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_EllipsisLongText(benchmark::State& state)
{
    FitLongText(state, Graphics::CTextDrawer::kFitEllipsis);
}
BENCHMARK(BM_EllipsisLongText)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first paint of 2,000 one-pixel texts showing one 256 KiB string (each measures, then draws
// it), under a text budget of state.range(0) MiB; without one (0), 20 texts laid out whole. The
// string changes before each paint, so that every paint is a first one.
void BM_ManyLongTextsInOnePaint(benchmark::State& state)
{
    const std::string strings[2] = {std::string(Graphics::CTextDrawer::kMaxLineBytes, 'x'),
                                    std::string(Graphics::CTextDrawer::kMaxLineBytes, 'y')};
    DataModel::CCaptureText text(strings[0].c_str());
    const int count = state.range(0) == 0 ? 20 : 2000;
    std::vector<std::unique_ptr<Graphics::CTextDrawer>> drawers;
    for (int i = 0; i < count; ++i) {
        drawers.push_back(std::make_unique<Graphics::CTextDrawer>(text, false));
        drawers.back()->SetSize({1, 1});
    }
    Graphics::CDIBBitmap target({1, 1}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    int turn = 0;
    for (auto _ : state) {
        text.SetValue(strings[++turn % 2].c_str());
        std::optional<Graphics::CTextLayoutBudget> budget;
        if (state.range(0) > 0)
            budget.emplace(state.range(0) << 20);
        for (const auto& drawer : drawers)
            drawer->Draw(*surface);
        surface->Flush();
    }
    state.counters["texts"] = count;
}
BENCHMARK(BM_ManyLongTextsInOnePaint)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
