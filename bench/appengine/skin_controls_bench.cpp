#include <benchmark/benchmark.h>

#include <string>

#include "bench/appengine/skin_bench_support.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

// A skin of count elements: parameters, a string and an action in the model, then the control
// elements that need no files, over and over, each bound by id; a WINDOW with its content after
// each twelve.
std::string MakeSkin(int count)
{
    std::string skin = "<SKIN width=\"400\" height=\"300\"><MODEL><PARAM id=\"p\" min=\"0\" max=\"1\"/>"
                       "<PARAM id=\"d\" min=\"0\" max=\"3\" type=\"discrete\" value_texts=\"a;b;c;d\"/>"
                       "<STRING id=\"s\" default=\"text\"/></MODEL>";
    const char* controls[] = {
        "<TEXT value=\"Label\" width=\"40\"/>",
        "<TEXT string_id=\"s\" width=\"40\"/>",
        "<PARAM_TEXT param_id=\"p\" width=\"30\"/>",
        "<PARAM_TEXT_CONTROL param_id=\"p\" width=\"30\" pixel_range=\"45\"/>",
        "<XY_PARAM_PAD x_param_id=\"p\" y_param_id=\"p\" width=\"20\" height=\"20\"/>",
        "<XYZ_PARAM_SCRATCH_PAD x_param_id=\"p\" y_param_id=\"p\" width=\"20\" height=\"20\"/>",
        "<XYZ_PARAM_CLICK_PAD x_param_id=\"p\" width=\"20\" height=\"20\"/>",
        "<WIDGET width=\"20\" height=\"10\" background_color=\"#303030\"/>",
        "<SYSTEM_PARAM_CHECKBOX param_id=\"p\" width=\"20\" height=\"10\"/>",
        "<SYSTEM_PARAM_DROPDOWN_LIST param_id=\"d\" width=\"40\" height=\"10\"/>",
        "<TEXT_EDIT_BOX string_id=\"s\" width=\"40\" height=\"10\"/>",
        "<PARAM_TOOLTIP param_id=\"p\"/>",
    };
    int made = 0;
    for (int row = 0; made < count; ++row) {
        for (int i = 0; i < 12 && made < count; ++i, ++made)
            skin += controls[i];
        if (made >= count)
            break;
        skin += "<WINDOW id=\"w" + std::to_string(row) +
                "\" title=\"Extra\" width=\"40\" height=\"30\"><TEXT value=\"In a window\"/></WINDOW>";
        made += 2;
    }
    return skin + "</SKIN>";
}

// The same document read by the parser alone, with no handler.
void BM_ParseControls(benchmark::State& state)
{
    BenchSupport::RunParseOnly(state, MakeSkin(int(state.range(0))));
}
BENCHMARK(BM_ParseControls)->Arg(300)->Arg(1200)->Unit(benchmark::kMicrosecond);

// The whole load without a window: both passes, the model, the widgets and the layout (the
// WINDOW elements' windows are made only when a skin window opens).
void BM_LoadControls(benchmark::State& state)
{
    BenchSupport::RunLoads(state, MakeSkin(int(state.range(0))));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadControls)->Arg(300)->Arg(1200)->Unit(benchmark::kMicrosecond);

} // namespace
