#include <benchmark/benchmark.h>

#include <memory>

#include "graphics/bitmap.h"
#include "graphics/draw_surface.h"

using namespace Orlo::Graphics;

// One glyph of n pixels drawn into a 400-pixel window, as a skin's text of that height is. Each
// draw is at a size of its own, so cairo's glyph cache cannot hand back an earlier one.
static void BM_DrawOneLargeGlyph(benchmark::State& state)
{
    CDIBBitmap bitmap({400, 400}, 32);
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    surface->GetFont().SelectFontFace("DejaVu Sans", 0, 0);
    surface->GetSource().SetRGB(0, 0, 1);
    double nudge = 0;
    for (auto _ : state) {
        nudge = nudge >= 1 ? 0 : nudge + 0.001;
        surface->GetFont().SetFontSize(double(state.range(0)) + nudge);
        surface->GetPath().MoveTo(-10, 390);
        surface->ShowText("W");
    }
}
BENCHMARK(BM_DrawOneLargeGlyph)->Arg(100)->Arg(1000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
