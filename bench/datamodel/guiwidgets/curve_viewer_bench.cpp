/*
 * Times the drawing of a wah filter's response curve and takes its cost apart: the widget's whole
 * redraw, the curve evaluations alone, a bare cairo stroke through ready points, and a plain fill
 * as the floor. A second pair compares one refresh of a curve-over-time map with a fill of the
 * map's area, its clock moved by hand so that each refresh covers the same span of time. The
 * benchmarks that need the curve build the response before the widget or viewer that reads it, so
 * the reader is destroyed first.
 */
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <vector>

#include "audio/dsp/filter.h"
#include "audio/dsp/filter_properties.h"
#include "datamodel/guiwidgets/colour_maps.h"
#include "datamodel/guiwidgets/curve_viewer_widget.h"
#include "graphics/bitmap.h"
#include "graphics/cairo_surface.h"
#include "products/wah/pellow_wah.h"
#include "products/wah/wah_parameters.h"

using namespace Orlo;

namespace {

// The curve benchmarks take one sample per pixel column, so this width also sets the number of
// evaluations per iteration.
constexpr int kWidth = 640;
constexpr int kHeight = 300;

// The wah's current response with a 12 dB peak, in a curve capture.
struct WahResponse
{
    WahResponse() : wahHolder(std::make_unique<Audio::DSP::Filters::CPellowWah>(2)), wah(*wahHolder)
    {
        Audio::DSP::CFilterSetup setup;
        setup.resetInputsToDefaults = false;
        setup.maxBlockSize = 256;
        setup.connectedInputs = 2;
        setup.connectedOutputs = 2;
        wah.Prepare(48000, setup);
        Audio::DSP::CFilterProperties properties;
        properties.Resize(wah);
        const auto& infos = Audio::DSP::Filters::GetWahInputParamsInfo();
        // Starts from the defaults and changes just the peak, so the curve stays the same from run
        // to run. Values and change flags are held apart in the properties, so each value written
        // is also marked dirty.
        for (int i = 0; i < int(infos.size()); ++i) {
            double value = infos[i].GetDefault();
            if (i == Audio::DSP::Filters::kWahLoPeak)
                value = 12;
            properties.GetParamsValues().SetAt(i, value);
            properties.GetChanges(Audio::DSP::kKindParams).GetAt(i)->SetDirty();
        }
        wah.SetInputValues(properties);
        wah.UpdateOutputObjects();
        // The wah's own function, borrowed: the wah outlives the curve.
        curve =
            std::make_unique<DataModel::Objects::CCaptureCurve>(&wah.GetOutputCurvesValues().GetAt(1), false);
        // Index 1 here must match the index of the output curve borrowed above: the description
        // has to belong to the same function.
        curve->GetEditableInfo().CopyFrom(&Audio::DSP::Filters::GetWahOutputCurvesInfo()[1]);
    }

    // The order of these members matters. They are built from top to bottom, so wah can bind to
    // the object wahHolder already owns, and destroyed from bottom to top, so the curve goes
    // before the wah whose function it borrows.
    std::unique_ptr<Audio::DSP::Filters::CPellowWah> wahHolder;
    Audio::DSP::Filters::CPellowWah& wah;
    std::unique_ptr<DataModel::Objects::CCaptureCurve> curve;
};

struct Canvas
{
    Canvas() : bitmap({kWidth, kHeight}, 32), surface(bitmap.CreateDrawSurface()) {}
    // The cast to a reference throws std::bad_cast if the surface is not a cairo one, so the raw
    // cairo benchmarks can't go on with a null context.
    cairo_t* Context() { return dynamic_cast<Graphics::CairoDrawSurface&>(*surface).GetContext(); }

    // Declared before the surface that draws into it, and so destroyed after it.
    Graphics::CDIBBitmap bitmap;
    std::unique_ptr<Graphics::IDrawSurface> surface;
};

// The widget's whole redraw: one sample per pixel, anti-aliased line.
void BM_CurveViewerRedraw(benchmark::State& state)
{
    auto responseHolder = std::make_unique<WahResponse>();
    WahResponse& response = *responseHolder;
    DataModel::GUIWidgets::CGUICurveViewer view;
    view.GetViewer().Connect(*response.curve);
    view.GetViewer().GetXConfig().SetLogScale(true);
    view.GetCurveGraphics().SetAntiAlias(true);
    view.SetSize({kWidth, kHeight});
    Canvas canvas;
    for (auto _ : state) {
        view.GetCurveGraphics().Draw(*canvas.surface);
        canvas.surface->Flush();
    }
}
BENCHMARK(BM_CurveViewerRedraw);

// The 640 evaluations alone (configuration mapping and the wah's response), without drawing.
void BM_CurveEvaluationsOnly(benchmark::State& state)
{
    WahResponse response;
    DataModel::Controls::CCurveViewer viewer(response.curve.get());
    viewer.GetXConfig().SetLogScale(true);
    for (auto _ : state) {
        double sum = 0;
        // Dividing by kWidth - 1 makes the positions cover 0 to 1 with both ends included: x = 0
        // gives 0 and x = 639 gives 1. The sum uses every result, so the compiler can't drop the
        // calls.
        for (int x = 0; x < kWidth; ++x)
            sum += viewer.GetCurvePosition(double(x) / (kWidth - 1), false);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CurveEvaluationsOnly);

// A plain fill of the same area.
void BM_CairoFillOfTheArea(benchmark::State& state)
{
    Canvas canvas;
    cairo_t* cr = canvas.Context();
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 0.2, 0.3, 0.4);
        cairo_rectangle(cr, 0, 0, kWidth, kHeight);
        cairo_fill(cr);
        // The flush completes any drawing cairo still holds back, so that work is timed in the
        // iteration that caused it.
        cairo_surface_flush(cairo_get_target(cr));
    }
}
BENCHMARK(BM_CairoFillOfTheArea);

// A bare anti-aliased stroke through the same points, computed beforehand.
void BM_CairoStrokeOfPrecomputedPoints(benchmark::State& state)
{
    auto responseHolder = std::make_unique<WahResponse>();
    WahResponse& response = *responseHolder;
    DataModel::GUIWidgets::CGUICurveViewer view;
    view.GetViewer().Connect(*response.curve);
    view.GetViewer().GetXConfig().SetLogScale(true);
    std::vector<double> ys(kWidth);
    // Turns curve positions into pixel centres, with y growing downwards: 0 gives 300 - 0.5 - 0 =
    // 299.5, the middle of the bottom row, and 1 gives 299.5 - 299 = 0.5, the middle of the top
    // row. The x + 0.5 in the stroke below does the same for columns.
    for (int x = 0; x < kWidth; ++x)
        ys[x] = kHeight - 0.5 -
                view.GetViewer().GetCurvePosition(double(x) / (kWidth - 1), false) * (kHeight - 1);
    Canvas canvas;
    cairo_t* cr = canvas.Context();
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
        cairo_new_path(cr);
        cairo_move_to(cr, 0.5, ys[0]);
        for (int x = 1; x < kWidth; ++x)
            cairo_line_to(cr, x + 0.5, ys[x]);
        cairo_stroke(cr);
        cairo_surface_flush(cairo_get_target(cr));
    }
}
BENCHMARK(BM_CairoStrokeOfPrecomputedPoints);

// A counter that moves by hand: every tick of the map is 50 ms after the one before.
class CSteppedCounter final : public System::IPerformanceCounter
{
public:
    int64_t GetTicks() const override { return ticks; }
    // A million ticks make a second, so the 50000 ticks added per iteration below are 0.05 s.
    int64_t GetFrequency() const override { return 1000000; }
    int64_t ticks = 1000000;
};

// One refresh of a 300 x 128 curve-over-time map of the wah response: 3 new columns of 128
// samples, then the redraw of the whole map.
void BM_CurveOverTimeTick(benchmark::State& state)
{
    auto responseHolder = std::make_unique<WahResponse>();
    WahResponse& response = *responseHolder;
    CSteppedCounter counter;
    DataModel::GUIWidgets::CGUICurveOverTimeColorMap map(nullptr, &*response.curve, &counter);
    map.GetViewer().GetXConfig().SetLogScale(true);
    map.SetSize({300, 128});
    auto& drawer = map.GetDrawer();
    // One untimed refresh at the starting tick, so the first timed refresh already follows an
    // earlier one by 50 ms, as the later ones do.
    drawer.OnRefreshTimer();
    Graphics::CDIBBitmap bitmap({300, 128}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(bitmap.CreateDrawSurface());
    for (auto _ : state) {
        // Time has to move before the refresh: with the counter standing still, the map would see
        // no time pass since its last refresh.
        counter.ticks += 50000;
        drawer.OnRefreshTimer();
        drawer.Draw(*surface);
        surface->Flush();
    }
}
BENCHMARK(BM_CurveOverTimeTick);

// A plain fill of the same 300 x 128 area.
void BM_CairoFillOfTheMapArea(benchmark::State& state)
{
    // 38,400 pixels against the 192,000 of the curve's canvas, so the map gets a baseline of its
    // own.
    Graphics::CDIBBitmap bitmap({300, 128}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(bitmap.CreateDrawSurface());
    cairo_t* cr = dynamic_cast<Graphics::CairoDrawSurface&>(*surface).GetContext();
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 0.2, 0.3, 0.4);
        cairo_rectangle(cr, 0, 0, 300, 128);
        cairo_fill(cr);
        cairo_surface_flush(cairo_get_target(cr));
    }
}
BENCHMARK(BM_CairoFillOfTheMapArea);

} // namespace
