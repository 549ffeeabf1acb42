#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/skin_widget.h"
#include "core/message_log.h"
#include "graphics/bitmap.h"
#include "graphics/cairo_bitmap.h"
#include "graphics/simple_drawers.h"
#include "gui/light_widgets.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

// A skin of count elements: a fifth model parameters, the rest widgets in groups of five
// nested two deep.
std::string MakeSkin(int count)
{
    std::string skin = "<SKIN width=\"400\" height=\"300\" background_color=\"#202020\"><MODEL>";
    const int params = count / 5;
    for (int i = 0; i < params; ++i)
        skin += "<PARAM id=\"p" + std::to_string(i) +
                "\" min=\"0\" max=\"1\" default=\"0.5\" persistent=\"true\"/>";
    skin += "</MODEL>";
    for (int i = params; i < count;) {
        skin += "<BOX width=\"20\" height=\"10\">";
        ++i;
        for (int j = 0; j < 4 && i < count; ++j, ++i)
            skin += "<BOX width=\"4\" height=\"2\"/>";
        skin += "</BOX>";
    }
    return skin + "</SKIN>";
}

void AddBoxes(CSkinUIElementsHandler& handler)
{
    handler.SetElementBuilder("BOX", [](CSkinUIElementsHandler& h, const IConstNamedAttributes& a) {
        h.PushTextStyle(a, false);
        const double scaling = h.GetScaling();
        auto* graphics = new Graphics::CColorDrawer(Core::CColor(200, 100, 0), true);
        graphics->SetSize(
            Core::C2DSize(int(GetInt(a, "width", 10) * scaling), int(GetInt(a, "height", 10) * scaling)));
        return h.AttachWidget(new GUI::LightWidgets::CGraphicsLightWidget(graphics, 1), a, false, 0, 1, 1, 1);
    });
}

// The document read by the parser alone, with no handler.
void BM_ParseOnly(benchmark::State& state)
{
    const std::string skin = MakeSkin(int(state.range(0)));
    CoreUtilities::CMemMessageLog log;
    CSkinParser parser(&log);
    parser.reportUnknownTags = false;
    for (auto _ : state) {
        parser.Reset();
        parser.SetRootElementName("SKIN");
        benchmark::DoNotOptimize(parser.ParseString(skin.c_str()));
        log.Clear();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseOnly)->Arg(300)->Arg(1200)->Unit(benchmark::kMicrosecond);

// The whole load without a window: both passes, the model build, the widgets and the layout.
void BM_LoadSkin(benchmark::State& state)
{
    const std::string skin = MakeSkin(int(state.range(0)));
    CGUISkinWidget host;
    host.SetShowMessages(false);
    AddBoxes(host.GetFactory().GetHandler());
    for (auto _ : state) {
        host.UnloadSkin();
        if (!host.LoadSkin(skin.c_str(), 1.0, false))
            state.SkipWithError("the skin did not load");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadSkin)->Arg(300)->Arg(1200)->Unit(benchmark::kMicrosecond);

// The layout containers: count elements in groups of ten, each group a COLUMN holding a ROW, a
// CELL, a LAYER_STACK and a TABLE of two rows, with boxes in them.
std::string MakeContainersSkin(int count)
{
    std::string skin = "<SKIN width=\"400\" height=\"300\">";
    const char* group =
        "<COLUMN spacing=\"2\"><ROW><BOX width=\"8\" height=\"4\"/><BOX width=\"50%\"/></ROW>"
        "<CELL h_align=\"right\"><BOX/></CELL>"
        "<LAYER_STACK><BOX/></LAYER_STACK>"
        "<TABLE><TABLE_ROW><BOX/></TABLE_ROW><TABLE_ROW height=\"25%\"><BOX/></TABLE_ROW></TABLE>"
        "</COLUMN>";
    for (int i = 0; i < count; i += 14)
        skin += group;
    return skin + "</SKIN>";
}

void BM_LoadContainersSkin(benchmark::State& state)
{
    const std::string skin = MakeContainersSkin(int(state.range(0)));
    CGUISkinWidget host;
    host.SetShowMessages(false);
    AddBoxes(host.GetFactory().GetHandler());
    for (auto _ : state) {
        host.UnloadSkin();
        if (!host.LoadSkin(skin.c_str(), 1.0, false))
            state.SkipWithError("the skin did not load");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadContainersSkin)->Arg(300)->Arg(1200)->Unit(benchmark::kMicrosecond);

// A UI collection of 100 items against its content written out 100 times (goal: at most 2x).
constexpr const char* kItem = "<ROW><BOX width=\"20\" height=\"10\"/><BOX width=\"4\" height=\"2\"/></ROW>";

void LoadRepeatedly(benchmark::State& state, const std::string& skin)
{
    CGUISkinWidget host;
    host.SetShowMessages(false);
    AddBoxes(host.GetFactory().GetHandler());
    for (auto _ : state) {
        host.UnloadSkin();
        if (!host.LoadSkin(skin.c_str(), 1.0, false))
            state.SkipWithError("the skin did not load");
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

void BM_LoadUICollection100(benchmark::State& state)
{
    LoadRepeatedly(
        state, std::string("<SKIN width=\"400\" height=\"300\"><COLUMN><COLLECTION id=\"c\" count=\"100\">") +
                   kItem + "</COLLECTION></COLUMN></SKIN>");
}
BENCHMARK(BM_LoadUICollection100)->Unit(benchmark::kMicrosecond);

void BM_LoadWrittenOut100(benchmark::State& state)
{
    std::string skin = "<SKIN width=\"400\" height=\"300\"><COLUMN>";
    for (int i = 0; i < 100; ++i)
        skin += kItem;
    LoadRepeatedly(state, skin + "</COLUMN></SKIN>");
}
BENCHMARK(BM_LoadWrittenOut100)->Unit(benchmark::kMicrosecond);

// The same load with the control elements: a fifth parameters, then in turn a WIDGET holding a
// knob, a text of the value, an invisible button and a fixed text.
std::string MakeControlsSkin(int count, const std::string& strip)
{
    std::string skin = "<SKIN width=\"400\" height=\"300\">";
    const int params = count / 5;
    for (int i = 0; i < params; ++i)
        skin += "<PARAM id=\"p" + std::to_string(i) + "\" min=\"0\" max=\"1\" default=\"0.5\"/>";
    for (int i = params, p = 0; i < count; p = (p + 1) % params) {
        const std::string id = "p" + std::to_string(p);
        skin += "<WIDGET width=\"40\" height=\"30\">";
        ++i;
        const std::string elements[] = {
            "<IMAGE_PARAM_KNOB param_id=\"" + id + "\" images_count=\"4\" image=\"" + strip + "\"/>",
            "<PARAM_TEXT param_id=\"" + id + "\" content=\"{value}\"/>",
            "<INVISIBLE_PARAM_BUTTON param_id=\"" + id + "\" width=\"10\" height=\"10\"/>",
            "<TEXT value=\"label\"/>"};
        for (int j = 0; j < 4 && i < count; ++j, ++i)
            skin += elements[j];
        skin += "</WIDGET>";
    }
    return skin + "</SKIN>";
}

void BM_LoadControlsSkin(benchmark::State& state)
{
    const std::string strip = (std::filesystem::temp_directory_path() / "orlo_bench_strip.png").string();
    Graphics::CDIBBitmap image(Core::C2DSize(16, 64), 32);
    std::memset(image.GetBits(), 0x80, 16 * 64 * 4);
    Graphics::WriteBitmapToPNG(image, strip.c_str());
    const std::string skin = MakeControlsSkin(int(state.range(0)), strip);
    CGUISkinWidget host;
    host.SetShowMessages(false);
    for (auto _ : state) {
        host.UnloadSkin();
        if (!host.LoadSkin(skin.c_str(), 1.0, false))
            state.SkipWithError("the skin did not load");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::filesystem::remove(strip);
}
BENCHMARK(BM_LoadControlsSkin)->Arg(300)->Arg(1200)->Unit(benchmark::kMicrosecond);

} // namespace
