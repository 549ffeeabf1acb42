// A skin document loaded by the skin host widget, with the script engine and drawing libraries the
// editor gives skins, on the off-screen window backend and a manual clock, and then run as a user
// would leave it running: its timers and triggers fire, every action of its model runs by id,
// every collection's count goes down and back up (each followed by more ticks, the actions again
// and a paint), the widgets take pointer, wheel and key input, the skin is reloaded and unloaded.
// Scripts (canvases' too) run under the script time limit, drop their handles as their code says
// and reach files only through the skin's own gate. Nothing opens an address (the opener opens
// nothing), and documents naming file, shell, dialog, menu, OpenGL or worker elements are skipped
// as the skin_ui target skips them (no input of a document, or a modal loop that waits for a user).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/collection_interfaces.h"
#include "appengine/model/dictionary_walk.h"
#include "appengine/model/model_action_handlers.h"
#include "appengine/model/model_lookup.h"
#include "appengine/ui/skin_widget.h"
#include "core/memory_share.h"
#include "datamodel/actions.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/skin_window_fuzz_support.h"
#include "gui/window_classes.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

// Texts that would take a document to the disk outside its gate, to another program, into a
// modal loop that waits for a user, or onto a thread of its own.
constexpr const char* kSkipped[] = {"INCLUDE", "WORKER",  "FILE",    "File",   "file",      "Save",
                                    "save",    "Load",    "Display", "Dialog", "dialog",    "Menu",
                                    "MENU",    "Popup",   "POPUP",   "GL_",    "Shell",     "shell",
                                    "Scan",    "Command", "command", "Thread", "Directory", "OpenGL"};

// The most actions and collections one input works through, and the most ticks it runs.
constexpr size_t kMaxActions = 64;
constexpr size_t kMaxCollections = 8;
constexpr int kTickMs = 10;
constexpr int kMemoryShareMb = 64;

using Fuzz::Pump;

void Tick(int periods)
{
    for (int i = 0; i < periods; ++i) {
        Win32::Testing::AdvanceClock(kTickMs);
        Pump();
    }
}

void Paint(GUI::CGenericWindow& window)
{
    if (Win32::HWND handle = window.GetNativeHandle()) {
        Win32::InvalidateRect(handle, nullptr, 0);
        Win32::UpdateWindow(handle);
    }
    Pump();
}

// The ids of the dictionary's objects of one kind, copied: running one may change the dictionary.
template <class I> std::vector<std::string> IdsOf(const IConstAppObjectsDictionary& objects, size_t most)
{
    std::vector<std::string> ids;
    ForEachDictionaryEntryInAddOrder(objects, [&](const char* id, Runtime::IDynamicObject&) {
        if (ids.size() < most && WithObjectById<I>(objects, id, false, [](I&) {}))
            ids.emplace_back(id);
    });
    return ids;
}

// Every action by id, each looked up again when its turn comes.
void RunActions(CGUISkinWidget& skin)
{
    for (const std::string& id : IdsOf<DataModel::Objects::IConstAction>(skin.GetObjects(), kMaxActions))
        WithObjectById<DataModel::Objects::IConstAction>(
            skin.GetObjects(), id.c_str(), false,
            [](DataModel::Objects::IConstAction& action) { action.Execute(); });
    Pump();
}

void SendInput(int width, int height)
{
    for (int step = 0; step < 4; ++step) {
        Win32::Testing::InjectPointerMove(5 + step * width / 4, 5 + step * height / 4);
        Win32::Testing::InjectButton(step & 1, true);
        Win32::Testing::InjectPointerMove(8 + step * width / 4, 9 + step * height / 4);
        Win32::Testing::InjectButton(step & 1, false);
        Win32::Testing::InjectWheel(step & 1 ? 1 : -1);
        Win32::Testing::InjectKey('a' + step, true);
        Win32::Testing::InjectKey('a' + step, false);
        Pump();
    }
}

// Each collection's count lowered to half, then raised back: the skin runs and paints after each.
void CycleCounts(CGUISkinWidget& skin, GUI::CGenericWindow& window)
{
    for (const std::string& id : IdsOf<DataModel::IConstCollection>(skin.GetObjects(), kMaxCollections)) {
        // Looked up again for each change: the one before may have removed it.
        auto withCollection = [&](auto change) {
            return WithObjectById<DataModel::IConstCollection>(
                skin.GetObjects(), id.c_str(), false, [&](DataModel::IConstCollection& found) {
                    if (auto* collection = dynamic_cast<DataModel::ICollection*>(&found))
                        change(*collection);
                });
        };
        int count = -1;
        withCollection([&](DataModel::ICollection& collection) { count = collection.GetCount(); });
        if (count < 0)
            continue;
        for (const int next : {count / 2, count}) {
            bool set = false;
            withCollection([&](DataModel::ICollection& collection) {
                collection.SetCount(next);
                set = true;
            });
            if (!set)
                break;
            Tick(2);
            RunActions(skin);
            Paint(window);
        }
    }
}

// A skin of the given size around the content.
std::string Skin(const std::string& content, int width = 120, int height = 80)
{
    return "<SKIN width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" +
           content + "</SKIN>";
}

// A model collection of two items holding what the trigger outside it links to; lowering the
// count takes item 1 away.
std::string ItemLink(const std::string& trigger)
{
    return Skin("<MODEL><SCRIPT script=\"int runs = 0;\"/><TIMER id=\"t\" refresh_time_ms=\"10\"/>"
                "<COLLECTION id=\"col\" count=\"2\" max_count=\"4\">"
                "<PARAM id=\"$item_id$.p\" max=\"1\" default=\"1\"/>"
                "<TIMER id=\"$item_id$.t\" refresh_time_ms=\"10\"/>"
                "<ACTION type=\"Script\" id=\"$item_id$.a\" script=\"runs++;\"/></COLLECTION>" +
                trigger + "</MODEL>");
}

// A canvas script that draws a bitmap of size x size through the source or the mask after
// letting go of its last handle to it, and makes another bitmap of that size first.
std::string ReleasedBitmap(int size, bool mask)
{
    const std::string n = std::to_string(size);
    return Skin("<CANVAS width=\"100\" height=\"60\" render_script=\""
                "Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); "
                "Ol::Graphics::Bitmap@ b = Ol::Graphics::CreateBitmap(" +
                n + ", " + n +
                "); "
                "Ol::Graphics::Context@ i = b.BuildContext(); i.patterns.NewRGB(0, 0, 1).SelectAsSource(); "
                "i.Paint(); @i = null; " +
                (mask ? "c.source.SetRGB(0, 1, 0); c.mask.SetBitmap(b, 0, 0); @b = null; "
                      : "c.source.SetBitmap(b, 0, 0); @b = null; ") +
                "Ol::Graphics::Bitmap@ d = Ol::Graphics::CreateBitmap(" + n + ", " + n + "); " +
                (mask ? "c.PaintWithMask();" : "c.Paint();") + "\"/>");
}

std::vector<std::pair<std::string, std::string>> MakeSeeds()
{
    return {
        {"actions.xml",
         Fuzz::Seed(
             27, Skin("<MODEL><PARAM id=\"p\" max=\"10\"/><TIMER id=\"t\" refresh_time_ms=\"20\"/>"
                      "<SCRIPT script=\"int runs = 0;\"/>"
                      "<ACTION type=\"Script\" id=\"up\" script=\"runs++; p = runs % 10;\" requires=\"p\"/>"
                      "<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"up\"/></MODEL>"
                      "<PARAM_TEXT param_id=\"p\" width=\"60\"/>"))},
        // What a trigger links to goes with its collection item.
        {"item_action.xml",
         Fuzz::Seed(1, ItemLink("<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"col[1].a\"/>"))},
        {"item_event.xml",
         Fuzz::Seed(1, ItemLink("<ACTION_TRIGGER event_id=\"col[1].t.elapsed\" action_id=\"col[0].a\"/>"))},
        {"item_condition.xml",
         Fuzz::Seed(1, ItemLink("<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"col[0].a\" "
                                "condition_formula=\"col[1].p\"/>"))},
        // What a UI collection item builds is filed in the enclosing model: its canvas's
        // "col[2].c.Invalidate" runs after the count went down, and again after it went up.
        {"item_canvas.xml",
         Fuzz::Seed(1, Skin("<MODEL><SCRIPT script=\"int z;\" requires=\"col[2].c.Invalidate\"/></MODEL>"
                            "<ROW><COLLECTION id=\"col\" count=\"3\" max_count=\"4\">"
                            "<CANVAS id=\"$item_id$.c\" width=\"20\" height=\"20\" render_script=\""
                            "Ol::Graphics::GetCurrentContext().patterns.NewRGB(0, 0, 1).SelectAsSource(); "
                            "Ol::Graphics::GetCurrentContext().Paint();\"/></COLLECTION></ROW>"))},
        {"item_ouiml_widget.xml",
         Fuzz::Seed(1, Skin("<ROW><COLLECTION id=\"col\" count=\"3\" max_count=\"4\">"
                            "<OUIML_WIDGET id=\"$item_id$.w\" width=\"20\" height=\"20\" "
                            "innerOUIML=\"&lt;SKIN&gt;&lt;TEXT value='in'/&gt;&lt;/SKIN&gt;\"/>"
                            "</COLLECTION></ROW>"))},
        // An address an item's action refuses on a timer, with no click: logged, never opened.
        {"item_open_url.xml",
         Fuzz::Seed(1, Skin("<MODEL><TIMER id=\"t\" refresh_time_ms=\"10\"/>"
                            "<COLLECTION id=\"col\" count=\"2\" max_count=\"2\">"
                            "<FUNCTION_INVOKE_ACTION id=\"$item_id$.go\" function=\"OpenUrl\" "
                            "arg_url=\"'ftp://127.0.0.1/x'\"/></COLLECTION>"
                            "<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"col[0].go\"/></MODEL>"))},
        // A listener that empties the collection whose items a link is writing in turn.
        {"listener_shrinks_links.xml",
         Fuzz::Seed(1, Skin("<MODEL><PARAM id=\"p\" max=\"1\"/><TIMER id=\"t\" refresh_time_ms=\"10\"/>"
                            "<ACTION type=\"Script\" id=\"flip\" script=\"p = 1 - p;\" requires=\"p\"/>"
                            "<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"flip\"/>"
                            "<SCRIPT script=\"void shrink() { col.count = 1; }\" requires=\"col.count\"/>"
                            "<COLLECTION id=\"col\" count=\"3\" max_count=\"4\">"
                            "<PARAM id=\"$item_id$.n\" max=\"1\" on_value_changed_script=\"shrink();\"/>"
                            "</COLLECTION>"
                            "<PARAM_MULTI_LINK from=\"p\" to=\"col[0].n;col[1].n;col[2].n\"/></MODEL>"))},
        // A bitmap a drawing context draws after the script let go of it.
        {"released_bitmap_source.xml", Fuzz::Seed(0, ReleasedBitmap(512, false))},
        {"released_bitmap_mask.xml", Fuzz::Seed(0, ReleasedBitmap(32, true))},
        // Two recorders whose sizes the skin's attributes decide, recording from the load.
        {"recorders.xml",
         Fuzz::Seed(7,
                    Skin("<MODEL><PARAM id=\"p\" max=\"1\"/>"
                         "<CURVE_FROM_PARAM_OVER_TIME id=\"c\" param_id=\"p\" duration_ms=\"2147483647\" "
                         "refresh_time_ms=\"1\"/>"
                         "<SURFACE_FROM_CURVE_OVER_TIME id=\"s\" curve_id=\"c\" duration_ms=\"2147483647\" "
                         "refresh_time_ms=\"10\"/></MODEL>"
                         "<SURFACE_COLORMAP_2DPLOT surface_id=\"s\" width=\"20\" height=\"20\"/>"))},
    };
}

} // namespace

// Choice byte: bits 0-2 a number n, the skin then runs 4 + 8n ticks (10 ms each) before the counts
// change and as many after; bit 3 the input; bit 4 a reload after the run. Then the document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::UseOffscreenSkinWindows();
    static const bool ready = [] {
        SetOpenUrlOpener([](const char*, const char*) { return true; });
        // A skin's whole share of memory fits in an input's own limit, with the sanitizer's.
        Core::CMemoryShare::SetDefaultLimit(uint64_t(kMemoryShareMb) << 20);
        return true;
    }();
    (void)ready;
    Fuzz::WriteSeedsIfAsked(MakeSeeds);
    Fuzz::CInput input(data, size);
    const uint8_t flags = input.TakeByte();
    const std::string text = input.TakeRest();
    for (const char* skipped : kSkipped)
        if (text.find(skipped) != std::string::npos)
            return 0;
    const int ticks = 4 + 8 * (flags & 7);

    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    if (!skin.LoadSkin(text.c_str(), 1.0, false))
        return 0;
    {
        GUI::CGenericWindow window;
        window.flags = GUI::CGenericWindow::kEnableClose | GUI::CGenericWindow::kEnableResize;
        window.SetSize({200, 150});
        if (!window.Create(nullptr))
            std::abort();
        if (skin.CreateIn(static_cast<GUI::IWindow&>(window))) {
            window.SetVisible(true);
            Pump();
            Tick(ticks);
            RunActions(skin);
            if (flags & 8)
                SendInput(200, 150);
            Paint(window);
            CycleCounts(skin, window);
            Tick(ticks);
            Paint(window);
            if (flags & 16) {
                skin.LoadSkin(text.c_str(), 1.0, false);
                Tick(2);
                RunActions(skin);
                Paint(window);
            }
            skin.DestroyNativeWindow();
        }
        window.SetContent(nullptr, 0);
        window.DestroyNativeWindow();
        Pump();
    }
    skin.UnloadSkin();
    Pump();
    return 0;
}
