#include <benchmark/benchmark.h>

#include <memory>

#include "graphics/bitmap.h"
#include "graphics/graphics_base.h"
#include "gui/light_widgets.h"

using namespace Orlo;
using namespace Orlo::GUI;

namespace {

// A look that paints a gradient over its whole area, opaque or not as told.
class CGradientGraphics final : public Graphics::C2DGraphicsBase
{
public:
    explicit CGradientGraphics(bool transparent) : m_transparent(transparent) {}
    void Draw(Graphics::IDrawSurface& surface) override
    {
        const Core::C2DSize size = GetSize();
        std::unique_ptr<Graphics::IGradientDrawPattern> gradient(
            surface.GetPatternFactory().CreateLinearGradient(0, 0, size.width, size.height));
        gradient->AddColorStopRGB(0, 0.1, 0.2, 0.3);
        gradient->AddColorStopRGB(1, 0.9, 0.8, 0.7);
        gradient->SetAsSource();
        surface.Paint();
    }
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return m_transparent;
    }

private:
    bool m_transparent;
};

// A 400 x 300 panel covered by a 4 x 3 grid of 90 x 90 children, like a skin's knob panel.
std::unique_ptr<LightWidgets::CGraphicsLightWidget> MakePanel(bool opaqueChildren)
{
    auto panel = std::make_unique<LightWidgets::CGraphicsLightWidget>(new CGradientGraphics(false), 1);
    panel->SetSize({400, 300});
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            auto* child = new LightWidgets::CGraphicsLightWidget(new CGradientGraphics(!opaqueChildren), 1);
            child->SetSize({90, 90});
            child->SetPosition({10 + column * 97, 10 + row * 97});
            panel->AddChild(child, 1, nullptr);
        }
    }
    return panel;
}

void DrawPanel(benchmark::State& state, bool opaqueChildren)
{
    auto panel = MakePanel(opaqueChildren);
    Graphics::CDIBBitmap target({400, 300}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    for (auto _ : state) {
        panel->GetRecursiveGraphics().Draw(*surface);
        surface->Flush();
        benchmark::DoNotOptimize(target.GetBits());
    }
}

} // namespace

// Baseline: children that report themselves transparent, so the panel paints under them too.
static void BM_PanelWithTransparentChildren(benchmark::State& state)
{
    DrawPanel(state, false);
}
BENCHMARK(BM_PanelWithTransparentChildren);

// Opaque children are cut out of the panel's clip before the panel paints.
static void BM_PanelWithOpaqueChildren(benchmark::State& state)
{
    DrawPanel(state, true);
}
BENCHMARK(BM_PanelWithOpaqueChildren);

namespace {

enum EThroughABitmap
{
    kBuffered,
    kTranslucent,
    kBlended,
};

// The first paint of a 300 x 200 editor holding, centred, one widget of side x side pixels that is
// drawn through an off-screen bitmap, with a child so that translucency and the draw mode need it.
void FirstPaintThroughABitmap(benchmark::State& state, int side, EThroughABitmap kind)
{
    Graphics::CDIBBitmap target({300, 200}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    for (auto _ : state) {
        state.PauseTiming();
        auto* nothing = new Graphics::C2DEmptyGraphics(true, true);
        nothing->SetSize({300, 200});
        auto editor = std::make_unique<LightWidgets::CGraphicsLightWidget>(nothing, 1);
        auto* widget = new LightWidgets::CGraphicsLightWidget(new CGradientGraphics(false), 1);
        widget->SetSize({side, side});
        widget->SetPosition({(300 - side) / 2, (200 - side) / 2});
        auto* child = new LightWidgets::CGraphicsLightWidget(new CGradientGraphics(false), 1);
        child->SetSize({20, 20});
        child->SetPosition({side / 2, side / 2});
        widget->AddChild(child, 1, nullptr);
        editor->AddChild(widget, 1, nullptr);
        widget->SetBuffered(kind == kBuffered);
        widget->SetOpacity(kind == kTranslucent ? 0.5f : 1.0f);
        widget->SetDrawMode(kind == kBlended ? 14 : 2);
        state.ResumeTiming();
        editor->GetRecursiveGraphics().Draw(*surface);
        surface->Flush();
        benchmark::DoNotOptimize(target.GetBits());
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}

} // namespace

// Baseline: the widget the size of the editor.
static void BM_FirstPaintThroughABitmapOfTheEditorsSize(benchmark::State& state)
{
    FirstPaintThroughABitmap(state, 300, EThroughABitmap(state.range(0)));
}
BENCHMARK(BM_FirstPaintThroughABitmapOfTheEditorsSize)
    ->DenseRange(kBuffered, kBlended)
    ->Unit(benchmark::kMillisecond);

// A widget of 16384 x 16384 pixels: its bitmap holds only what the editor shows (a bitmap of its
// whole size took 13 to 26 s at the first paint).
static void BM_FirstPaintThroughABitmapOf16384(benchmark::State& state)
{
    FirstPaintThroughABitmap(state, 16384, EThroughABitmap(state.range(0)));
}
BENCHMARK(BM_FirstPaintThroughABitmapOf16384)->DenseRange(kBuffered, kBlended)->Unit(benchmark::kMillisecond);

// A stack of count children added one after the other, as a skin's layers are built: linear in the
// count (each new child was looked for among those before it).
static void BM_AddChildren(benchmark::State& state)
{
    const auto count = int(state.range(0));
    for (auto _ : state) {
        LightWidgets::CGraphicsLightWidget stack(new Graphics::C2DEmptyGraphics(true, true), 1);
        ILightWidget* previous = nullptr;
        for (int i = 0; i < count; ++i) {
            auto* child =
                new LightWidgets::CGraphicsLightWidget(new Graphics::C2DEmptyGraphics(true, true), 1);
            stack.AddChild(child, 1, previous);
            previous = child;
        }
        benchmark::DoNotOptimize(stack.GetChildCount());
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_AddChildren)->RangeMultiplier(3)->Range(1000, 9000)->Complexity()->Unit(benchmark::kMillisecond);
