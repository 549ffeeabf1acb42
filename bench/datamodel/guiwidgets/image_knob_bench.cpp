#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "datamodel/guiwidgets/image_knob.h"
#include "graphics/bitmap.h"
#include "graphics/resources_manager.h"
#include "graphics/simple_drawers.h"
#include "gui/light_widgets.h"

using namespace Orlo;
using DataModel::GUIWidgets::CGUIImageParamKnob;

namespace {

constexpr int kKnob = 64;
constexpr int kFrames = 128;
constexpr int kGrid = 10;
constexpr int kPanel = kKnob * kGrid;

// A film strip of 128 frames of 64 x 64, each a different opaque colour.
Graphics::ISharedImageResource* MakeStrip()
{
    Graphics::CDIBBitmap strip({kKnob, kKnob * kFrames}, 32);
    auto* pixels = static_cast<uint32_t*>(strip.GetBits());
    for (int i = 0; i < kKnob * kKnob * kFrames; ++i) {
        const int frame = i / (kKnob * kKnob);
        pixels[i] = 0xFF000000u | uint32_t(frame * 2) << 16 | uint32_t(i & 0xFF) << 8 | 0x40u;
    }
    return new Graphics::CSharedBitmapResource(strip.Share(), 1.0, false, nullptr, "", 1.0, false);
}

// A 640 x 640 panel of 10 x 10 knobs, each on a parameter of its own.
struct CKnobPanel
{
    CKnobPanel()
    {
        panel.SetSize({kPanel, kPanel});
        for (int i = 0; i < kGrid * kGrid; ++i) {
            DataModel::Objects::CParamInfo& info = params[i].GetEditableInfo();
            info.SetMin(0);
            info.SetMax(1);
            params[i].SetValue((i % kFrames) / double(kFrames - 1));
            auto* knob = new CGUIImageParamKnob(&params[i], nullptr);
            knob->GetKnobGraphics().SetImagesCount(kFrames);
            knob->GetKnobGraphics().SetStateImage(1, MakeStrip(), nullptr);
            knob->GetKnobGraphics().FitWidgetToImage();
            knob->SetPosition({(i % kGrid) * kKnob, (i / kGrid) * kKnob});
            panel.AddChild(knob, 1, nullptr);
        }
    }
    ~CKnobPanel() { panel.RemoveAllChildren(); }

    std::unique_ptr<DataModel::Objects::CCaptureParam[]> params{
        new DataModel::Objects::CCaptureParam[kGrid * kGrid]};
    // The panel's background: one colour, as an opaque skin background image would be.
    GUI::LightWidgets::CGraphicsLightWidget panel{new Graphics::CColorDrawer({40, 40, 48}, true), 1};
};

} // namespace

// The baseline: cairo filling the panel's area with one colour.
static void BM_PlainFillOfThePanelArea(benchmark::State& state)
{
    Graphics::CDIBBitmap target({kPanel, kPanel}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    for (auto _ : state) {
        surface->GetSource().SetRGB(0.2, 0.3, 0.4);
        surface->Paint();
        surface->Flush();
        benchmark::DoNotOptimize(target.GetBits());
    }
}
BENCHMARK(BM_PlainFillOfThePanelArea);

// Every knob draws its frame.
static void BM_FullRepaintOfAHundredKnobs(benchmark::State& state)
{
    CKnobPanel panel;
    Graphics::CDIBBitmap target({kPanel, kPanel}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    panel.panel.GetRecursiveGraphics().Draw(*surface); // the first paint prepares the frames
    for (auto _ : state) {
        panel.panel.GetRecursiveGraphics().Draw(*surface);
        surface->Flush();
        benchmark::DoNotOptimize(target.GetBits());
    }
}
BENCHMARK(BM_FullRepaintOfAHundredKnobs);

// One knob moves: its parameter changes and the host repaints the knob's rectangle only.
static void BM_RepaintAfterOneKnobMoves(benchmark::State& state)
{
    CKnobPanel panel;
    Graphics::CDIBBitmap target({kPanel, kPanel}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    DataModel::Objects::CCaptureParam& moving = panel.params[55];
    panel.panel.GetRecursiveGraphics().Draw(*surface); // the first paint prepares the frames
    int step = 0;
    for (auto _ : state) {
        moving.SetValue((++step % kFrames) / double(kFrames - 1));
        surface->Save();
        surface->GetPath().NewPath();
        surface->GetPath().Rectangle(5 * kKnob, 5 * kKnob, kKnob, kKnob);
        surface->Clip();
        panel.panel.GetRecursiveGraphics().Draw(*surface);
        surface->Restore();
        surface->Flush();
        benchmark::DoNotOptimize(target.GetBits());
    }
}
BENCHMARK(BM_RepaintAfterOneKnobMoves);
