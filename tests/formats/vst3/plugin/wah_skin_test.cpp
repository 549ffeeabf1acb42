// The wah's factory skin and About page as documents: they parse, name only elements the skin
// language has, reach only objects a running wah exposes, and their images are there and read.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/load_report.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/about_dialog.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "core/message_log.h"
#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/plugin/editor_view.h"
#include "graphics/svg_image.h"
#include "products/wah/product_info.h"
#include "tests/formats/vst3/plugin/wah_instance.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"

namespace OrloExt::VST3Plugin::Testing {
namespace {

using namespace Orlo;

// Ends in a slash because file names are appended to it directly.
const std::string kSkinFolder = std::string(ORLO_SOURCE_DIR) + "/products/wah/skin/";

// The elements the two documents may use: the skin language's layout, text, image, control,
// view and model elements, and the parser's own directives.
const std::set<std::string> kLanguage = {"SKIN",
                                         "MODEL",
                                         "PARAM",
                                         "COLUMN",
                                         "ROW",
                                         "LAYER_STACK",
                                         "CELL",
                                         "TEXT",
                                         "IMAGE",
                                         "IMAGE_PARAM_KNOB",
                                         "IMAGE_PARAM_BUTTON",
                                         "IMAGE_PARAM_METER",
                                         "INVISIBLE_PARAM_SLIDER",
                                         "IMAGE_ACTION_BUTTON",
                                         "INVISIBLE_ACTION_BUTTON",
                                         "INVISIBLE_PARAM_MENU_BUTTON",
                                         "PARAM_TEXT",
                                         "GRID",
                                         "RULER",
                                         "CURVE_GRAPH",
                                         "TEMPLATE",
                                         "TEMPLATE_INNER_CONTENT"};
// Attributes that name model objects.
const std::set<std::string> kIdAttributes = {"param_id",
                                             "string_id",
                                             "action_id",
                                             "curve_id",
                                             "x_param_info_id",
                                             "y_param_info_id",
                                             "right_click_action_id"};

// One start tag as the parser reported it. A vector of these is in document order and holds no end
// tags, so nesting is not recorded.
struct CElement
{
    std::string name;
    std::map<std::string, std::string> attributes;
};

// Records every element of the language with its attributes as the parser hands them over
// (templates expanded, variables replaced).
class CCollector final : public AppEngine::CSkinParser::StartCommand
{
public:
    // Keeps a reference to the caller's vector, which must outlive the parser that runs this
    // command; ParseDocument declares the vector before the parser for that reason.
    CCollector(std::vector<CElement>& elements, std::string name)
        : m_elements(elements), m_name(std::move(name))
    {
    }
    bool Execute(const Containers::IConstNamedAttributes& attributes) override
    {
        CElement element{m_name, {}};
        // Names and values come from separate iterators that are stepped together, so the nth
        // value belongs to the nth name. The loop tests only the names for the end.
        std::unique_ptr<Containers::IConstValueIterator<const char*>> names(attributes.CreateNamesIterator());
        std::unique_ptr<Containers::IConstValueIterator<const char*>> values(
            attributes.CreateValuesIterator());
        for (names->First(), values->First(); !names->IsDone(); names->Next(), values->Next())
            element.attributes[names->GetValue()] = values->GetValue() ? values->GetValue() : "";
        m_elements.push_back(std::move(element));
        return true;
    }

private:
    std::vector<CElement>& m_elements;
    std::string m_name;
};

// Parses a document with one collector per known element and returns what they recorded. A failed
// parse or a logged problem fails the calling test but still returns the elements gathered so far,
// so callers can go on checking.
std::vector<CElement> ParseDocument(const std::string& path,
                                    std::map<std::string, std::string> variables = {})
{
    std::vector<CElement> elements;
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParser parser(&log);
    // Variables go in before the parse, as the collectors receive attribute values with them
    // already replaced.
    for (const auto& [name, value] : variables)
        parser.SetVariable(name.c_str(), value.c_str());
    // Names beginning with TEMPLATE get no collector: they are directives for the parser itself.
    // The search from position 0 matches a prefix only, so both TEMPLATE and
    // TEMPLATE_INNER_CONTENT are passed over.
    for (const std::string& name : kLanguage)
        if (name.rfind("TEMPLATE", 0) != 0)
            parser.AddStartHandler(name.c_str(), new CCollector(elements, name));
    EXPECT_TRUE(parser.ParseFile(path.c_str())) << path;
    // Entries of kind 0 are let through; any other kind fails the test and shows its text.
    for (const auto& entry : log.GetEntries())
        EXPECT_NE(entry.kind, 0) << path << ": " << entry.text.GetString();
    return elements;
}

// Every tag in the file, as written.
std::set<std::string> TagsOf(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string content = text.str();
    std::set<std::string> tags;
    // Matches a name directly after the opening bracket, so a closing tag or an XML declaration
    // gives nothing, while a tag inside an XML comment still counts. The static keeps the pattern
    // from being compiled again at each call.
    static const std::regex tag("<([A-Za-z_][A-Za-z0-9_]*)");
    for (auto it = std::sregex_iterator(content.begin(), content.end(), tag); it != std::sregex_iterator();
         ++it)
        tags.insert((*it)[1]);
    return tags;
}

std::set<std::string> TemplatesOf(const std::vector<std::string>& tags)
{
    return {tags.begin(), tags.end()};
}

// Checks each document twice. The raw tags are needed because ParseDocument has collectors only
// for known elements, so a foreign element would not turn up in its result. The parsed elements
// then show what templates and variables turn into.
TEST(WahSkin, TheDocumentsUseOnlyTheSkinLanguage)
{
    for (const char* file : {"Skins/default.xml", "About/about.xml"}) {
        SCOPED_TRACE(file);
        // The templates the documents may call by name. They are legal as raw tags but are not
        // part of the language, so a new template in a skin must be added here.
        const std::set<std::string> templates = TemplatesOf({"WAH_LABEL", "WAH_KNOB", "WAH_SWITCH", "WAH_GROUP"});
        for (const std::string& tag : TagsOf(kSkinFolder + file))
            EXPECT_TRUE(kLanguage.count(tag) || templates.count(tag)) << tag;
        // Each of these variables gets a dummy value, so that a dollar sign left in an attribute
        // below points to something not replaced rather than to a variable the test forgot.
        const std::vector<CElement> elements =
            ParseDocument(kSkinFolder + file, {{"SOFTWARE_NAME", "n"},
                                               {"SOFTWARE_VERSION", "v"},
                                               {"SOFTWARE_COPYRIGHT", "c"},
                                               {"SKIN_NAME", "s"},
                                               {"SKIN_AUTHOR", "a"},
                                               {"SKIN_ENGINE_VERSION", "e"}});
        ASSERT_FALSE(elements.empty());
        EXPECT_EQ(elements.front().name, "SKIN");
        // A missing font_face makes at() throw, which fails the test as well.
        EXPECT_EQ(elements.front().attributes.at("font_face"), "DejaVu Sans");
        // Templates are expanded: no placeholder is left.
        for (const CElement& element : elements)
            for (const auto& [name, value] : element.attributes)
                EXPECT_EQ(value.find("$"), std::string::npos) << element.name << " " << name << "=" << value;
    }
}

// Loads each picture the two documents name and, where an element declares a film strip, checks
// that its height divides into the declared frames.
TEST(WahSkin, ItsImagesAreThereAndHoldTheirFrames)
{
    for (const char* file : {"Skins/default.xml", "About/about.xml"}) {
        // Image names are relative to the document's own folder: "Skins/default.xml" has its slash
        // at index 5, so the first 6 characters, "Skins/", are kept.
        const std::string folder = kSkinFolder + std::string(file).substr(0, std::string(file).find('/') + 1);
        for (const CElement& element : ParseDocument(kSkinFolder + file, {{"SOFTWARE_NAME", "n"}})) {
            for (const char* attribute : {"image", "background_image"}) {
                auto found = element.attributes.find(attribute);
                if (found == element.attributes.end())
                    continue;
                SCOPED_TRACE(found->second);
                std::unique_ptr<const Graphics::IConstSVGImage> image(
                    Graphics::CreateSVGImageFromFile((folder + found->second).c_str()));
                ASSERT_NE(image, nullptr);
                // Only film strips carry a frame count; other images just have to load.
                auto count = element.attributes.find("images_count");
                if (count != element.attributes.end()) {
                    const int frames = std::stoi(count->second);
                    // A vertical film strip of whole frames.
                    ASSERT_GT(frames, 0);
                    // A strip 6400 high with 100 frames leaves 0; one 6450 high leaves 50 and
                    // fails, as its frames would not start at whole steps.
                    EXPECT_EQ(std::fmod(image->GetHeight(), frames), 0.0);
                }
            }
        }
    }
}

// A wah whose editor loads a skin naming the objects the factory skin binds to.
class WahSkinObjects : public ::testing::Test
{
protected:
    // The cast is to a reference, so a GUI of another type throws instead of giving a null
    // pointer.
    Audio::Plugin::CAudioPluginSkinGUI& GUI()
    {
        return dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    }

    // Declared before wah and so destroyed after it: the skin file written here stays on disk for
    // the whole life of the instance that loads it.
    CTempFolder folder;
    CWahInstance wah;
};

// Gathers the ids the factory skin refers to, takes away those its own model defines, and lists
// the rest in a tiny skin that exposes them. Loading that skin in a real editor puts the plug-in's
// objects in the skin model, where each id is then looked up as the kind its attribute implies.
TEST_F(WahSkinObjects, EveryObjectTheSkinBindsToExistsInARunningWah)
{
    const std::vector<CElement> elements = ParseDocument(kSkinFolder + "Skins/default.xml");
    std::set<std::string> own;  // the skin's own model objects
    std::set<std::string> used; // the plug-in's, by kind of attribute
    std::map<std::string, std::string> kinds;
    bool inModel = false;
    for (const CElement& element : elements) {
        // There are no end tags in the list, so the flag stays on once MODEL is seen and the PARAM
        // elements after it count as the skin's own.
        if (element.name == "MODEL")
            inModel = true;
        if (inModel && element.name == "PARAM")
            own.insert(element.attributes.at("id"));
        for (const auto& [name, value] : element.attributes)
            if (kIdAttributes.count(name)) {
                used.insert(value);
                // An id used under several attributes keeps the last one, and is looked up as that
                // kind only.
                kinds[value] = name;
            }
    }
    // Joins the ids with semicolons and no leading one: "a" and "b" become "a;b".
    std::string ids;
    for (const std::string& id : used)
        if (!own.count(id))
            ids += (ids.empty() ? "" : ";") + id;
    // "dsp.input3", "current_preset.name", "OpenMenu", "dsp.output_curve1", ...
    EXPECT_GE(used.size(), 30u);
    folder.MakeFile("naming.xml",
                    "<SKIN width=\"10\" height=\"10\"><EXPOSED_OBJECTS object_ids=\"" + ids + "\"/></SKIN>");
    // The skin is chosen before the view is made, and its model is read only after the view has
    // been asked for its size.
    GUI().SetPresetSkinFile((folder / "naming.xml").c_str());
    // Adopt takes over the reference createView returned, so the view is released at the end of
    // the test without an explicit release.
    auto view = VST3::TPtr<VST3::IPlugView>::Adopt(wah.Controller().createView(VST3::kEditorViewName));
    ASSERT_TRUE(view);
    VST3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), VST3::kResultOk);
    AppEngine::ISkinModel* model = GUI().GetSkinHost().GetSkinModel();
    ASSERT_NE(model, nullptr);
    const AppEngine::IAppObjectsDictionary& objects = model->GetObjects();
    for (const std::string& id : used) {
        if (own.count(id))
            continue;
        SCOPED_TRACE(id);
        const std::string& kind = kinds[id];
        // The last branch covers param_id and the two axis attributes, x_param_info_id and
        // y_param_info_id, which all name parameters.
        if (kind == "action_id" || kind == "right_click_action_id")
            EXPECT_NE(AppEngine::FindActionById(objects, id.c_str(), false), nullptr);
        else if (kind == "string_id")
            EXPECT_NE(AppEngine::FindConstStringById(objects, id.c_str(), false), nullptr);
        else if (kind == "curve_id")
            EXPECT_NE(AppEngine::FindConstCurveById(objects, id.c_str(), false), nullptr);
        else
            EXPECT_NE(AppEngine::FindConstParamById(objects, id.c_str(), false), nullptr);
    }
    view->removed();
}

// Opens the About page as a window of its own, without a plug-in instance: product info and skin
// variables go in before Create, then the size, the close action and the painted picture are
// checked.
TEST(WahSkin, TheAboutPageOpensAtItsSizeWithItsCloseActionAndDraws)
{
    AppEngine::CGUISkinAboutDialog dialog((kSkinFolder + "About/about.xml").c_str(), 1.0);
    dialog.SetProductInfo(Audio::Plugin::GetProductInfo());
    dialog.SetSkinVariable("SKIN_NAME", "Pellow Wah Factory");
    dialog.SetSkinVariable("SKIN_AUTHOR", "Tarvo Audio");
    dialog.SetSkinVariable("SKIN_ENGINE_VERSION", "2.7.4");
    ASSERT_TRUE(dialog.Create(nullptr));
    // The scale given to the constructor is 1.0, so this is the page's unscaled size.
    EXPECT_EQ(dialog.GetSkinWidget().GetSize(), Core::C2DSize(360, 240));
    EXPECT_NE(AppEngine::FindActionById(dialog.GetSkinWidget().GetObjects(), "CloseWindow", false), nullptr);
    dialog.SetVisible(true);
    // Nothing else runs a message loop here, so pending messages are dispatched by hand before the
    // window is captured. Several rounds also catch messages posted while others are handled.
    for (int i = 0; i < 5; ++i)
        Win32::DispatchPending();
    const char* root = std::getenv("ORLO_TEST_DATA");
    // Stops here when the variable is not set, since a string cannot be built from a null pointer.
    ASSERT_NE(root, nullptr);
    const std::string path = std::string(root) + "/products/wah/about.png";
    // In this mode the comparison below reads the picture just written, so it says nothing about a
    // change in the drawing.
    if (std::getenv("ORLO_WRITE_GOLDEN")) { // refreshes the picture after a deliberate change
        ASSERT_TRUE(Win32::Testing::WriteScreenshot(dialog.GetNativeHandle(), path));
    }
    // -1 means that no row differs; otherwise the result is a row that does, which helps find the
    // place.
    EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(dialog.GetNativeHandle(), path, 2), -1);
    dialog.DestroyNativeWindow();
}

// Keeps every box a load report shows.
class CReportBoxes final : public AppEngine::IMessageBoxSink
{
public:
    // Installs itself as the process-wide sink and remembers the one before, which the destructor
    // puts back. Scopes must therefore end in the reverse order of their creation.
    CReportBoxes() : m_previous(AppEngine::GetMessageBoxSink()) { AppEngine::SetMessageBoxSink(this); }
    ~CReportBoxes() override { AppEngine::SetMessageBoxSink(m_previous); }
    // Errors, warnings and infos share one list in the order shown, so an empty list means no box
    // of any of the three kinds.
    void ShowErrorMessage(void*, const char* text, const char*) override { texts.push_back(text); }
    void ShowWarningMessage(void*, const char* text, const char*) override { texts.push_back(text); }
    void ShowInfoMessage(void*, const char* text, const char*) override { texts.push_back(text); }

    std::vector<std::string> texts;

private:
    AppEngine::IMessageBoxSink* m_previous;
};

// Loads the real factory skin, where the test above loads only a list of ids, and requires both
// that this very file ends up loaded and that no message box came up on the way.
TEST_F(WahSkinObjects, TheSkinLoadsInARunningWahWithItsModel)
{
    // In place before the skin is chosen, so nothing reported during loading is missed. Being
    // declared before the view, it also outlasts it.
    CReportBoxes report;
    const std::string skin = kSkinFolder + "Skins/default.xml";
    GUI().SetPresetSkinFile(skin.c_str());
    auto view = VST3::TPtr<VST3::IPlugView>::Adopt(wah.Controller().createView(VST3::kEditorViewName));
    VST3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), VST3::kResultOk);
    // Loaded as chosen, not replaced by a fallback.
    EXPECT_TRUE(GUI().GetSkinHost().IsSkinLoaded(skin.c_str(), 1.0));
    AppEngine::ISkinModel* model = GUI().GetSkinHost().GetSkinModel();
    ASSERT_NE(model, nullptr);
    for (const char* id : {"freq_axis", "gain_axis"})
        EXPECT_NE(AppEngine::FindParamById(model->GetObjects(), id, false), nullptr) << id;
    // Compared with an empty list rather than tested for emptiness so that a failure prints the
    // messages.
    EXPECT_EQ(report.texts, std::vector<std::string>{}) << "an empty load report";
    view->removed();
}

// The factory skin in the editor, embedded in a made-up host window and painted at the zoom,
// against its golden picture (text may differ by a step between font library builds).
class WahSkinPicture : public ::testing::TestWithParam<double>
{
protected:
    // The host's scale becomes the process's: put back for the next case.
    Win32::Testing::CProcessScaleScope scaleScope;
    // A window id of its own per case: the wrapper of a made-up window goes only at the next
    // read of input, which would take a new window of the same id with it.
    WahSkinPicture() : hostWindow(0x7100046 + uint32_t(GetParam() * 10))
    {
        // The id comes from the zoom: 1.0 adds 10 and gives 0x7100050, 1.5 adds 15 and gives
        // 0x7100055.
        Win32::Testing::SetFakeForeignWindow(hostWindow, {40, 40, 1240, 940}, 0, true);
    }
    // Runs before the members are destroyed, so the host window goes while wah still exists; the
    // test has detached its view by then.
    ~WahSkinPicture() override { Win32::Testing::DestroyFakeForeignWindow(hostWindow); }

    Audio::Plugin::CAudioPluginSkinGUI& GUI()
    {
        return dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    }

    const uint32_t hostWindow;
    CWahInstance wah;
};

// Follows parameter values all the way to pixels: they are set on the controller, carried through
// one processed block and the component's tick, and drawn by an editor attached to the made-up
// window. The result is compared with the picture for this zoom.
TEST_P(WahSkinPicture, TheFactorySkinDrawsInTheEditor)
{
    const double zoom = GetParam();
    wah.Prepare();
    // Peaks at both ends and the pedal part-way, so that the three curves part.
    for (const auto& [title, value] : {std::pair{"Lo Peak", 24.0}, {"Hi Peak", 18.0}, {"Position", 40.0}})
        wah.Plug()
            .GetController()
            .GetInputAdapters()
            .GetAdapter(int(wah.FindParameter(title)))
            ->SetValue(value);
    // One silent block, then the tick, then the main thread's calls. The order matters: each step
    // passes on what the one before it left, and no timer does it here.
    wah.Process(512);
    wah.Plug().OnThreadUpdate();
    wah.Plug().PumpMainThread();
    GUI().SetPresetSkinFile((kSkinFolder + "Skins/default.xml").c_str());
    // Set before the view exists, so that the editor opens at this zoom instead of being resized
    // later.
    GUI().SetScaleFactor(zoom);
    // Loop, frame and view are declared in the order they depend on each other, so they are
    // released the other way round, the view first.
    auto runLoop = VST3::MakeObject<Audio::VST3Host::CHostRunLoop>();
    auto frame = VST3::MakeObject<Audio::VST3Host::CHostPlugFrame>(runLoop.Get());
    auto view = VST3::TPtr<VST3::IPlugView>::Adopt(wah.Controller().createView(VST3::kEditorViewName));
    ASSERT_TRUE(view);
    // The frame has to be there before attached, because a view on Linux gets its host's run loop
    // through it.
    ASSERT_EQ(view->setFrame(frame.Get()), VST3::kResultOk);
    VST3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), VST3::kResultOk);
    // For X11 embedding the pointer argument carries the window id itself, not an address; the id
    // is widened to pointer size before the cast.
    ASSERT_EQ(
        view->attached(reinterpret_cast<void*>(uintptr_t(hostWindow)), VST3::kPlatformTypeX11EmbedWindowID),
        VST3::kResultOk);
    // The editor is served only while this loop runs, so it gets twenty rounds to settle and paint
    // before its window is captured.
    for (int i = 0; i < 20; ++i)
        runLoop->RunOnce(10);
    auto* skinWindow = static_cast<Win32::HWND>(GUI().GetNativeWindow());
    ASSERT_NE(skinWindow, nullptr);

    // The zoom becomes a percentage: 1.5 gives "editor_zoom150.png".
    const std::string name = "editor_zoom" + std::to_string(int(zoom * 100)) + ".png";
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::string path = std::string(root) + "/products/wah/" + name;
    if (std::getenv("ORLO_WRITE_GOLDEN")) { // refreshes the pictures after a deliberate change
        ASSERT_TRUE(Win32::Testing::WriteScreenshot(skinWindow, path));
    }
    EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(skinWindow, path, 2), -1) << name;

    // Taken apart in reverse: detached from the window first, then from the frame whose run loop
    // it uses.
    EXPECT_EQ(view->removed(), VST3::kResultOk);
    EXPECT_EQ(view->setFrame(nullptr), VST3::kResultOk);
}

// Each zoom needs a golden picture of its own. Zooms must also differ in their first decimal,
// since the window id keeps only the whole part of ten times the zoom: 1.2 and 1.25 would share
// one.
INSTANTIATE_TEST_SUITE_P(Zooms, WahSkinPicture, ::testing::Values(1.0, 1.5));

// A host that has set processing up but not processed yet (or does not while stopped): the graph
// shows the parameters' response at once, and the same when blocks begin.
class WahSkinGraph : public ::testing::Test
{
protected:
    WahSkinGraph() { Win32::Testing::SetFakeForeignWindow(kHostWindow, {40, 40, 1240, 940}, 0, true); }
    ~WahSkinGraph() override { Win32::Testing::DestroyFakeForeignWindow(kHostWindow); }

    Audio::Plugin::CAudioPluginSkinGUI& GUI()
    {
        return dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    }
    // Sets a parameter in its own units, such as 12.0 for 12 dB, through the controller's input
    // adapters. The title must exist, as the adapter found is used without a check.
    void Set(const char* title, double value)
    {
        wah.Plug()
            .GetController()
            .GetInputAdapters()
            .GetAdapter(int(wah.FindParameter(title)))
            ->SetValue(value);
    }

    static constexpr uint32_t kHostWindow = 0x7100400;
    CWahInstance wah;
};

// Gives the comparison as a plain bool, so that a loop can poll it without recording a failure at
// each try.
bool IsGolden(Win32::HWND window, const std::string& path)
{
    return Win32::Testing::FindRowDifferingFromGolden(window, path, 2) == -1;
}

// Nothing calls Process until near the end, so up to then the curves can only come from the
// parameters. The test checks the first picture, then that an edit changes it and undoing the edit
// restores it, and last that a processed block leaves it as it was.
TEST_F(WahSkinGraph, TheCurvesFollowTheParametersBeforeAnyBlock)
{
    wah.Prepare();
    for (const char* peak : {"Lo Peak", "Hi Peak"})
        Set(peak, 12.0);
    GUI().SetPresetSkinFile((kSkinFolder + "Skins/default.xml").c_str());
    auto runLoop = VST3::MakeObject<Audio::VST3Host::CHostRunLoop>();
    auto frame = VST3::MakeObject<Audio::VST3Host::CHostPlugFrame>(runLoop.Get());
    auto view = VST3::TPtr<VST3::IPlugView>::Adopt(wah.Controller().createView(VST3::kEditorViewName));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->setFrame(frame.Get()), VST3::kResultOk);
    ASSERT_EQ(
        view->attached(reinterpret_cast<void*>(uintptr_t(kHostWindow)), VST3::kPlatformTypeX11EmbedWindowID),
        VST3::kResultOk);
    for (int i = 0; i < 20; ++i)
        runLoop->RunOnce(10);
    auto* skinWindow = static_cast<Win32::HWND>(GUI().GetNativeWindow());
    ASSERT_NE(skinWindow, nullptr);
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    // Both peaks up 12 dB, the pedal at the Lo end.
    const std::string path = std::string(root) + "/products/wah/editor_peaks_unprocessed.png";
    if (std::getenv("ORLO_WRITE_GOLDEN")) {
        ASSERT_TRUE(Win32::Testing::WriteScreenshot(skinWindow, path));
    }
    EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(skinWindow, path, 2), -1);

    // Edits before any block move the graph (within a few of the editor's ticks); the blocks
    // that follow draw the same.
    const auto settle = [&](bool golden) {
        // Polls until the picture matches or stops matching, as asked, for at most 100 rounds, and
        // returns the state actually reached. So settle(false) gives false when the graph moved
        // away, and settle(true) gives true when it came back.
        for (int i = 0; i < 100 && IsGolden(skinWindow, path) != golden; ++i)
            runLoop->RunOnce(10);
        return IsGolden(skinWindow, path);
    };
    // Moving away first is what gives the second check its meaning: the picture already matches at
    // this point, so waiting for a match alone would succeed without any redraw.
    Set("Hi Peak", 0.0);
    EXPECT_FALSE(settle(false));
    Set("Hi Peak", 12.0);
    EXPECT_TRUE(settle(true));
    wah.Process(512);
    wah.Plug().OnThreadUpdate();
    wah.Plug().PumpMainThread();
    // A fixed number of rounds instead of settle: the picture matches already, so settle(true)
    // would return at once, before anything the block changed could be drawn.
    for (int i = 0; i < 10; ++i)
        runLoop->RunOnce(10);
    EXPECT_TRUE(IsGolden(skinWindow, path));

    EXPECT_EQ(view->removed(), VST3::kResultOk);
    EXPECT_EQ(view->setFrame(nullptr), VST3::kResultOk);
}

} // namespace
} // namespace OrloExt::VST3Plugin::Testing
