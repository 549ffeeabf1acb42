#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <string>

#include "appengine/ui/skin_widget.h"
#include "gui/window_classes.h"
#include "win32/window.h"

using namespace Orlo;

namespace {

// The process's resident memory in MiB (/proc/self/status VmRSS).
double ResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void Pump()
{
    Win32::MSG message;
    for (int i = 0; i < 100000 && Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE); ++i) {
        Win32::TranslateMessage(&message);
        Win32::DispatchMessageW(&message);
    }
}

constexpr const char* kModel =
    "<MODEL><PARAM id=\"p\" min=\"0\" max=\"10\"/>"
    "<FORMULA_CURVE id=\"c\" formula=\"x*x\" x_min=\"0\" x_max=\"1\" y_min=\"0\" y_max=\"1\"/>"
    "<FORMULA_SURFACE id=\"s\" formula=\"x*y\" x_max=\"1\" y_max=\"1\" z_max=\"1\"/>"
    "<EXPOSED_OBJECTS object_ids=\"p;c;s\"/></MODEL>";

// An 800 x 600 editor: count 200 x 150 views of a surface, a grid and a curve, or nothing.
std::string Skin(int views)
{
    std::string skin = std::string("<SKIN width=\"800\" height=\"600\">") + kModel + "<ROW>";
    for (int i = 0; i < views; ++i)
        skin += "<VIEW_3D width=\"200\" height=\"150\"><COLOR_SURFACE_3D surface_id=\"s\" "
                "x_positions_count=\"64\" y_positions_count=\"64\"/><GRID_3D x_param_info_id=\"p\" "
                "y_param_info_id=\"p\" z_param_info_id=\"p\"/><XY_CURVES_3D x_curve_id=\"c\" "
                "y_curve_id=\"c\"/></VIEW_3D>";
    return skin + "</ROW></SKIN>";
}

// Each iteration loads a skin of range(0) 3D views into a shown editor, paints it and leaves it
// for a plain skin. Counters, after the last leave: what the process holds resident more than
// before the first load (MiB), and what the heap holds free (MiB; resident unless handed back).
// Release build, llvmpipe, 20 views: 75 MiB kept (Mesa's libraries, mapped once per process:
// libLLVM 57 MiB, the driver 9 MiB), 141 MiB free in the heap but given back; without the hand-
// back 212 MiB kept. The sanitizer trees count their own allocator, not the process's.
void BM_Leave3DSkin(benchmark::State& state)
{
    GUI::CGenericWindow window;
    window.flags = GUI::CGenericWindow::kBorderless;
    window.SetSize({800, 600});
    window.Create(nullptr);
    AppEngine::CGUISkinWidget skin;
    skin.SetShowMessages(false);
    const std::string plain = Skin(0), views = Skin(int(state.range(0)));
    skin.LoadSkin(plain.c_str(), 1.0, false);
    skin.CreateIn(static_cast<GUI::IWindow&>(window));
    window.SetVisible(true);
    Pump();
    const double start = ResidentMiB();
    for (auto _ : state) {
        if (!skin.LoadSkin(views.c_str(), 1.0, false)) {
            state.SkipWithError("the 3D skin did not load");
            break;
        }
        Win32::InvalidateRect(window.GetNativeHandle(), nullptr, Win32::TRUE);
        Pump();
        skin.LoadSkin(plain.c_str(), 1.0, false);
        Pump();
    }
    state.counters["kept_MiB"] = ResidentMiB() - start;
    state.counters["heap_free_MiB"] = double(mallinfo2().fordblks) / (1 << 20);
    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}
BENCHMARK(BM_Leave3DSkin)->Arg(20)->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace
