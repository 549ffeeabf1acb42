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
