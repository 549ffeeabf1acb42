#include <benchmark/benchmark.h>

#include <memory>
#include <string>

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

} // namespace
