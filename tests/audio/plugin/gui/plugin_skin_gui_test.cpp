#include "audio/plugin/gui/plugin_skin_gui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/load_report.h"
#include "audio/plugin/data_paths.h"
#include "audio/plugin/global_settings.h"
#include "core/command.h"
#include "core/dynamic_object.h"
#include "core/named_attributes.h"
#include "core/thread_invoker.h"
#include "core/undo_history.h"
#include "core/work_clock.h"
#include "core/xml_data_object.h"
#include "datamodel/interface_holders.h"
#include "datamodel/persistency_policy.h"
#include "gui/window_classes.h"
#include "products/wah/product_info.h"
#include "tests/audio/plugin/gui/editor_fixture.h"
#include "tests/audio/plugin/gui/event_counter.h"
#include "tests/gui/gui_test_helpers.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"
#include "win32/clipboard.h"
#include "win32/message_box.h"
#include "win32/window_driver.h"

namespace Orlo::Audio::Plugin {
namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Restored skin paths count only when they name a file: the tests' skins exist.
std::string MakeSkinFile(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "<SKIN/>";
    return path;
}

std::string Path(const CAudioPluginSkinGUI& gui)
{
    return gui.GetSkinFilePath().GetString();
}

Containers::CNamedAttributes MakeContext(const char* context)
{
    Containers::CNamedAttributes attributes;
    if (context)
        attributes.SetValue(DataModel::kApplicativeContext, context);
    return attributes;
}

// The record as an indented file text, as states and presets are stored.
std::string WriteRecord(const CAudioPluginSkinGUI& gui, const char* context = nullptr)
{
    const Containers::CNamedAttributes attributes = MakeContext(context);
    Serialization::CXmlDataObject document("GUI");
    document.SetContext(&attributes);
    EXPECT_TRUE(gui.SerializeTo(document));
    CTempFolder folder;
    const std::string path = folder / "gui.xml";
    EXPECT_TRUE(document.SaveFile(path.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
    return ReadFile(path);
}

void ReadRecord(CAudioPluginSkinGUI& gui, const std::string& text, const char* context = nullptr,
                bool incremental = false)
{
    const Containers::CNamedAttributes attributes = MakeContext(context);
    Serialization::CXmlDataObject document("GUI", Serialization::CXmlBaseDataObject::kAttributeMode, incremental);
    document.SetContext(&attributes);
    ASSERT_TRUE(document.Parse(text.c_str()));
    EXPECT_TRUE(gui.DeSerializeFrom(document));
}

// One installation: the module "<root>/lib/Pellow Wah.so" with its data folder, the per-user
// folders under "<root>/config" and "<root>/docs", the default settings, and a GUI connected to
// them (and to history when given).
struct CInstallation
{
    explicit CInstallation(Serialization::IHistoryManager* history = nullptr)
    {
        paths = std::make_unique<CAudioPluginDllFilePaths>(&GetPackageInfo(), (folder / "lib/Pellow Wah.so").c_str(),
                                                           (folder / "config").c_str(), (folder / "docs").c_str());
        settings = std::make_unique<CAudioPluginDefaultSettings>(paths.get());
        connections.Fields().dataPaths = paths.get();
        connections.Fields().defaultSettings = settings.get();
        connections.Fields().undoHistory = history;
        gui.Connect(&connections);
    }

    std::string FactorySkin(const char* name) const { return std::string(paths->GetFactorySkinsFolder()) + name; }
    std::string UserSkin(const char* name) const { return std::string(paths->GetUserSkinsFolder()) + name; }

    CTempFolder folder;
    std::unique_ptr<CAudioPluginDllFilePaths> paths;
    std::unique_ptr<CAudioPluginDefaultSettings> settings;
    CGUIConnections connections;
    CAudioPluginSkinGUI gui;
};

using Testing::CCounter;

TEST(AudioPluginSkinGUI, WithoutASkinHostItHasNoWindowAndKeepsItsValues)
{
    CAudioPluginSkinGUI gui;
    EXPECT_TRUE(gui.IsUsingGlobalSkin());
    EXPECT_EQ(Path(gui), "");
    EXPECT_EQ(gui.GetZoomPercent(), 100.0);
    EXPECT_EQ(gui.GetHostScaleFactor(), 1.0);
    EXPECT_FALSE(gui.IsModified());
    const std::string dataFolder = gui.GetDataFolder();
    EXPECT_EQ(dataFolder.substr(dataFolder.size() - 5), " data");

    int width = -1, height = -1;
    gui.GetSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    int parent = 0;
    EXPECT_FALSE(gui.Open(nullptr));
    EXPECT_FALSE(gui.Open(&parent));
    EXPECT_EQ(gui.GetNativeWindow(), nullptr);
    gui.Close();

    gui.SetVisible(true);
    EXPECT_TRUE(gui.IsVisible());
    Win32::Testing::CProcessScaleScope scaleScope; // the host's scale becomes the process's
    gui.SetScaleFactor(1.75);
    for (double refused : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL})
        gui.SetScaleFactor(refused);
    EXPECT_EQ(gui.GetHostScaleFactor(), 1.75);
    gui.SetZoomPercent(150);
    gui.SetZoomPercent(0);
    EXPECT_EQ(gui.GetZoomPercent(), 150.0);

    // The state-load bracket of the internals works without a skin.
    gui.BeginStateLoad();
    gui.EndStateLoad();
}

// A host may set its scale on its own thread while the editor's side reads the scale.
TEST(AudioPluginSkinGUI, TheHostsScaleSetOnOneThreadIsReadWholeOnAnother)
{
    CAudioPluginSkinGUI gui;
    Win32::Testing::CProcessScaleScope scaleScope;
    std::thread host([&gui] {
        for (int i = 0; i < 200; ++i)
            gui.SetScaleFactor(i % 2 ? 1.5 : 2.0);
    });
    for (int i = 0; i < 200; ++i) {
        const double scale = gui.GetScaleFactor();
        EXPECT_TRUE(scale == 1.0 || scale == 1.5 || scale == 2.0) << scale;
    }
    host.join();
    EXPECT_EQ(gui.GetHostScaleFactor(), 1.5);
}

TEST(AudioPluginSkinGUI, ConnectChoosesTheGlobalSkinOrTheFactorySkinWhenItIsMissing)
{
    CInstallation install;
    EXPECT_EQ(Path(install.gui), install.FactorySkin("default.xml"));

    const std::string global = install.UserSkin("Night.xml");
    install.settings->SetSkinFile(global.c_str());
    install.gui.Connect(&install.connections);
    EXPECT_EQ(Path(install.gui), install.FactorySkin("default.xml")); // no such file yet
    install.folder.MakeFile(global.substr(install.folder.Path().size() + 1));
    install.gui.Connect(&install.connections);
    EXPECT_EQ(Path(install.gui), global);
    EXPECT_TRUE(install.gui.IsUsingGlobalSkin());

    // Disconnected, the copy holds nothing and the choice stays.
    install.gui.Connect(nullptr);
    EXPECT_EQ(install.gui.GetConnections().GetDataPaths(), nullptr);
    EXPECT_EQ(Path(install.gui), global);
}

struct GoldenCase
{
    const char* context;
    const char* file;
};

constexpr GoldenCase kGoldenCases[] = {
    {nullptr, "gui_host.xml"},     // a project state
    {"Init", "gui_host.xml"},      // the user default carries the zoom
    {"Preset", "gui_preset.xml"},  // presets carry no zoom
};

TEST(AudioPluginSkinGUI, RecordIsTheGoldenOneAndMovesToAnotherInstallation)
{
    for (const GoldenCase& c : kGoldenCases) {
        SCOPED_TRACE(c.context ? c.context : "host");
        CInstallation source;
        source.gui.SetPresetSkinFile(source.FactorySkin("Blue/skin.xml").c_str());
        source.gui.SetZoomPercent(150);
        const std::string text = WriteRecord(source.gui, c.context);
        const std::string golden = Testing::TestDataPath(c.file);
        if (std::getenv("ORLO_WRITE_GOLDEN") && !(c.context && std::strcmp(c.context, "Init") == 0))
            std::ofstream(golden, std::ios::binary) << text;
        EXPECT_EQ(text, ReadFile(golden));

        // Another installation reads the skin from its own factory folder and writes the same.
        CInstallation target;
        MakeSkinFile(target.FactorySkin("Blue/skin.xml"));
        ReadRecord(target.gui, ReadFile(golden), c.context);
        EXPECT_FALSE(target.gui.IsUsingGlobalSkin());
        EXPECT_EQ(Path(target.gui), target.FactorySkin("Blue/skin.xml"));
        EXPECT_TRUE(target.gui.IsModified());
        EXPECT_EQ(target.gui.GetZoomPercent(), c.file == std::string("gui_preset.xml") ? 100.0 : 150.0);
        EXPECT_EQ(WriteRecord(target.gui, c.context), text);
    }
}

TEST(AudioPluginSkinGUI, PresetsLeaveTheZoomAloneAndOtherContextsReadIt)
{
    const char* const record = "<GUI version=\"1\" useDefault=\"1\" skinZoom=\"2\" changedSincePresetLoaded=\"0\"/>";
    const struct
    {
        const char* context;
        double zoom;
    } cases[] = {{"Preset", 120.0}, {"Init", 200.0}, {"Undo", 200.0}, {nullptr, 200.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context ? c.context : "host");
        CInstallation install;
        install.gui.SetZoomPercent(120);
        ReadRecord(install.gui, record, c.context);
        EXPECT_EQ(install.gui.GetZoomPercent(), c.zoom);
    }
}

TEST(AudioPluginSkinGUI, ARecordWithoutVersionKeepsTheModifiedFlagUnlessOnlyPartOfAStateIsRead)
{
    const std::string record = "<GUI useDefault=\"1\" changedSincePresetLoaded=\"1\"/>";
    CInstallation install;
    CCounter modified(install.gui.GetModifiedEvent());
    ReadRecord(install.gui, record);
    EXPECT_FALSE(install.gui.IsModified());
    ReadRecord(install.gui, record, nullptr, true);
    EXPECT_TRUE(install.gui.IsModified());
    EXPECT_EQ(modified.count, 1);
    // With the version the flag is read, and a complete record without it clears it.
    ReadRecord(install.gui, "<GUI version=\"1\" useDefault=\"1\"/>");
    EXPECT_FALSE(install.gui.IsModified());
    EXPECT_EQ(modified.count, 2);
}

TEST(AudioPluginSkinGUI, AStateWithoutTheRecordResetsTheChoiceUnlessItIsIncremental)
{
    for (const bool incremental : {false, true}) {
        SCOPED_TRACE(incremental ? "incremental" : "complete");
        CInstallation install;
        const std::string elsewhere = MakeSkinFile(install.folder / "elsewhere/a.xml");
        install.settings->AddChosenSkinFile(elsewhere.c_str());
        // The skin model state read first is what an empty complete stream must clear.
        const std::string record = "<GUI version=\"1\" useDefault=\"0\" skinFile=\"" + elsewhere +
                                   "\" skinZoom=\"1.5\" changedSincePresetLoaded=\"1\"><skin version=\"2\"><state "
                                   "version=\"5\"><params pCount=\"1\"><p0 name=\"knob\" "
                                   "value=\"0.25\"/></params></state></skin></GUI>";
        ReadRecord(install.gui, record);
        ASSERT_EQ(install.gui.GetSkinState().params.size(), 1u);
        EXPECT_EQ(Path(install.gui), elsewhere);

        const Containers::CNamedAttributes host = MakeContext(nullptr);
        Serialization::CEmptyDataObject empty(&host, incremental);
        EXPECT_TRUE(install.gui.DeSerializeFrom(empty));
        EXPECT_EQ(install.gui.IsUsingGlobalSkin(), !incremental);
        EXPECT_EQ(Path(install.gui), incremental ? elsewhere : install.FactorySkin("default.xml"));
        EXPECT_EQ(install.gui.GetZoomPercent(), incremental ? 150.0 : 100.0);
        EXPECT_EQ(install.gui.GetSkinState().params.size(), incremental ? 1u : 0u);
        // An empty stream has no version: the modified flag is the preset's business.
        EXPECT_TRUE(install.gui.IsModified());
    }
}

TEST(AudioPluginSkinGUI, SkinStateIsKeptAndWrittenBack)
{
    const std::string record = "<GUI version=\"1\" useDefault=\"1\" changedSincePresetLoaded=\"0\"><skin "
                               "version=\"2\"><state version=\"5\"><params pCount=\"1\"><p0 name=\"knob\" "
                               "value=\"0.25\"/></params></state></skin></GUI>";
    CInstallation first;
    ReadRecord(first.gui, record);
    ASSERT_EQ(first.gui.GetSkinState().params.size(), 1u);
    EXPECT_EQ(first.gui.GetSkinState().params[0].name, "knob");
    EXPECT_EQ(first.gui.GetSkinState().params[0].value, 0.25);
    const std::string written = WriteRecord(first.gui);
    CInstallation second;
    ReadRecord(second.gui, written);
    EXPECT_EQ(WriteRecord(second.gui), written);
}

TEST(AudioPluginSkinGUI, SkinPathsAreStoredAgainstTheSkinsFolders)
{
    CInstallation install;
    const std::string factory = install.paths->GetFactorySkinsFolder();
    const std::string user = install.paths->GetUserSkinsFolder();
    const struct
    {
        std::string path;
        std::string stored;
    } cases[] = {
        {factory + "Blue/skin.xml", "%FACTORY_SKINS_PATH%/Blue/skin.xml"},
        {user + "Mine.xml", "%USER_SKINS_PATH%/Mine.xml"},
        {install.folder / "elsewhere/skin.xml", install.folder / "elsewhere/skin.xml"},
        // A folder's text inside another path is not that folder.
        {install.folder / ("copy" + factory + "a.xml"), install.folder / ("copy" + factory + "a.xml")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MakeSkinFile(c.path);
        install.gui.SetPresetSkinFile(c.path.c_str());
        const std::string text = WriteRecord(install.gui);
        EXPECT_NE(text.find("skinFile=\"" + c.stored + "\""), std::string::npos) << text;
        CAudioPluginSkinGUI reader;
        reader.Connect(&install.connections);
        ReadRecord(reader, text);
        EXPECT_EQ(Path(reader), c.path);
    }

    // Without data paths a skin in the data folder is stored relative to it. The folder lies
    // beside the test program, so the file is not made there: a missing one keeps its path.
    CAudioPluginSkinGUI bare;
    const std::string inData = std::string(bare.GetDataFolder()) + "/Skins/x.xml";
    bare.SetPresetSkinFile(inData.c_str());
    const std::string text = WriteRecord(bare);
    EXPECT_NE(text.find("skinFile=\"Skins/x.xml\""), std::string::npos) << text;
    CAudioPluginSkinGUI reader;
    ReadRecord(reader, text);
    EXPECT_EQ(Path(reader), inData);
}

TEST(AudioPluginSkinGUI, ARestoredSkinThatIsNoFileGivesTheGlobalSkin)
{
    CInstallation install;
    const std::string global = MakeSkinFile(install.UserSkin("Global.xml"));
    install.settings->SetSkinFile(global.c_str());
    const std::string folder = install.folder / "folder.xml";
    std::filesystem::create_directories(folder);
    const struct
    {
        const char* name;
        std::string stored;
    } cases[] = {{"missing", "/nowhere/a.xml"},
                 {"a folder", folder},
                 {"a placeholder without its file", "%USER_SKINS_PATH%/Gone.xml"},
                 {"empty", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadRecord(install.gui, "<GUI version=\"1\" useDefault=\"0\" skinFile=\"" + c.stored + "\"/>");
        EXPECT_TRUE(install.gui.IsUsingGlobalSkin());
        EXPECT_EQ(Path(install.gui), global);
    }
}

// A project or preset from elsewhere names a skin shipped beside it: the global skin stands in,
// and the record keeps the path, so that the machine where the user chose that skin shows it
// again.
TEST(AudioPluginSkinGUI, ARestoredSkinOutsideTheSkinsFoldersShowsOnlyWhereTheUserChoseIt)
{
    CInstallation install;
    const std::string beside = MakeSkinFile(install.folder / "project/evil.xml");
    const std::string record = "<GUI version=\"1\" useDefault=\"0\" skinFile=\"" + beside + "\"/>";
    ReadRecord(install.gui, record);
    EXPECT_TRUE(install.gui.IsUsingGlobalSkin());
    EXPECT_EQ(Path(install.gui), install.FactorySkin("default.xml"));
    const std::string written = WriteRecord(install.gui);
    EXPECT_NE(written.find("useDefault=\"0\""), std::string::npos) << written;
    EXPECT_NE(written.find("skinFile=\"" + beside + "\""), std::string::npos) << written;

    // Skins in the skins folders come back as before.
    const std::string mine = MakeSkinFile(install.UserSkin("Mine.xml"));
    ReadRecord(install.gui, "<GUI version=\"1\" useDefault=\"0\" skinFile=\"" + mine + "\"/>");
    EXPECT_FALSE(install.gui.IsUsingGlobalSkin());
    EXPECT_EQ(Path(install.gui), mine);

    // Chosen by the user on this machine: remembered in the default settings file.
    install.gui.SetPresetSkinFile(beside.c_str());
    CAudioPluginDefaultSettings reloaded(install.paths.get());
    reloaded.Load();
    EXPECT_TRUE(reloaded.IsChosenSkinFile(beside.c_str()));
    ReadRecord(install.gui, written);
    EXPECT_FALSE(install.gui.IsUsingGlobalSkin());
    EXPECT_EQ(Path(install.gui), beside);
}

// The chosen skins are stored one a line: a skin under a folder whose name holds a line break (or
// another control character) is not remembered, so no part of its path becomes a chosen skin of
// its own after a restart.
TEST(AudioPluginSkinGUI, AChosenSkinPathWithAControlCharacterIsNotRemembered)
{
    CInstallation install;
    const std::string tail = install.folder / "project/evil.xml";
    MakeSkinFile(tail);
    for (const char* name : {"x\n", "x\r", "x\t", "x\x7f"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(name)));
        // "<folder>/x\n" + "<tail>": the line after the break names the other skin.
        const std::string chosen = MakeSkinFile(install.folder / (std::string("downloads/") + name + tail));
        install.gui.SetPresetSkinFile(chosen.c_str());
        EXPECT_EQ(Path(install.gui), chosen); // shown now, as the user picked it
        EXPECT_FALSE(install.settings->IsChosenSkinFile(chosen.c_str()));
        CAudioPluginDefaultSettings reloaded(install.paths.get());
        reloaded.Load();
        EXPECT_FALSE(reloaded.IsChosenSkinFile(tail.c_str()));
    }
}

// A preset file the user picks is remembered in the default settings file apart from the chosen
// skins (a state may then name it for "Save" after a restart, never as a skin); one whose path
// holds a control character is not.
TEST(AudioPluginSkinGUI, APickedPresetFileIsRememberedApartFromTheChosenSkins)
{
    CInstallation install;
    const std::string picked = install.folder / "project/mine.preset";
    const std::string broken = install.folder / "x\nproject/other.preset";
    install.gui.SetUserChosenPresetFile(picked.c_str());
    install.gui.SetUserChosenPresetFile(broken.c_str());
    CAudioPluginDefaultSettings reloaded(install.paths.get());
    reloaded.Load();
    EXPECT_TRUE(reloaded.IsChosenPresetFile(picked.c_str()));
    EXPECT_FALSE(reloaded.IsChosenSkinFile(picked.c_str()));
    EXPECT_FALSE(reloaded.IsChosenPresetFile(broken.c_str()));
}

TEST(AudioPluginSkinGUI, AStateZoomIsHeldToTheEditorsRange)
{
    const struct
    {
        const char* stored;
        double percent;
    } cases[] = {{"50", 200.0},  {"1e300", 200.0}, {"0.01", 70.0},
                 {"1.5", 150.0}, {"-3", 100.0},    {"nan", 100.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        CInstallation install;
        ReadRecord(install.gui,
                   std::string("<GUI version=\"1\" useDefault=\"1\" skinZoom=\"") + c.stored + "\"/>");
        EXPECT_EQ(install.gui.GetZoomPercent(), c.percent);
    }
}

TEST(AudioPluginSkinGUI, SetPresetSkinFileChoosesAPresetSkinAsOneUndoStep)
{
    auto install = std::make_unique<CInstallation>();
    // The history records the GUI's own record here; the internals record their whole state.
    Serialization::CIncrementalHistoryManager guiHistory(&install->gui);
    install->connections.Fields().undoHistory = &guiHistory;
    install->gui.Connect(&install->connections);
    CAudioPluginSkinGUI& gui = install->gui;
    guiHistory.AddState();
    CCounter modified(gui.GetModifiedEvent());

    const std::string first = MakeSkinFile(install->FactorySkin("Blue/skin.xml"));
    gui.SetPresetSkinFile(first.c_str());
    EXPECT_EQ(Path(gui), first);
    EXPECT_FALSE(gui.IsUsingGlobalSkin());
    EXPECT_TRUE(gui.IsModified());
    EXPECT_EQ(modified.count, 1);
    EXPECT_EQ(guiHistory.GetCount(), 2);

    // The same file, however written, changes nothing.
    gui.SetPresetSkinFile((install->paths->GetFactorySkinsFolder() + std::string("Blue/./skin.xml")).c_str());
    EXPECT_EQ(Path(gui), first);
    EXPECT_EQ(guiHistory.GetCount(), 2);

    const std::string second = MakeSkinFile(install->UserSkin("Mine.xml"));
    gui.SetPresetSkinFile(second.c_str());
    EXPECT_EQ(modified.count, 1);
    EXPECT_EQ(guiHistory.GetCount(), 3);

    guiHistory.Undo();
    EXPECT_EQ(Path(gui), first);
    guiHistory.Undo();
    EXPECT_TRUE(gui.IsUsingGlobalSkin());
    EXPECT_FALSE(gui.IsModified());

    // A choice made while a step is being restored records nothing and keeps the redo branch.
    auto chooser = Core::MakeCommand([&] {
        if (guiHistory.IsRestoring())
            gui.SetPresetSkinFile(second.c_str());
    });
    gui.GetModifiedEvent()->Connect(chooser.get());
    guiHistory.Redo();
    gui.GetModifiedEvent()->Disconnect(chooser.get());
    EXPECT_EQ(guiHistory.GetCount(), 3);
    EXPECT_TRUE(guiHistory.CanRedo());
    // The history goes first here: the GUI lets go of it, as the internals' shutdown does.
    gui.Connect(nullptr);
}

TEST(AudioPluginSkinGUI, CreateSkinGUIMakesANewObjectEachTime)
{
    std::unique_ptr<IPluginGUI> a(CreateSkinGUI());
    std::unique_ptr<IPluginGUI> b(CreateSkinGUI());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(dynamic_cast<CAudioPluginSkinGUI*>(a.get()), nullptr);
    EXPECT_NE(dynamic_cast<Serialization::ISerializable*>(a.get()), nullptr);
}

// The editor open in a window of the test's own over a skin that names some of its objects.
class ExposedToASkin : public Testing::CEditorFixture
{
protected:
    void OpenOver(const char* objectIds)
    {
        Open(std::string("<SKIN width=\"60\" height=\"40\"><EXPOSED_OBJECTS object_ids=\"") + objectIds +
             "\"/></SKIN>");
    }
    void Open(const std::string& markup, DSP::IFilter* filter = nullptr)
    {
        Build(0, nullptr, filter);
        Testing::OpenEditorOver(m_gui, m_parent, m_environment.Root() + "/exposed.xml", markup);
    }
    void TearDown() override
    {
        m_gui.Close();
        CEditorFixture::TearDown();
        m_parent.DestroyNativeWindow();
    }
    std::string ValueText(const char* id)
    {
        AppEngine::ISkinModel* model = m_gui.GetSkinHost().GetSkinModel();
        const DataModel::Objects::IConstCaptureParam* param =
            model ? AppEngine::FindConstParamById(model->GetObjects(), id, false) : nullptr;
        if (!param)
            return "(none)";
        std::unique_ptr<char[]> text(param->GetValueText());
        return text ? text.get() : "";
    }

    GUI::CGenericWindow m_parent;
};

TEST_F(ExposedToASkin, TheZoomShowsWholePercentsAndActionStatesShowInWords)
{
    OpenOver("gui.zoom;NextPreset;NextPreset.enabled;SaveCurrentPreset;SaveCurrentPreset.enabled");
    EXPECT_EQ(ValueText("gui.zoom"), "100 %");
    EXPECT_EQ(ValueText("NextPreset.enabled"), "enabled");
    // No preset file yet: nothing to save over.
    EXPECT_EQ(ValueText("SaveCurrentPreset.enabled"), "disabled");
}

// An action's ".enabled" comes only with the action: naming only it gets neither object. A skin
// that names another of the action's sub-objects (its ".name") gets the action with it, and one that
// names a sub-object of ".enabled" names ".enabled".
TEST_F(ExposedToASkin, AnActionsEnabledStateComesOnlyWithTheAction)
{
    OpenOver("NextPreset.enabled;PreviousPreset;PreviousPreset.enabled;DisplayAbout.name;"
             "OpenManual;OpenManual.enabled.text_value;OpenWebsite.enabled.text_value");
    AppEngine::ISkinModel* model = m_gui.GetSkinHost().GetSkinModel();
    ASSERT_NE(model, nullptr);
    struct Case
    {
        const char* action;
        bool made;
        const char* enabled; // its ".enabled" text, "(none)" when not made
    };
    const Case cases[] = {{"NextPreset", false, "(none)"},
                          {"PreviousPreset", true, "enabled"},
                          {"DisplayAbout", true, "(none)"},
                          {"OpenManual", true, "disabled"}, // no manual here
                          {"OpenWebsite", false, "(none)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(AppEngine::FindActionById(model->GetObjects(), c.action, false) != nullptr, c.made);
        EXPECT_EQ(ValueText((std::string(c.action) + ".enabled").c_str()), c.enabled);
    }
    const DataModel::Objects::IConstCaptureString* name =
        AppEngine::FindConstStringById(model->GetObjects(), "DisplayAbout.name", false);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->GetValue(), "About");
    EXPECT_NE(AppEngine::FindConstStringById(model->GetObjects(), "OpenManual.enabled.text_value", false),
              nullptr);
}

// Pumps the window's messages until done holds, for at most twenty seconds (a guard).
bool PumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        GUI::TestHelpers::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A plug-in value's change reaches the skin's host: the skin's other proxies deliver what they owe
// at once, and the change is told as a change of the skin's model. A hosted editor's proxies poll:
// a value changed and changed back between two ticks is no change to them.
class PluginValuesInASkin : public ExposedToASkin
{
protected:
    void Check(bool hosted)
    {
        m_gui.SetHostedEditor(hosted);
        OpenOver("dsp.input1;dsp.input2");
        AppEngine::ISkinModel* model = m_gui.GetSkinHost().GetSkinModel();
        ASSERT_NE(model, nullptr);
        DataModel::Objects::ICaptureParam* first =
            AppEngine::FindParamById(model->GetObjects(), "dsp.input1", false);
        DataModel::Objects::ICaptureParam* second =
            AppEngine::FindParamById(model->GetObjects(), "dsp.input2", false);
        Runtime::IDynamicObject* secondObject =
            AppEngine::FindAnyObjectById(model->GetObjects(), "dsp.input2", false);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(secondObject, nullptr);
        // The second proxy's own ticks are far off: only the refresh brings its value.
        auto* secondTicks =
            static_cast<Core::IRefreshTime*>(secondObject->GetInterface(DataModel::kRefreshTimeInterfaceId));
        ASSERT_NE(secondTicks, nullptr);
        secondTicks->SetRefreshTime(60000);
        CCounter reported(first->GetValueChangedEvent());

        DataModel::Objects::ICaptureParam& source = *m_params->GetAt(1);
        const double start = source.GetValue();
        const double moved = OtherEnd(source);
        source.SetValue(moved);
        source.SetValue(start);
        for (int round = 0; round < 30; ++round) {
            GUI::TestHelpers::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(reported.count > 0, !hosted);

        const int before = reported.count;
        DataModel::Objects::ICaptureParam& other = *m_params->GetAt(2);
        const double otherMoved = OtherEnd(other);
        other.SetValue(otherMoved);
        source.SetValue(moved);
        ASSERT_TRUE(PumpUntil([&] { return reported.count > before; }));
        EXPECT_DOUBLE_EQ(first->GetValue(), moved);
        EXPECT_DOUBLE_EQ(second->GetValue(), otherMoved);
    }

    static double OtherEnd(const DataModel::Objects::ICaptureParam& param)
    {
        const DataModel::Objects::IConstParamInfo& info = param.GetInfo();
        return param.GetValue() != info.GetMax() ? info.GetMax() : info.GetMin();
    }
};

TEST_F(PluginValuesInASkin, ThePluginsOwnEditor)
{
    Check(false);
}

TEST_F(PluginValuesInASkin, AHostedEditor)
{
    Check(true);
}

// The host's automation of a plug-in value reaches the skin, but it is no edit of the user's: the preset stays unmodified and no undo step is recorded. An edit made
// through the skin is one.
TEST_F(PluginValuesInASkin, TheHostsAutomationIsNoEditOfTheUsers)
{
    OpenOver("dsp.input1");
    AppEngine::ISkinModel* model = m_gui.GetSkinHost().GetSkinModel();
    ASSERT_NE(model, nullptr);
    DataModel::Objects::ICaptureParam* shown =
        AppEngine::FindParamById(model->GetObjects(), "dsp.input1", false);
    ASSERT_NE(shown, nullptr);
    m_gui.SetPresetModified(false); // choosing the skin file was an edit
    const int steps = m_internals->GetUndoHistory().GetCount();
    DataModel::Objects::ICaptureParam& source = *m_params->GetAt(1);
    const double start = source.GetValue();
    const double moved = OtherEnd(source);
    for (double value : {moved, start, moved}) {
        source.SetValue(value);
        ASSERT_TRUE(PumpUntil([&] { return shown->GetValue() == value; }));
    }
    for (int round = 0; round < 20; ++round) {
        GUI::TestHelpers::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // No undo step; the values differ from the preset's, and the mark says so (as Ardour's).
    EXPECT_TRUE(m_gui.IsPresetModified());
    EXPECT_EQ(m_internals->GetUndoHistory().GetCount(), steps);

    Core::ICapture* gesture = m_gui.GetSkinHost().GetSkinCapture();
    ASSERT_NE(gesture, nullptr);
    gesture->BeginCapture();
    shown->SetValue((start + moved) / 2); // a state the history has not seen
    gesture->EndCapture();
    EXPECT_TRUE(PumpUntil([&] { return m_internals->GetUndoHistory().GetCount() > steps; }));
}

// A skin's load report goes to the plug-in's user data folder, under "Logs".
TEST_F(ExposedToASkin, ASkinsReportFileGoesToTheUserDataFolder)
{
    Open("<SKIN width=\"60\" height=\"40\" log_file_path=\"editor.log\"/>");
    m_gui.ReloadSkin(); // the report's name is known from the first load on
    GUI::TestHelpers::Pump();
    const IAudioPluginDataPath* paths = m_internals->GetGUIConnections().GetDataPaths();
    ASSERT_NE(paths, nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(paths->GetUserDataFolder()) / "Logs/editor.log"));
}


// Answers every message box from a timer, keeping each one's caption and owner; the load report's
// box is copied to the clipboard (Control+C) first.
class CBoxAnswerer
{
public:
    CBoxAnswerer()
    {
        static const char16_t* kClass = u"PluginSkinGUITestBoxAnswerer";
        Win32::WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = &Proc;
        c.lpszClassName = kClass;
        Win32::RegisterClassExW(&c);
        s_boxes.clear();
        s_last = nullptr;
        m_window = Win32::CreateWindowExW(0, kClass, u"", Win32::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                          nullptr, nullptr);
        Win32::SetTimer(m_window, 1, 20, nullptr);
    }
    ~CBoxAnswerer() { Win32::DestroyWindow(m_window); }

    struct SBox
    {
        std::string caption;
        Win32::HWND owner;
    };
    static inline std::vector<SBox> s_boxes;

private:
    static inline Win32::HWND s_last = nullptr;
    static void Press(uint32_t symbol)
    {
        Win32::Testing::InjectKey(symbol, true);
        Win32::Testing::InjectKey(symbol, false);
    }
    static Win32::LRESULT Proc(Win32::HWND window, Win32::UINT message, Win32::WPARAM w, Win32::LPARAM l)
    {
        if (message != Win32::WM_TIMER)
            return Win32::DefWindowProcW(window, message, w, l);
        Win32::HWND active = Win32::GetActiveWindow();
        char16_t text[64]{};
        if (!active || active == window || Win32::GetWindowTextW(active, text, 64) <= 0)
            return 0;
        std::string caption;
        for (const char16_t* c = text; *c; ++c)
            caption += char(*c);
        if (active == s_last)
            return 0; // still closing
        s_last = active;
        s_boxes.push_back({caption, Win32::GetWindow(active, Win32::GW_OWNER)});
        if (caption.rfind("OUIML", 0) == 0) {
            Win32::Testing::InjectKey(0xFFE3, true);
            Press('c');
            Win32::Testing::InjectKey(0xFFE3, false);
        }
        // Escape answers a box with only OK and cancels the skin chooser that follows a failure.
        Press(0xFF1B);
        return 0;
    }
    Win32::HWND m_window = nullptr;
};

std::u16string ClipboardText()
{
    std::u16string text;
    if (!Win32::OpenClipboard(nullptr))
        return text;
    if (Win32::HANDLE block = Win32::GetClipboardData(Win32::CF_UNICODETEXT)) {
        text = static_cast<const char16_t*>(Win32::GlobalLock(block));
        Win32::GlobalUnlock(block);
    }
    Win32::CloseClipboard();
    return text;
}

// The editor shows a skin's load report to the user: one error box over its top-level window.
TEST_F(ExposedToASkin, ASkinWithAnErrorShowsTheLoadReportOverTheEditorsWindow)
{
    Open("<SKIN width=\"60\" height=\"40\"/>");
    ASSERT_NE(AppEngine::GetMessageBoxSink(), nullptr);
    // The skin that stands in for a failed one loads cleanly.
    const CAudioPluginDefaultSettings* settings = m_internals->GetGUIConnections().GetDefaultSettings();
    ASSERT_NE(settings, nullptr);
    std::filesystem::create_directories(std::filesystem::path(settings->GetDefaultSkinFile().GetString()).parent_path());
    std::ofstream(settings->GetDefaultSkinFile().GetString()) << "<SKIN width=\"60\" height=\"40\"/>";
    std::ofstream(m_environment.Root() + "/exposed.xml") << "<SKIN><MODEL><PARAM id=\"\"/></MODEL></SKIN>";
    CBoxAnswerer answerer;
    m_gui.ReloadSkin();
    for (int round = 0; round < 20; ++round) {
        GUI::TestHelpers::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int reports = 0;
    for (const auto& box : CBoxAnswerer::s_boxes) {
        if (box.caption == "OUIML Loading Error") {
            ++reports;
            EXPECT_EQ(box.owner, m_parent.GetNativeHandle());
        }
    }
    EXPECT_EQ(reports, 1);
    // The report comes first, and the failure's own boxes after it is closed, not on top of it.
    ASSERT_FALSE(CBoxAnswerer::s_boxes.empty());
    EXPECT_EQ(CBoxAnswerer::s_boxes.front().caption, "OUIML Loading Error");
    const std::u16string copy = ClipboardText();
    EXPECT_NE(copy.find(u"There were errors while loading exposed.xml"), std::u16string::npos);
    EXPECT_NE(copy.find(u"error: "), std::u16string::npos);
}

// A skin its work clock stopped is replaced as one that failed to load; the skin in its place (the
// chooser cancelled: the global one, of another size) brings the editor's window to its own size, and
// the host is told that size.
TEST_F(ExposedToASkin, TheSkinInAStoppedSkinsPlaceSizesTheWindow)
{
    Open("<SKIN width=\"400\" height=\"334\"/>");
    const CAudioPluginDefaultSettings* settings = m_internals->GetGUIConnections().GetDefaultSettings();
    ASSERT_NE(settings, nullptr);
    std::filesystem::create_directories(std::filesystem::path(settings->GetDefaultSkinFile().GetString()).parent_path());
    std::ofstream(settings->GetDefaultSkinFile().GetString()) << "<SKIN width=\"60\" height=\"40\"/>";
    int width = 0, height = 0;
    m_gui.GetSize(width, height);
    ASSERT_EQ(width, 400);
    ASSERT_EQ(height, 334);
    int toldWidth = 0, toldHeight = 0;
    const std::unique_ptr<Core::ICommand> listener =
        Core::MakeCommand([&] { m_gui.GetSize(toldWidth, toldHeight); });
    m_gui.GetResizeEvent()->Connect(listener.get());
    CBoxAnswerer answerer;
    AppEngine::ISkinModel* model = m_gui.GetSkinHost().GetSkinModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetWorkClock(), nullptr);
    model->GetWorkClock()->Stop("a test");
    for (int round = 0; round < 20; ++round) {
        GUI::TestHelpers::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_gui.GetResizeEvent()->Disconnect(listener.get());
    EXPECT_TRUE(m_gui.IsUsingGlobalSkin());
    EXPECT_STREQ(m_gui.GetSkinFilePath().GetString(), settings->GetDefaultSkinFile().GetString());
    m_gui.GetSize(width, height);
    EXPECT_EQ(width, 60);
    EXPECT_EQ(height, 40);
    EXPECT_EQ(toldWidth, 60);
    EXPECT_EQ(toldHeight, 40);
}

// The stopped skin picked again in the chooser loads afresh, on a running clock, rather than stay
// up stopped as if already loaded.
TEST_F(ExposedToASkin, AStoppedSkinPickedAgainLoadsAfresh)
{
    Open("<SKIN width=\"60\" height=\"40\"/>");
    const std::string path = m_environment.Root() + "/exposed.xml";
    const std::string script = m_environment.Root() + "/chooser";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' '" << path << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    GUI::Dialogs::SetFileDialogProgram(script);
    CBoxAnswerer answerer;
    AppEngine::ISkinModel* model = m_gui.GetSkinHost().GetSkinModel();
    ASSERT_NE(model, nullptr);
    model->GetWorkClock()->Stop("a test");
    for (int round = 0; round < 20; ++round) {
        GUI::TestHelpers::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(m_gui.IsUsingGlobalSkin());
    EXPECT_STREQ(m_gui.GetSkinFilePath().GetString(), path.c_str());
    model = m_gui.GetSkinHost().GetSkinModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetWorkClock(), nullptr);
    EXPECT_FALSE(model->GetWorkClock()->IsStopped());
}

// A host's state load while a stopped skin waits for its box and chooser leaves that skin off: the
// load's end turns the model back on only where nothing stopped it.
TEST_F(ExposedToASkin, AStateLoadLeavesAStoppedSkinOff)
{
    Open("<SKIN width=\"60\" height=\"40\"/>");
    auto* model = dynamic_cast<AppEngine::CSkinModel*>(m_gui.GetSkinHost().GetSkinModel());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->IsEnabled());
    m_gui.BeginStateLoad();
    m_gui.EndStateLoad();
    EXPECT_TRUE(model->IsEnabled()) << "a running skin is on again after the load";
    ASSERT_NE(model->GetWorkClock(), nullptr);
    model->GetWorkClock()->Stop("a test");
    ASSERT_FALSE(model->IsEnabled());
    m_gui.BeginStateLoad();
    m_gui.EndStateLoad();
    EXPECT_FALSE(model->IsEnabled());
    CBoxAnswerer answerer;
    for (int round = 0; round < 20; ++round) {
        GUI::TestHelpers::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A preset load a skin asks for is the plug-in's work: in a turn of the skin's that ran over, or
// posted before the skin's clock stopped, every value reaches the filter and the program's and the
// model's notices are told.
TEST_F(ExposedToASkin, APresetLoadInAnOverrunOrStoppedTurnReachesTheFilter)
{
    const std::string presets = m_environment.DataFolder() + "/Presets/";
    std::filesystem::create_directories(presets);
    for (const auto& [name, value] : {std::pair{"a.preset", "0.75"}, {"b.preset", "0.25"}})
        std::ofstream(presets + name, std::ios::binary)
            << R"(<?xml version="1.0"?><Preset version="4"><inputParams count="3" p1=")" << value
            << R"("/></Preset>)";
    auto* filter = new Testing::CTestFilter;
    Open("<SKIN width=\"60\" height=\"40\"/>", filter);
    const CAudioPluginDefaultSettings* settings = m_internals->GetGUIConnections().GetDefaultSettings();
    ASSERT_NE(settings, nullptr);
    std::filesystem::create_directories(std::filesystem::path(settings->GetDefaultSkinFile().GetString()).parent_path());
    std::ofstream(settings->GetDefaultSkinFile().GetString()) << "<SKIN width=\"60\" height=\"40\"/>";
    m_params->GetAt(1)->SetValue(0.5);
    m_internals->ApplyPendingChangesNow();
    ASSERT_EQ(filter->GetInput(0), 0.5);
    CBoxAnswerer answerer;
    AppEngine::ISkinModel* model = m_gui.GetSkinHost().GetSkinModel();
    ASSERT_NE(model, nullptr);
    {
        SCOPED_TRACE("posted before the stop");
        Testing::CCounter programs(m_internals->GetPresetsManager().GetProgramChangedEvent());
        Testing::CCounter changes(m_internals->GetChangedEvent());
        DataModel::Objects::IAction* next = m_gui.FindActionByIdentifier("NextPreset");
        ASSERT_NE(next, nullptr);
        next->Execute();
        ASSERT_NE(model->GetWorkClock(), nullptr);
        model->GetWorkClock()->Stop("a test");
        for (int round = 0; round < 20; ++round) {
            GUI::TestHelpers::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(m_params->GetAt(1)->GetValue(), 0.5);
        m_internals->ApplyPendingChangesNow();
        EXPECT_EQ(filter->GetInput(0), m_params->GetAt(1)->GetValue());
        EXPECT_GT(programs.count, 0);
        EXPECT_GT(changes.count, 0);
    }
    {
        SCOPED_TRACE("a turn that ran over");
        model = m_gui.GetSkinHost().GetSkinModel();
        ASSERT_NE(model, nullptr);
        const std::shared_ptr<Core::CWorkClock> clock = model->GetWorkClock();
        ASSERT_NE(clock, nullptr);
        const double before = m_params->GetAt(1)->GetValue();
        const char* other = before == 0.75 ? "b.preset" : "a.preset";
        Testing::CCounter programs(m_internals->GetPresetsManager().GetProgramChangedEvent());
        Testing::CCounter changes(m_internals->GetChangedEvent());
        clock->SetLimitFactor(1e-12);
        {
            const Core::CWorkTurn turn(clock);
            ASSERT_FALSE(Core::WorkCheckNow("the skin's script"));
            ASSERT_TRUE(m_gui.LoadPresetFile((presets + other).c_str(), nullptr));
        }
        EXPECT_NE(m_params->GetAt(1)->GetValue(), before);
        m_internals->ApplyPendingChangesNow();
        EXPECT_EQ(filter->GetInput(0), m_params->GetAt(1)->GetValue());
        EXPECT_GT(programs.count, 0);
        EXPECT_GT(changes.count, 0);
        for (int round = 0; round < 20; ++round) {
            GUI::TestHelpers::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// Keeps the texts of the boxes asked for on this thread, showing none.
class CBoxTexts final : public AppEngine::IMessageBoxSink
{
public:
    void ShowErrorMessage(void*, const char* text, const char*) override { texts.push_back(text ? text : ""); }
    void ShowWarningMessage(void*, const char* text, const char*) override { texts.push_back(text ? text : ""); }
    void ShowInfoMessage(void*, const char* text, const char*) override { texts.push_back(text ? text : ""); }
    std::vector<std::string> texts;
};

// A skin its clock stopped loaded and ran: its box says it was stopped, what ran over and the limit,
// not that it could not be loaded; the skin chooser follows as for a failure.
TEST_F(ExposedToASkin, TheStoppedSkinsBoxNamesWhatRanOver)
{
    Open("<SKIN width=\"60\" height=\"40\"/>");
    const CAudioPluginDefaultSettings* settings = m_internals->GetGUIConnections().GetDefaultSettings();
    ASSERT_NE(settings, nullptr);
    std::filesystem::create_directories(std::filesystem::path(settings->GetDefaultSkinFile().GetString()).parent_path());
    std::ofstream(settings->GetDefaultSkinFile().GetString()) << "<SKIN width=\"60\" height=\"40\"/>";
    CBoxTexts boxes;
    const AppEngine::CThreadMessageBoxSinkScope sink(&boxes);
    AppEngine::ISkinModel* model = m_gui.GetSkinHost().GetSkinModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetWorkClock(), nullptr);
    model->GetWorkClock()->Stop("a script's loop");
    for (int round = 0; round < 20; ++round) {
        GUI::TestHelpers::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(boxes.texts.empty());
    const std::string& text = boxes.texts.front();
    EXPECT_EQ(text.rfind("The skin was stopped: ", 0), 0u) << text;
    EXPECT_NE(text.find("(in a script's loop)"), std::string::npos) << text;
    EXPECT_NE(text.find(" ms of processor time"), std::string::npos) << text;
    EXPECT_EQ(text.find("Could not load skin"), std::string::npos) << text;
    // The chooser followed (cancelled): the global skin stands in.
    EXPECT_TRUE(m_gui.IsUsingGlobalSkin());
}

// A program change the loop thread loads (a MIDI program change, a preset step) while the host's
// thread connects or opens the editor: the load reaches the editor's lock, and the editor reads
// the current preset under it. Both take the locks in one order, or the two threads could wait
// for each other for good and freeze the host's GUI (the thread sanitizer reports either order
// once both have been taken, whenever they were).
class ProgramLoadsBesideTheEditor : public Testing::CEditorFixture
{
protected:
    // Two user presets "a" and "b", saved with the editor's record of the skin the window shows.
    void SetUp() override
    {
        Build(0, new Testing::CRecordOfEditor(m_gui));
        std::ofstream(SkinPath()) << "<SKIN width=\"60\" height=\"40\"></SKIN>";
        m_gui.SetPresetSkinFile(SkinPath().c_str());
        const std::string folder = m_environment.GetPaths().GetUserPresetsFolderPath();
        std::filesystem::create_directories(folder);
        for (const char* name : {"a", "b"})
            ASSERT_TRUE(m_internals->GetPresetsManager().SavePresetFile((folder + name + ".preset").c_str(),
                                                                        nullptr));
    }
    void TearDown() override
    {
        m_gui.Close();
        CEditorFixture::TearDown();
        m_parent.DestroyNativeWindow();
    }
    std::string SkinPath() const { return m_environment.Root() + "/editor.xml"; }
    void LoadOnAnotherThread(int program)
    {
        std::thread([this, program] {
            EXPECT_TRUE(m_internals->GetPresetsManager().LoadProgram(program));
        }).join();
    }

    GUI::CGenericWindow m_parent;
};

TEST_F(ProgramLoadsBesideTheEditor, TheEditorsConnectAndOpenTakeTheLocksInTheLoadsOrder)
{
    LoadOnAnotherThread(0);
    m_gui.Connect(&m_internals->GetGUIConnections());
    EXPECT_STREQ(m_gui.GetPresetName(), "a");

    Testing::OpenEditorOver(m_gui, m_parent, SkinPath(), "<SKIN width=\"60\" height=\"40\"></SKIN>");
    EXPECT_STREQ(m_gui.GetPresetName(), "a");
    // The editor hears of it on its thread.
    LoadOnAnotherThread(1);
    ASSERT_TRUE(PumpUntil([&] { return std::strcmp(m_gui.GetPresetName(), "b") == 0; }));
    EXPECT_FALSE(m_gui.IsModified()); // a load is no edit, from whichever thread
    m_gui.Close();
    ASSERT_TRUE(m_gui.Open(m_parent.GetNativeHandle()));
    EXPECT_STREQ(m_gui.GetPresetName(), "b");
}

} // namespace
} // namespace Orlo::Audio::Plugin
