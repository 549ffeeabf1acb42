#include <benchmark/benchmark.h>

#include <string>

#include "bench/appengine/skin_bench_support.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

// The skin's opening: a parameter, a curve and a surface in the model.
constexpr const char* kSkinStart =
    "<SKIN width=\"400\" height=\"300\"><MODEL><PARAM id=\"p\" min=\"0\" max=\"1\"/>"
    "<FORMULA_CURVE id=\"c\" formula=\"x*x\"/><FORMULA_SURFACE id=\"s\" formula=\"x*y\"/></MODEL>";

// A skin of count elements: a curve, a surface and a parameter in the model, then the ten views
// over and over with a pop-up menu of four items after each ten, each element bound by id.
std::string MakeSkin(int count)
{
    std::string skin = kSkinStart;
    const char* views[] = {
        "<GRID x_param_info_id=\"p\" y_param_info_id=\"p\" width=\"20\" height=\"10\"/>",
        "<RULER param_info_id=\"p\" width=\"20\" height=\"10\"/>",
        "<COLOR_SCALE param_info_id=\"p\" width=\"20\" height=\"10\"/>",
        "<CURVE_GRAPH curve_id=\"c\" width=\"20\" height=\"10\"/>",
        "<XY_CURVES_GRAPH x_curve_id=\"c\" y_curve_id=\"c\" width=\"20\" height=\"10\"/>",
        "<CURVE_GRID curve_id=\"c\" width=\"20\" height=\"10\"/>",
        "<CURVE_XSCALE curve_id=\"c\" width=\"20\" height=\"10\"/>",
        "<CURVE_YSCALE curve_id=\"c\" width=\"20\" height=\"10\"/>",
        "<SURFACE_COLORMAP_2DPLOT surface_id=\"s\" width=\"20\" height=\"10\"/>",
        "<CURVE_OVER_TIME_COLOR_MAP curve_id=\"c\" width=\"20\" height=\"10\"/>",
    };
    int made = 0;
    for (int row = 0; made < count; ++row) {
        for (int i = 0; i < 10 && made < count; ++i, ++made)
            skin += views[i];
        if (made >= count)
            break;
        skin += "<POPUP_MENU id=\"m" + std::to_string(row) +
                "\"><MENU_ITEM name=\"a\" checked_param_id=\"p\"/>"
                "<MENU_SEPARATOR/><MENU_ITEM name=\"b\"><MENU_ITEM name=\"c\"/></MENU_ITEM></POPUP_MENU>";
        made += 5;
    }
    return skin + "</SKIN>";
}

using BenchSupport::RunLoads;

// The same document read by the parser alone, with no handler.
void BM_ParseViewsAndMenus(benchmark::State& state)
{
    BenchSupport::RunParseOnly(state, MakeSkin(int(state.range(0))));
}
BENCHMARK(BM_ParseViewsAndMenus)->Arg(300)->Arg(1200)->Unit(benchmark::kMicrosecond);

// The whole load without a window (3D views are not in it).
void BM_LoadViewsAndMenus(benchmark::State& state)
{
    const std::string skin = MakeSkin(int(state.range(0)));
    RunLoads(state, skin);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadViewsAndMenus)->Arg(300)->Arg(1200)->Unit(benchmark::kMicrosecond);

// count 3D views of three items each, loaded without a window (no OpenGL context is made).
void BM_LoadViews3D(benchmark::State& state)
{
    std::string skin = kSkinStart;
    for (int i = 0; i < int(state.range(0)); ++i)
        skin += "<VIEW_3D width=\"20\" height=\"20\"><COLOR_SURFACE_3D surface_id=\"s\"/>"
                "<GRID_3D x_param_info_id=\"p\" y_param_info_id=\"p\" z_param_info_id=\"p\"/>"
                "<XY_CURVES_3D x_curve_id=\"c\" y_curve_id=\"c\"/></VIEW_3D>";
    skin += "</SKIN>";
    RunLoads(state, skin);
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
}
BENCHMARK(BM_LoadViews3D)->Arg(75)->Unit(benchmark::kMicrosecond);

} // namespace
