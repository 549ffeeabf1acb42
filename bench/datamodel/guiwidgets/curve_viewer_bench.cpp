#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <vector>

#include "audio/dsp/filter.h"
#include "audio/dsp/filter_properties.h"
#include "datamodel/guiwidgets/curve_viewer_widget.h"
#include "graphics/bitmap.h"
#include "graphics/cairo_surface.h"
#include "products/wah/pellow_wah.h"
#include "products/wah/wah_parameters.h"

using namespace Orlo;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 300;

// The wah's current response with a 12 dB peak, in a curve capture.
struct WahResponse
{
    WahResponse() : wah(2)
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
        for (int i = 0; i < int(infos.size()); ++i) {
            double value = infos[i].GetDefault();
            if (i == Audio::DSP::Filters::kWahLoPeak)
                value = 12;
            properties.GetParamsValues().SetAt(i, value);
            properties.GetChanges(Audio::DSP::kKindParams).GetAt(i)->SetDirty();
        }
        wah.SetInputValues(properties);
        wah.UpdateOutputObjects();
        curve.GetEditableInfo().CopyFrom(&Audio::DSP::Filters::GetWahOutputCurvesInfo()[1]);
        curve.SetValue(wah.GetOutputCurvesValues().GetAt(1));
    }

    Audio::DSP::Filters::CPellowWah wah;
    DataModel::Objects::CCaptureCurve curve;
};

struct Canvas
{
    Canvas() : bitmap({kWidth, kHeight}, 32), surface(bitmap.CreateDrawSurface()) {}
    cairo_t* Context() { return static_cast<Graphics::CairoDrawSurface*>(surface.get())->GetContext(); }

    Graphics::CDIBBitmap bitmap;
    std::unique_ptr<Graphics::IDrawSurface> surface;
};

// The widget's whole redraw: one sample per pixel, anti-aliased line.
void BM_CurveViewerRedraw(benchmark::State& state)
{
    WahResponse response;
    DataModel::GUIWidgets::CGUICurveViewer view;
    view.GetViewer().Connect(response.curve);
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

// A plain fill of the same area.
void BM_CairoFillOfTheArea(benchmark::State& state)
{
    Canvas canvas;
    cairo_t* cr = canvas.Context();
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 0.2, 0.3, 0.4);
        cairo_rectangle(cr, 0, 0, kWidth, kHeight);
        cairo_fill(cr);
        cairo_surface_flush(cairo_get_target(cr));
    }
}
BENCHMARK(BM_CairoFillOfTheArea);

// A bare anti-aliased stroke through the same points, computed beforehand.
void BM_CairoStrokeOfPrecomputedPoints(benchmark::State& state)
{
    WahResponse response;
    DataModel::GUIWidgets::CGUICurveViewer view;
    view.GetViewer().Connect(response.curve);
    view.GetViewer().GetXConfig().SetLogScale(true);
    std::vector<double> ys(kWidth);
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

} // namespace
