/*
 * Times the loading of generated skins, and the parser and the variable expansion on their own.
 * Each load benchmark makes its skin text before the timed loop, then unloads and loads it over
 * and over in one CGUISkinWidget without a window, so every timed iteration after the first also
 * pays for taking down the previous skin. Skins that use BOX need AddBoxes called on the host
 * before the first load. The last benchmark loads once and instead cycles collection counts while
 * watching the live heap.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/skin_widget.h"
#include "core/char_string.h"
#include "core/message_log.h"
#include "core/named_attributes.h"
#include "graphics/bitmap.h"
#include "graphics/cairo_bitmap.h"
#include "graphics/simple_drawers.h"
#include "gui/light_widgets.h"
#include "tests/support/heap_bytes.h"
#include "tests/support/model_lookups.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

// A skin of count elements: a fifth model parameters, the rest widgets in groups of five
// nested two deep.
std::string MakeSkin(int count)
{
    std::string skin = "<SKIN width=\"400\" height=\"300\" background_color=\"#202020\"><MODEL>";
    // With 300 elements this gives 60 parameters and leaves 240 for widgets, that is 48 outer
    // boxes with four inside each. SKIN and MODEL are not counted.
    const int params = count / 5;
    for (int i = 0; i < params; ++i)
        skin += "<PARAM id=\"p" + std::to_string(i) +
                "\" min=\"0\" max=\"1\" default=\"0.5\" persistent=\"true\"/>";
    skin += "</MODEL>";
    // The header has no step: the outer box and each inner box advance i themselves, so the total
    // comes out at exactly count even when the last group is cut short.
    for (int i = params; i < count;) {
        skin += "<BOX width=\"20\" height=\"10\">";
        ++i;
        for (int j = 0; j < 4 && i < count; ++j, ++i)
            skin += "<BOX width=\"4\" height=\"2\"/>";
        skin += "</BOX>";
    }
    return skin + "</SKIN>";
}

// Teaches one handler the BOX element of the generated skins: a plain coloured rectangle whose
// width and height, 10 when absent, are multiplied by the handler's scaling and cut to whole
// pixels (5 at a scaling of 1.5 gives 7). The builder belongs to the handler it is set on, so each
// new host needs its own call.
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
        // Any messages of one parse would otherwise pile up over the iterations and make the log
        // grow during the measurement.
        log.Clear();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseOnly)->Arg(300)->Arg(1200)->Unit(benchmark::kMicrosecond);

// Variables expanded in a text of KB kilobytes of delimiters, one reference at its end: one step
// through the text (the tests count what it measures).
void BM_ExpandVariables(benchmark::State& state)
{
    Containers::CNamedAttributes variables;
    variables.SetValue("a", "1");
    // An argument of 25 gives 25 x 1024 = 25,600 delimiters and, with the closing a$, a source of
    // 25,602 bytes.
    const std::string source = std::string(size_t(state.range(0)) << 10, '$').append("a$");
    for (auto _ : state) {
        // Made anew in each iteration so that each expansion starts from the unexpanded source;
        // the copy is therefore part of the measured time.
        Core::CCharString text(source.c_str());
        benchmark::DoNotOptimize(ExpandVariables(variables, text, '$'));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(source.size()));
}
BENCHMARK(BM_ExpandVariables)->Arg(25)->Arg(200)->Unit(benchmark::kMicrosecond);

// The whole load without a window: both passes, the model build, the widgets and the layout.
void BM_LoadSkin(benchmark::State& state)
{
    const std::string skin = MakeSkin(int(state.range(0)));
    CGUISkinWidget host;
    host.SetShowMessages(false);
    // Has to come ahead of the first LoadSkin, as the BOX elements of the skin are made by this
    // builder.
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

// The skin here has no model at all, so next to BM_LoadSkin the time goes to the containers and
// the boxes in them rather than to parameters.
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

// Shared by the two benchmarks below so that they differ only in the skin text. Items are counted
// as 100 per load, whatever the number of elements, which makes the two rates directly comparable.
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
    // The text holds kItem once and leaves the repeating to the collection's count, so the parser
    // has little to read and the making of the items dominates the comparison.
    LoadRepeatedly(
        state, std::string("<SKIN width=\"400\" height=\"300\"><COLUMN><COLLECTION id=\"c\" count=\"100\">") +
                   kItem + "</COLLECTION></COLUMN></SKIN>");
}
BENCHMARK(BM_LoadUICollection100)->Unit(benchmark::kMicrosecond);

void BM_LoadWrittenOut100(benchmark::State& state)
{
    std::string skin = "<SKIN width=\"400\" height=\"300\"><COLUMN>";
    // Puts 100 x 3 = 300 elements in the text. kItem refers to no item id, so it can be written
    // out unchanged and still match the content of the collection.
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
    // p picks the parameter each WIDGET is bound to and wraps at params, so a count above zero
    // must be at least 5 or the modulo has a zero divisor. With 300 elements, 60 parameters serve
    // 48 widgets and p does not wrap.
    for (int i = params, p = 0; i < count; p = (p + 1) % params) {
        const std::string id = "p" + std::to_string(p);
        skin += "<WIDGET width=\"40\" height=\"30\">";
        ++i;
        const std::string elements[] = {
            "<IMAGE_PARAM_KNOB param_id=\"" + id + "\" images_count=\"4\" image=\"" + strip + "\"/>",
            "<PARAM_TEXT param_id=\"" + id + "\" content=\"{value}\"/>",
            "<INVISIBLE_PARAM_BUTTON param_id=\"" + id + "\" width=\"10\" height=\"10\"/>",
            "<TEXT value=\"label\"/>"};
        // The count can run out inside a widget: with three elements left, the WIDGET takes one
        // and only the knob and the PARAM_TEXT follow. The closing tag is added in either case, so
        // the document stays well formed.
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
    // 16 x 64 pixels of 4 bytes each, 4,096 bytes in all, in step with the size and the 32 bits
    // given to the bitmap above.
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
    // Kept until the loop is over because the skin names the strip by its path, and any load may
    // open it again.
    std::filesystem::remove(strip);
}
BENCHMARK(BM_LoadControlsSkin)->Arg(300)->Arg(1200)->Unit(benchmark::kMicrosecond);

// A count cycled from 0 to its most and back, model and UI items linked every way a skin links
// them: the items built at the load are given back by every rise. Counters: what the first cycle
// keeps, and what each later cycle adds (0 when nothing is rebuilt or leaked).
void BM_CountCycledBetweenItsBounds(benchmark::State& state)
{
    // Both list and ui start with count equal to max_count, 4, so the load already makes the most
    // items there can be and a later rise never goes beyond them.
    const std::string skin =
        "<SKIN width=\"200\" height=\"100\"><REQUIRED_OBJECTS object_ids=\"list.count;ui.count;master\"/>"
        "<MODEL><PARAM id=\"master\" max=\"1\"/><PARAM id=\"sink\" max=\"1\"/>"
        "<COLLECTION id=\"list\" count=\"4\" max_count=\"4\"><PARAM id=\"$item_id$.p\" max=\"1\"/>"
        "<STRING id=\"$item_id$.s\"/><PARAM_LINK from=\"master\" to=\"$item_id$.p\"/>"
        "<TIMER id=\"$item_id$.t\" refresh_time_ms=\"10\"/>"
        "<ACTION_TRIGGER event_id=\"$item_id$.t.elapsed\" action_id=\"$item_id$.p.ResetValue\"/>"
        "<COLLECTION id=\"$item_id$.inner\" item_name=\"cell\" count=\"1\" max_count=\"1\">"
        "<PARAM id=\"$cell_id$.q\"/></COLLECTION>"
        "<PERSISTENT_OBJECTS object_ids=\"$item_id$.p;$item_id$.s\"/>"
        "<EXPOSED_OBJECTS object_ids=\"$item_id$.p\"/></COLLECTION>"
        "<FOREACH id=\"each\" collection_id=\"list\"><PARAM id=\"$item_id$.e\" max=\"1\"/>"
        "<PARAM_LINK from=\"$list_item_id$.p\" to=\"$item_id$.e\"/></FOREACH>"
        "<PARAM_LINK from=\"list[1].p\" to=\"sink\"/>"
        "<GROUP id=\"g\" object_ids=\"list[1].p\" object_aliases=\"member\"/></MODEL>"
        "<ROW><COLLECTION id=\"ui\" count=\"4\" max_count=\"4\"><CELL id=\"$item_id$.k\">"
        "<PARAM_TEXT param_id=\"list[$item_index$].p\" content=\"{value}\"/></CELL>"
        "<PARAM_LINK from=\"master\" to=\"$item_id$.k.flex\"/></COLLECTION></ROW></SKIN>";
    CGUISkinWidget host;
    host.SetShowMessages(false);
    if (!host.LoadSkin(skin.c_str(), 1.0, false)) {
        state.SkipWithError("the skin did not load");
        return;
    }
    // Looked up once and used in every cycle, so the skin must stay loaded until the loop has
    // ended.
    auto* list = FindParamById(host.GetObjects(), "list.count", false);
    auto* ui = FindParamById(host.GetObjects(), "ui.count", false);
    auto* master = FindParamById(host.GetObjects(), "master", false);
    if (!list || !ui || !master) {
        state.SkipWithError("the counts are not exposed");
        return;
    }
    const auto pump = [] { Win32::DispatchPending(); };
    // One fall to zero and one rise to four. Pending window messages are dispatched after each
    // half, so work waiting there is done before the next half starts and before the heap is read.
    const auto cycle = [&] {
        list->SetValue(0);
        ui->SetValue(0);
        // Changed while both counts are zero and again after the rise, so the links from master
        // are driven both without items and with them.
        master->SetValue(0.5);
        pump();
        list->SetValue(4);
        ui->SetValue(4);
        // Picks a value that differs from the present one whatever that is: 0.5 gives 0.75 and 0.8
        // would give 0.25, so the write is always a real change.
        master->SetValue(master->GetValue() > 0.5 ? 0.25 : 0.75);
        pump();
    };
    // Read after the load, so what the load itself allocates is left out of first_cycle_bytes.
    const size_t before = Test::LiveHeapBytes();
    // Run outside the timed loop to let anything made once settle; the timed cycles are then
    // measured against the heap as it stands after this one.
    cycle();
    const size_t first = Test::LiveHeapBytes();
    for (auto _ : state)
        cycle();
    const size_t last = Test::LiveHeapBytes();
    state.counters["first_cycle_bytes"] = double(first) - double(before);
    // Converted to double before subtracting, as the heap may have shrunk and size_t would wrap.
    // Growth of 64,000 bytes over the 1,000 iterations would read as 64.
    state.counters["later_bytes_per_cycle"] = (double(last) - double(first)) / double(state.iterations());
    host.UnloadSkin();
}
BENCHMARK(BM_CountCycledBetweenItsBounds)->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace
