/*
 * Times an OpenGL view of a computed surface, once for a whole repaint and once for the buffer
 * swap alone, beside a cairo fill of equal size. CScene builds the data, the mesh, the viewer and
 * a host window, and each view benchmark makes its own before its loop, so setup stays out of the
 * timing. Both view benchmarks need a rendering context and report an error instead of a time when
 * they cannot get one.
 */
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>

#include "datamodel/function_captures.h"
#include "gui/opengl/data_objects_3d.h"
#include "gui/opengl/object_viewer.h"
#include "gui/widget_adapter.h"
#include "math/function.h"
#include "win32/wgl.h"
#include "win32/window.h"

using namespace Orlo;
using namespace Orlo::Win32;

namespace {

constexpr int kWidth = 600, kHeight = 400;

class CRipple final : public virtual Math::IBinaryFunction
{
public:
    double Evaluate(double x, double y) const override
    {
        // Stays within 0.1 to 0.9, since the product of sine and cosine lies between -1 and 1: 0.5
        // - 0.4 = 0.1 and 0.5 + 0.4 = 0.9.
        return 0.5 + 0.4 * std::sin(8 * x) * std::cos(6 * y);
    }
    IBinaryFunction* Clone() const override { return new CRipple; }
    const char* GetTypeId() const override { return "{7D1E4A90-0000-4000-8000-0000000000B1}"; }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
};

void Pump()
{
    // PeekMessageW returns at once when the queue is empty, so this drains what is waiting and
    // cannot block as GetMessage would.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

// A 600 x 400 view of a 128 x 128 colour surface in its own window.
struct CScene
{
    CScene()
    {
        WNDCLASSEXA description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = DefWindowProcW;
        description.lpszClassName = "OpenGLBenchTop";
        // The result is ignored because the class outlives a scene: a later scene's registration
        // fails as a duplicate, and its window uses the class already there.
        RegisterClassExA(&description);
        top = CreateWindowExA(0, "OpenGLBenchTop", "bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        const DataModel::Objects::CParamInfo unit(DataModel::Objects::kParamTypeContinuous, 0, 1, 0);
        surface.GetEditableInfo().SetXInfo(&unit);
        surface.GetEditableInfo().SetYInfo(&unit);
        surface.GetEditableInfo().SetZInfo(&unit);
        auto* root = new GUI::OpenGL::C3DCompositeObject;
        // Half a unit back on each axis, so a surface spanning 0 to 1 runs from -0.5 to 0.5,
        // centred on the origin.
        root->SetPosition(-0.5f, -0.5f, -0.5f);
        auto* mesh = new DataModel::GUIWidgets::C3DColorSurface(&surface);
        mesh->SetLowColor(0, 0, 255);
        mesh->SetHighColor(255, 255, 0);
        mesh->GetViewer().GetXConfig().SetPositionsCount(128);
        mesh->GetViewer().GetYConfig().SetPositionsCount(128);
        root->AddChild(mesh, nullptr);
        viewer = std::make_unique<GUI::OpenGL::CGUI3DObjectViewer>(root);
        viewer->SetSize({kWidth, kHeight});
        viewer->SetVisible(true);
        viewer->CreateIn(*GUI::GetWidgetForWindow(top));
        viewer->SetDefaultTranslationZ(-2);
        viewer->SetDefaultRotationX(-30);
        viewer->ResetView();
        // Handles the messages queued by creating the windows, so they don't fall into the first
        // timed iteration.
        Pump();
    }
    ~CScene()
    {
        // The viewer goes first, while its parent window still exists; destroying the parent first
        // would destroy the viewer's child window under it.
        viewer.reset();
        DestroyWindow(top);
        Pump();
    }

    // Declared before the viewer, hence destroyed after it: the mesh keeps being given a valid
    // address of this surface for as long as the viewer lives.
    DataModel::Objects::CCaptureSurface surface{new CRipple, true};
    HWND top = nullptr;
    std::unique_ptr<GUI::OpenGL::CGUI3DObjectViewer> viewer;
};

// The whole paint: render, resolve the samples, read back into the backing image.
void BM_ViewPaint(benchmark::State& state)
{
    CScene scene;
    if (!scene.viewer->GetRenderingContext()) {
        state.SkipWithError("no OpenGL through EGL");
        return;
    }
    HWND window = scene.viewer->GetNativeHandle();
    for (auto _ : state) {
        // UpdateWindow sends WM_PAINT synchronously, but only if some area is invalid, so without
        // this call later iterations would paint nothing.
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    }
}
BENCHMARK(BM_ViewPaint)->Unit(benchmark::kMillisecond);

// The read-back alone: SwapBuffers (resolve, read, copy into the backing image).
void BM_ViewReadBack(benchmark::State& state)
{
    CScene scene;
    HWND window = scene.viewer->GetNativeHandle();
    HDC dc = GetDC(window);
    if (!wglMakeCurrent(dc, scene.viewer->GetRenderingContext())) {
        ReleaseDC(window, dc);
        state.SkipWithError("no OpenGL through EGL");
        return;
    }
    // Nothing is drawn between swaps, so rendering stays out of the figure.
    for (auto _ : state)
        SwapBuffers(dc);
    // Unbinds the context before its DC is released and before the scene destroys the viewer.
    wglMakeCurrent(nullptr, nullptr);
    ReleaseDC(window, dc);
}
BENCHMARK(BM_ViewReadBack)->Unit(benchmark::kMillisecond);

// The yardstick: cairo filling the same area.
void BM_CairoFill(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
        cairo_rectangle(cr, 0, 0, kWidth, kHeight);
        cairo_fill(cr);
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFill)->Unit(benchmark::kMillisecond);

} // namespace
