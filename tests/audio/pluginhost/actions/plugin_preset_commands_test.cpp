/*
 * Drives the menu action of a plug-in slot and the action that loads a preset named by a string,
 * using test plug-ins that note what is asked of them. A test puts a plug-in into the model's
 * property with HoldPresetsPlugin, then picks a menu item by its path of positions or calls
 * Execute, and compares the noted calls, dialog requests, messages and routing rows. Actions are
 * connected after the objects they name have been added to the model. Updates posted to the
 * model's thread take effect when the invoker runs its pending calls, so the tests decide when
 * that happens.
 */
#include "audio/pluginhost/actions/plugin_preset_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "audio/pluginhost/actions/load_plugin_action.h"
#include "audio/pluginhost/actions/plugin_skin_actions.h"
#include "audio/pluginhost/builtin_plugin_property_value.h"
#include "audio/pluginhost/midi_routing_table.h"
#include "audio/pluginhost/presets_manager_interface.h"
#include "core/event_provider.h"
#include "gui/widget_adapter.h"
#include "system/clipboard.h"
#include "system/file_loader.h"
#include "system/folder_access.h"
#include "tests/audio/pluginhost/actions/action_test_support.h"
#include "tests/system/temp_folder.h"
#include "win32/menu.h"

namespace {

using namespace Orlo;
using namespace Orlo::Test;
using Audio::MIDI::CMIDIRoutingTable;
using Audio::PluginHost::CLoadAudioPluginAction;
using Audio::PluginHost::SPresetFileRequest;

// A program of a foreign plug-in: loading it is noted.
class CProgram final : public Audio::Plugin::IPreset
{
public:
    // The vector is held by reference and shared by the programs of one plug-in, so the notes keep
    // the order of loading. It has to outlive the last Load call.
    CProgram(std::string name, int index, std::vector<std::string>& loads)
        : m_name(std::move(name)), m_index(index), m_loads(loads)
    {
    }
    const char* GetName() const override { return m_name.c_str(); }
    const char* GetPath() const override { return ""; }
    int GetProgramIndex() const override { return m_index; }
    bool Load() override
    {
        m_loads.push_back(m_name);
        return true;
    }

private:
    std::string m_name;
    int m_index;
    std::vector<std::string>& m_loads;
};

class CPrograms final : public Containers::IVector<Audio::Plugin::IPreset>
{
public:
    int GetCount() const override { return int(items.size()); }
    // There is no range check here: index has to lie between 0 and GetCount() - 1, so an empty
    // list allows no call at all.
    const Audio::Plugin::IPreset* GetAt(int index) const override { return items[size_t(index)].get(); }
    Audio::Plugin::IPreset* GetAt(int index) override { return items[size_t(index)].get(); }
    // The programs are held by pointer, so an IPreset address handed out by GetAt stays valid when
    // the vector grows.
    std::vector<std::unique_ptr<CProgram>> items;
};

// A preset file format: types, folder, and the result every load or save gives.
class CPresetFiles final : public System::IFileLoader, public System::IFileSaver
{
public:
    const char* GetFileTypes() const override { return types; }
    const char* GetDefaultFolder() const override { return "/presets"; }
    bool LoadFile(const char* path) override
    {
        // The call is noted before the result is returned, so a test that sets result to false
        // still sees which path was tried. The path is never opened.
        calls.push_back(std::string("load ") + path);
        return result;
    }
    bool SaveFile(const char* path) override
    {
        calls.push_back(std::string("save ") + path);
        return result;
    }

    const char* types = "*.fxp;*.fxb";
    bool result = true;
    std::vector<std::string> calls;
};

// The framework's presets manager as a host sees it: loads note their path and context and
// report the change on the calling thread.
class CPresets final : public Audio::Plugin::IPresetsManager
{
public:
    Audio::Plugin::CPresetCatalogueRef GetFactoryPresets() const override { return nullptr; }
    Audio::Plugin::CPresetCatalogueRef GetUserPresets() const override { return nullptr; }
    void RescanUserPresets() override {}
    Core::CCharString GetCurrentPresetName() const override { return Core::CCharString(""); }
    Core::CCharString GetCurrentPresetFilePath() const override
    {
        // The lock covers the read of m_path, which a load running on another thread may be
        // changing at that moment.
        std::lock_guard<std::mutex> guard(m_mutex);
        return Core::CCharString(m_path.c_str());
    }
    int GetCurrentProgram() const override { return -1; }
    void SelectPreviousPreset() override {}
    void SelectNextPreset() override {}
    Core::IEventProvider* GetProgramChangedEvent() override { return &m_changed; }
    // Changes the path without raising the changed event. A test can so give the plug-in a current
    // preset before an action connects and see whether Connect itself picks it up.
    bool SetCurrentPresetFilePath(const char* path) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_path = path;
        return true;
    }
    bool SavePresetFile(const char*, const char*) override { return false; }
    bool LoadPresetFile(const char* path, const char* context) override
    {
        // A null context is written out as "null", so a load of "/p/a.preset" without context is
        // noted as "/p/a.preset|null" and differs from one with an empty context.
        loads.push_back(std::string(path) + "|" + (context ? context : "null"));
        // The path is set before the event, so a listener that asks for it during Notify gets the
        // new one. The mutex is free again by then; holding it over Notify would lock up a
        // listener that reads the path on the same thread.
        SetCurrentPresetFilePath(path);
        m_changed.Notify();
        return true;
    }
    bool IsInPresetFolders(const char* path) const override
    {
        // With a start position of 0, rfind can match at the very beginning alone:
        // "/presets/a.preset" belongs to the folders, "/home/presets/a.preset" does not.
        return std::string(path).rfind("/presets/", 0) == 0;
    }
    bool SaveUserDefault() override { return false; }
    bool LoadInitialState() override { return false; }
    void RemoveUserDefault() override {}

    std::vector<std::string> loads;

private:
    // Mutable because the const getter of the path has to lock it as well.
    mutable std::mutex m_mutex;
    std::string m_path;
    System::CMTEventProvider m_changed;
};

// A plug-in with whatever preset support a test gives it.
class CPresetsPlugin final : public Test::TTestPlugin<CParamsProcessor>
{
public:
    CPresetsPlugin(int programs, bool files, bool manager) : TTestPlugin("Synth", 2)
    {
        // The programs are made in the constructor's body, when the loads member they refer to has
        // been constructed, although it is declared after list.
        for (int i = 0; i < programs; ++i)
            list.items.push_back(std::make_unique<CProgram>("Prog " + std::to_string(i), i, loads));
        m_files = files;
        m_manager = manager;
    }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
    // A plug-in without programs still returns its list, which is then empty. Missing file or
    // manager support is told by a null pointer instead, so the code under test meets both ways of
    // saying "none".
    Containers::IVector<Audio::Plugin::IPreset>* GetPresets() override { return &list; }
    // Loader and saver are the same object, so loads and saves land in one list of calls in the
    // order they were made.
    System::IFileLoader* GetPresetFileLoader() override { return m_files ? &files : nullptr; }
    System::IFileSaver* GetPresetFileSaver() override { return m_files ? &files : nullptr; }
    Audio::Plugin::IPresetsManager* GetPresetsManager() override { return m_manager ? &presets : nullptr; }

    CPrograms list;
    std::vector<std::string> loads;
    CPresetFiles files;
    CPresets presets;

private:
    bool m_files, m_manager;
};

// Puts a new plug-in into the model's property in place of the one before. The returned pointer is
// for looking at the notes and gives no ownership: use it only while that plug-in is still in the
// property.
CPresetsPlugin* HoldPresetsPlugin(CModel& model, int programs, bool files, bool manager)
{
    auto* plugin = new CPresetsPlugin(programs, files, manager);
    model.plugin.SetValue(Audio::PluginHost::CBuiltInPluginPropertyValue(plugin, "{1}", 0));
    return plugin;
}

// The plug-in menu over a window of the off-screen backend, with a routing property and three
// MIDI inputs and two outputs; menus, dialogs and boxes answered by script.
class PluginMenuPresetsAndMIDI : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp makes GoogleTest skip the test's body, so no test runs
        // without a window or with an action that failed to connect.
        m_skin = std::make_unique<CSkinWindow>(m_model);
        ASSERT_NE(m_skin->Get(), nullptr);
        System::GetSystemClipboard().Empty(); // "Paste" shows grey
        // The routing property joins the model before Connect, since that is where the action
        // looks up the ids in its attributes and fails on an unknown one.
        m_model.AddProperty("routing", m_routing);
        m_routing.SetValue(CMIDIRoutingTable());
        // Counts the edit gestures, which lets a test tell a command that changed the routing from
        // one that found nothing to do.
        m_routing.GetBeginCaptureEvent()->Connect(&m_captures);
        m_action = std::make_unique<CLoadAudioPluginAction>(
            nullptr, nullptr,
            Attributes({{"plugin_property_id", "dsp.input_property2"},
                        {"midi_routing_property_id", "routing"},
                        {"midi_input_ports", "Keys;Pads;Seq"},
                        {"midi_output_ports", "Out A;Out B"}}));
        // Messages are collected as "caption: text" instead of being shown, so a failing load
        // cannot stop the run with a box that waits for a click.
        m_action->SetMessageBoxRunner([this](const char* text, const char* caption) {
            m_messages.push_back(std::string(caption) + ": " + text);
        });
        // Each request is noted before the answer is given, so cancelled dialogs are recorded too.
        // An empty m_answer, the initial state, stands for Cancel.
        m_action->SetPresetFileChooser([this](const SPresetFileRequest& request) {
            m_requests.push_back(request);
            return m_answer;
        });
        ASSERT_TRUE(m_action->Connect(m_model));
    }
    void TearDown() override
    {
        // The counter has to leave the event first: m_captures is declared after m_routing and is
        // therefore destroyed before it.
        m_routing.GetBeginCaptureEvent()->Disconnect(&m_captures);
        m_action->Disconnect();
        m_action.reset();
        // Runs what the action may have posted, after the action is gone but while the model and
        // its objects still exist.
        m_model.invoker.RunPending();
        m_skin.reset();
    }
    // The path holds zero-based positions, one for each menu level, and separators count. {2, 4}
    // opens "Presets" and picks its fifth line. A position past the end, such as 99, opens the
    // sub-menu and picks nothing; an empty path shows the top level alone.
    std::vector<std::string> Show(std::vector<int> choice) { return ShowMenu(*m_action, choice); }
    // The lines of the opened sub-menu (those indented once).
    std::vector<std::string> Sub(std::vector<int> choice)
    {
        // Two spaces of indentation are cut from each kept line. Lines of a deeper menu would stay
        // in the result with the rest of their indentation, so this suits paths that open a single
        // sub-menu.
        std::vector<std::string> lines;
        for (const std::string& line : Show(std::move(choice)))
            if (line.rfind("  ", 0) == 0)
                lines.push_back(line.substr(2));
        return lines;
    }
    using Route = std::tuple<int, int, int, int, int>;
    std::vector<Route> Routes() const
    {
        std::vector<Route> routes;
        // If the property holds something other than a routing table, the pointer is null and the
        // result is empty. An empty result therefore means either no connections or no table.
        const auto* table = static_cast<const CMIDIRoutingTable*>(
            m_routing.GetValue().GetInterface(CMIDIRoutingTable::kClassId));
        for (int i = 0; table && i < table->GetCount(); ++i) {
            const CMIDIRoutingTable::MIDIConnection& c = table->GetConnection(i);
            routes.emplace_back(c.sourceType, c.sourceIndex, c.destinationType, c.destinationIndex,
                                c.channel);
        }
        return routes;
    }

    CModel m_model;
    DataModel::Objects::CCaptureCustomProperty m_routing;
    CCountingCommand m_captures;
    std::unique_ptr<CSkinWindow> m_skin;
    std::unique_ptr<CLoadAudioPluginAction> m_action;
    std::vector<std::string> m_messages;
    std::vector<SPresetFileRequest> m_requests;
    std::string m_answer;
};

TEST_F(PluginMenuPresetsAndMIDI, TopLevelItemsOfALoadedPlugin)
{
    // The positions in this list are the first numbers of the paths in the other tests: 2 is
    // "Presets", 11 "MIDI Input" and 12 "MIDI Output". An item added above them shifts those
    // paths.
    HoldPresetsPlugin(m_model, 2, true, false);
    EXPECT_EQ(Show({}), (std::vector<std::string>{"Show Editor", "Bypass", "Presets >", "Cut", "Copy", "-", "Load VST...",
                                                  "Load VST3...", "Paste (grey)", "Remove Plug-in", "-", "MIDI Input >", "MIDI Output >",
                                                  "Audio I/O...", "Oversampling >", "[x] Suspend On Silence",
                                                  "-", "[x] Track Undo"}));
}

TEST_F(PluginMenuPresetsAndMIDI, PresetsSubMenu)
{
    struct Case
    {
        int programs;
        bool files;
        std::vector<std::string> expected;
    };
    // The separator appears only between file commands and programs, not when one of the two is
    // missing. More than 20 programs are split into groups of 20 named after their first program:
    // 21 give one group from "Prog 0" and a second holding just "Prog 20".
    const Case cases[] = {
        {2, true, {"Load Preset...", "Save Preset As...", "-", "Prog 0", "Prog 1"}},
        {2, false, {"Prog 0", "Prog 1"}},
        {0, true, {"Load Preset...", "Save Preset As..."}},
        {21, false, {"Prog 0 ... >", "Prog 20 ... >"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programs);
        HoldPresetsPlugin(m_model, c.programs, c.files, false);
        EXPECT_EQ(Sub({2, 99}), c.expected);
    }
    // 20 programs stay flat.
    HoldPresetsPlugin(m_model, 20, false, false);
    EXPECT_EQ(Sub({2, 99}).size(), 20u);
    // Neither programs nor files: the sub-menu is there, greyed.
    HoldPresetsPlugin(m_model, 0, false, false);
    EXPECT_EQ(Show({})[2], "Presets > (grey)");
}

TEST_F(PluginMenuPresetsAndMIDI, ProgramItemsLoadTheirProgram)
{
    CPresetsPlugin* plugin = HoldPresetsPlugin(m_model, 3, true, false);
    // Positions 0 to 2 are the two file commands and the separator, so "Prog 0" is at 3 and "Prog
    // 1" at 4.
    Show({2, 4});
    EXPECT_EQ(plugin->loads, (std::vector<std::string>{"Prog 1"}));
    plugin = HoldPresetsPlugin(m_model, 25, false, false);
    // Without file commands the groups start at position 0. Position 1 is the second group, and
    // its position 2 is program 20 + 2 = 22.
    Show({2, 1, 2}); // the second group holds programs 20 to 24
    EXPECT_EQ(plugin->loads, (std::vector<std::string>{"Prog 22"}));
}

TEST_F(PluginMenuPresetsAndMIDI, PresetFilesThroughThePluginsLoaderAndSaver)
{
    CPresetsPlugin* plugin = HoldPresetsPlugin(m_model, 0, true, false);
    const CTempFolder folder;
    const std::string existing = folder / "orlo_preset_command.fxp";
    {
        // An empty file is enough: CPresetFiles never reads it. It has to exist because the dialog
        // starts on the last path only if there is a file there.
        std::FILE* file = std::fopen(existing.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }

    // Cancelled: nothing loaded, the last path unchanged, the next dialog starts in the folder.
    m_answer = "";
    Show({2, 0});
    // Fatal, because the lines below index the first request.
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_FALSE(m_requests[0].save);
    EXPECT_EQ(m_requests[0].title, "Open Preset File");
    EXPECT_EQ(m_requests[0].folder, "/presets");
    EXPECT_EQ(m_requests[0].fileName, "");
    EXPECT_EQ(m_requests[0].types, "*.fxp;*.fxb");
    EXPECT_TRUE(plugin->files.calls.empty());
    EXPECT_EQ(m_action->GetLastPresetPath(), "");

    // Loaded: the next dialog starts on the file.
    m_answer = existing;
    Show({2, 0});
    EXPECT_EQ(plugin->files.calls, (std::vector<std::string>{"load " + existing}));
    EXPECT_TRUE(m_messages.empty());
    // Answering with Cancel opens the dialog once more just to record how it starts, and leaves
    // the last path as it was.
    m_answer = "";
    Show({2, 0});
    EXPECT_EQ(m_requests.back().fileName, existing);
    EXPECT_EQ(m_requests.back().folder, "");

    // Failures are shown; the path is kept all the same.
    plugin->files.result = false;
    m_answer = existing;
    // This load fails but keeps the existing file as last path. The save that follows therefore
    // starts on that file, then fails itself and leaves "/nowhere/new.fxp" as last path.
    Show({2, 0});
    m_answer = "/nowhere/new.fxp";
    Show({2, 1});
    EXPECT_EQ(m_messages,
              (std::vector<std::string>{"Load Preset Error: Could not load preset file. Invalid preset file.",
                                        "Save Preset Error: Could not save preset file."}));
    EXPECT_EQ(m_action->GetLastPresetPath(), "/nowhere/new.fxp");
    // A reference into m_requests. The next Show adds a request, which may move the elements, so
    // it must not be used after that.
    const SPresetFileRequest& save = m_requests.back();
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.title, "Save Preset File");
    // Taken from the first entry of the types "*.fxp;*.fxb".
    EXPECT_EQ(save.defaultExtension, "fxp");
    EXPECT_EQ(save.fileName, existing); // the path before this dialog
    // A last path that does not exist: the dialog starts in the folder again.
    m_answer = "";
    Show({2, 1});
    EXPECT_EQ(m_requests.back().fileName, "");
    EXPECT_EQ(m_requests.back().folder, "/presets");

    // The extension is the first entry up to the semicolon, less its "*." if it has one:
    // "fxb;*.fxp" gives "fxb". Empty and null types give an empty extension.
    for (const auto& [types, extension] : std::vector<std::pair<const char*, const char*>>{
             {"*.vstpreset", "vstpreset"}, {"", ""}, {nullptr, ""}, {"fxb;*.fxp", "fxb"}})
        EXPECT_EQ(Audio::PluginHost::DefaultPresetExtension(types), extension) << (types ? types : "null");
}

// The plug-in goes while its preset dialog is up (a host state replaced it): nothing is loaded
// into or saved through the plug-in that has gone, and nothing is reported.
TEST_F(PluginMenuPresetsAndMIDI, APluginGoneUnderThePresetDialogGetsNothing)
{
    for (const int item : {0, 1}) {
        // Each round needs a new plug-in, as the chooser empties the slot. The returned pointer is
        // dropped because the plug-in may no longer exist when Show returns.
        HoldPresetsPlugin(m_model, 0, true, false);
        // Replaces the fixture's chooser. It empties the slot while the menu command is still
        // waiting for its answer, then returns a path as if the user had confirmed the dialog.
        m_action->SetPresetFileChooser([this](const SPresetFileRequest&) {
            m_model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
            return std::string("/nowhere/chosen.fxp");
        });
        Show({2, item});
        EXPECT_TRUE(m_messages.empty()) << item;
    }
}

TEST_F(PluginMenuPresetsAndMIDI, MIDIInputMenuAndCommands)
{
    HoldPresetsPlugin(m_model, 0, false, false);
    // No connection: "None" checked.
    EXPECT_EQ(Sub({11, 99}),
              (std::vector<std::string>{"[x] None", "All Inputs", "-", "Keys >", "Pads >", "Seq >"}));

    // "All Inputs" twice: three all-channel connections, then nothing and no edit gesture.
    Show({11, 1});
    // A row reads source type, source index, destination type, destination index, channel. {0, 1,
    // 1, 2, 0} leads from port 1, "Pads", to slot 2 on all channels: type 0 is a port, type 1 a
    // slot, and channel 0 means all of them.
    const std::vector<Route> all = {{0, 0, 1, 2, 0}, {0, 1, 1, 2, 0}, {0, 2, 1, 2, 0}};
    EXPECT_EQ(Routes(), all);
    EXPECT_EQ(m_captures.runs, 1);
    // The address is compared besides the rows, since writing back an equal table would leave the
    // rows the same.
    const DataModel::Objects::IDynamicPropertyValue* before = &m_routing.GetValue();
    Show({11, 1});
    EXPECT_EQ(Routes(), all);
    EXPECT_EQ(m_captures.runs, 1);
    EXPECT_EQ(&m_routing.GetValue(), before);
    EXPECT_EQ(Show({})[11], "[x] MIDI Input >");
    EXPECT_EQ(Sub({11, 99}), (std::vector<std::string>{"None", "[x] All Inputs", "-", "[x] Keys >",
                                                      "[x] Pads >", "[x] Seq >"}));

    // Channel 3 of "Pads" replaces its all-channel connection; "All Channels" puts it back.
    Show({11, 4, 5});
    EXPECT_EQ(Routes(), (std::vector<Route>{{0, 0, 1, 2, 0}, {0, 1, 1, 2, 3}, {0, 2, 1, 2, 0}}));
    std::vector<std::string> pads;
    // The port's menu is two levels down, so its lines have four spaces of indentation, which Sub
    // would not remove completely.
    for (const std::string& line : Show({11, 4, 99}))
        if (line.rfind("    ", 0) == 0)
            pads.push_back(line.substr(4));
    // "None", "All Channels" and a separator come before the 16 channels: 3 + 16 = 19. Channel n
    // is therefore at position n + 2, and the 5 picked above is channel 3.
    ASSERT_EQ(pads.size(), 19u);
    EXPECT_EQ(pads[0], "None");
    EXPECT_EQ(pads[1], "All Channels");
    EXPECT_EQ(pads[5], "[x] Channel 3");
    EXPECT_EQ(pads[18], "Channel 16");
    // Unchecking the channel removes the "Pads" row altogether; the connection does not fall back
    // to all channels.
    Show({11, 4, 5}); // a checked channel disconnects it
    EXPECT_EQ(Routes(), (std::vector<Route>{{0, 0, 1, 2, 0}, {0, 2, 1, 2, 0}}));
    Show({11, 4, 5});
    Show({11, 4, 1});
    EXPECT_EQ(Routes(), all);
    // A port's "None", then "None" for every port of this slot, whatever the channel.
    Show({11, 3, 0});
    EXPECT_EQ(Routes(), (std::vector<Route>{{0, 1, 1, 2, 0}, {0, 2, 1, 2, 0}}));
    // Position 9 is channel 7 of "Seq". The slot now has one all-channel row and one
    // single-channel row, and the "None" that follows has to remove both.
    Show({11, 5, 9});
    Show({11, 0});
    EXPECT_EQ(Routes(), std::vector<Route>{});
}

TEST_F(PluginMenuPresetsAndMIDI, MIDIOutputMenuKeepsOtherSlots)
{
    HoldPresetsPlugin(m_model, 0, false, false);
    CMIDIRoutingTable table;
    // For an output the slot is the source: type 1, index 5 is slot 5, leading to port 0. The next
    // row is an input of this test's own slot 2, which the output menu must leave alone as well.
    table.AddConnection({1, 5, 0, 0, 0}); // another slot's output
    table.AddConnection({0, 7, 1, 2, 0}); // a port beyond the named ones
    m_routing.SetValue(table);
    // "None" is checked although the table has two rows, because neither of them leads from slot 2
    // to a port.
    EXPECT_EQ(Sub({12, 99}), (std::vector<std::string>{"[x] None", "All Outputs", "-", "Out A", "Out B"}));
    // The output ports are plain items without a channel menu. Position 4 is "Out B", after
    // "None", "All Outputs", the separator and "Out A".
    Show({12, 4});
    EXPECT_EQ(Sub({12, 99}), (std::vector<std::string>{"None", "All Outputs", "-", "Out A", "[x] Out B"}));
    Show({12, 1});
    // The rows are expected in ascending order, not in the order of adding: the row from port 7
    // comes first although slot 5's was added before it. "All Outputs" adds the missing "Out A"
    // without doubling "Out B".
    EXPECT_EQ(Routes(),
              (std::vector<Route>{{0, 7, 1, 2, 0}, {1, 2, 0, 0, 0}, {1, 2, 0, 1, 0}, {1, 5, 0, 0, 0}}));
    Show({12, 3});
    Show({12, 0});
    EXPECT_EQ(Routes(), (std::vector<Route>{{0, 7, 1, 2, 0}, {1, 5, 0, 0, 0}}));
    // A routing property holding something else: no change and no crash.
    m_routing.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
    // The property holds no table here, so the command has nothing to edit and Routes gives an
    // empty list.
    Show({12, 1});
    EXPECT_EQ(Routes(), std::vector<Route>{});
}

TEST_F(PluginMenuPresetsAndMIDI, MIDIMenusNeedNamedPortsAndASlot)
{
    HoldPresetsPlugin(m_model, 0, false, false);
    // The same plug-in property under a second id. Its name has no number at the end from which a
    // slot could be taken.
    m_model.AddProperty("slotless", m_model.plugin);
    struct Case
    {
        const char* inputs;
        const char* outputs;
        const char* index;
        std::vector<std::string> midi;
    };
    // A null index keeps the id that ends in the slot number. The last case names ports on both
    // sides and still expects no MIDI menu, so the missing slot alone hides them.
    const Case cases[] = {
        {"", "Out", nullptr, {"MIDI Output >"}},
        {"In", "", nullptr, {"MIDI Input >"}},
        {"In", "Out", "-1", {}}, // a property id without slot index: no slot
    };
    for (const Case& c : cases) {
        Containers::CNamedAttributes attributes =
            Attributes({{"plugin_property_id", c.index ? "slotless" : "dsp.input_property2"},
                        {"midi_routing_property_id", "routing"},
                        {"midi_input_ports", c.inputs},
                        {"midi_output_ports", c.outputs}});
        if (c.index)
            attributes.SetValue("plugin_param_mapping_index", c.index);
        // The fixture's action is disconnected before it is replaced, and TearDown later cleans up
        // the new one. The new action gets no message or file chooser callbacks; Show({}) picks
        // nothing that would need them.
        m_action->Disconnect();
        m_action = std::make_unique<CLoadAudioPluginAction>(nullptr, nullptr, attributes);
        ASSERT_TRUE(m_action->Connect(m_model));
        std::vector<std::string> midi;
        for (const std::string& line : Show({}))
            if (line.find("MIDI") != std::string::npos)
                midi.push_back(line);
        EXPECT_EQ(midi, c.midi);
    }
}

// A foreign plug-in's value whose editor can follow the display scale.
class CScalingValue final : public Audio::PluginHost::CAudioPluginPropertyValue,
                            public Audio::PluginHost::IPluginEditorScaling
{
public:
    explicit CScalingValue(Audio::Plugin::IAudioPlugin* plugin) { SetHeldPlugin(plugin); }
    // Copying has to carry m_autoScale along, as Clone is built on it and a flag set on one value
    // must survive in its copy.
    CScalingValue(const CScalingValue& other) = default;
    void ReloadPlugin() override {}
    void* GetInterface(const char* id) override
    {
        // Forwards to the const overload, so both give the same answer for an id.
        return const_cast<void*>(static_cast<const CScalingValue*>(this)->GetInterface(id));
    }
    const void* GetInterface(const char* id) const override
    {
        // The cast to the interface comes before the conversion to void*. With two base classes
        // the interface part may have an address of its own, and callers cast the void* straight
        // back to IPluginEditorScaling. Other ids go to the base class.
        if (std::string(id) == IPluginEditorScaling::kInterfaceId)
            return static_cast<const IPluginEditorScaling*>(this);
        return CAudioPluginPropertyValue::GetInterface(id);
    }
    DataModel::Objects::IDynamicPropertyValue* Clone() const override { return new CScalingValue(*this); }
    const char* GetTypeId() const override { return "{scaling}"; }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
    Core::CCharString GetPluginName() const override { return Core::CCharString("Scaled"); }
    void ConnectPreferences(const Runtime::INamedObjectsFactory*) override {}
    void DisconnectPreferences() override {}
    void SetAutoScaleEditor(bool autoScale) override { m_autoScale = autoScale; }
    bool GetAutoScaleEditor() const override { return m_autoScale; }

private:
    bool m_autoScale = false;
};

TEST_F(PluginMenuPresetsAndMIDI, AutoScaleIsNeverOfferedButItsCommandFlipsACopy)
{
    m_model.plugin.SetValue(CScalingValue(new CPresetsPlugin(0, false, false)));
    const std::vector<std::string> lines = Show({});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Auto Scale Plugin Window"), 0);
    EXPECT_FALSE(CLoadAudioPluginAction::IsEditorAutoScaleOffered());
    // Fetches the value from the property on each call, because a toggle puts a changed copy there
    // and a pointer kept from before would not show it.
    const auto flag = [this] {
        return static_cast<const Audio::PluginHost::IPluginEditorScaling*>(
                   m_model.plugin.GetValue().GetInterface(
                       Audio::PluginHost::IPluginEditorScaling::kInterfaceId))
            ->GetAutoScaleEditor();
    };
    // Called directly, since the menu has no item for it. The two calls check both directions,
    // from false to true and back.
    m_action->ToggleAutoScaleEditor();
    EXPECT_TRUE(flag());
    m_action->ToggleAutoScaleEditor();
    EXPECT_FALSE(flag());
}

// --- "PluginHost::LoadPluginPreset" ---

class LoadPluginPresetAction : public testing::Test
{
protected:
    // Only the string has to be added; the model already has the plug-in property under the id
    // that Make uses.
    void SetUp() override { m_model.AddString("preset", m_path); }
    // The actions are local to the tests and gone by now, so updates they left behind run here
    // without them, while m_path still exists.
    void TearDown() override { m_model.invoker.RunPending(); }
    Containers::CNamedAttributes Make(bool sync)
    {
        return Attributes({{"plugin_property_id", "dsp.input_property2"},
                           {"preset_path_string_id", "preset"},
                           {"sync_path", sync ? "true" : "false"}});
    }

    CModel m_model;
    CCaptureString m_path;
};

TEST_F(LoadPluginPresetAction, LoadsThroughThePresetsManagerOnly)
{
    Audio::PluginHost::CLoadPluginPresetAction action(Make(false));
    ASSERT_TRUE(action.Connect(m_model));
    // No plug-in, then a plug-in without presets manager (a foreign one): nothing happens.
    m_path.SetValue("/p/a.preset");
    action.Execute();
    // This plug-in offers programs and a file loader but no presets manager. The action must not
    // turn to either of them instead.
    CPresetsPlugin* foreign = HoldPresetsPlugin(m_model, 2, true, false);
    action.Execute();
    EXPECT_TRUE(foreign->files.calls.empty());
    EXPECT_TRUE(foreign->loads.empty());

    CPresetsPlugin* own = HoldPresetsPlugin(m_model, 0, false, true);
    // An empty path is not passed on, even though this plug-in has a presets manager.
    m_path.SetValue("");
    action.Execute();
    EXPECT_TRUE(own->presets.loads.empty());
    m_path.SetValue("/p/a.preset");
    action.Execute();
    EXPECT_EQ(own->presets.loads, (std::vector<std::string>{"/p/a.preset|null"}));
    // Without "sync_path" nothing is held and the string is not followed.
    EXPECT_EQ(action.GetHeldPlugin(), nullptr);
    // Raises the changed event with a new path. Running the pending calls afterwards makes sure
    // that no posted update was merely still waiting when the string is compared.
    own->presets.LoadPresetFile("/p/b.preset", "Preset");
    m_model.invoker.RunPending();
    EXPECT_STREQ(m_path.GetValue(), "/p/a.preset");
}

// A skin names presets in its own folders and the plug-in's presets folders, nowhere else.
TEST_F(LoadPluginPresetAction, ASkinLoadsOnlyFromItsFoldersAndThePresetsFolders)
{
    // Declared before the action, so the gate is destroyed after it.
    System::CFileGate gate;
    gate.SetSkinFolder("/skin");
    m_model.gate = &gate;
    Audio::PluginHost::CLoadPluginPresetAction action(Make(false));
    ASSERT_TRUE(action.Connect(m_model));
    CPresetsPlugin* own = HoldPresetsPlugin(m_model, 0, false, true);
    // The refusals are written to the error stream. The capture starts right before the loop and
    // is ended by GetCapturedStderr, so it holds just what these four calls print.
    testing::internal::CaptureStderr();
    // The second path begins with the skin's folder but leaves it through "..", so comparing
    // beginnings would not be enough. The third is allowed by the plug-in's IsInPresetFolders, the
    // fourth by the skin folder of the gate.
    for (const char* path : {"/home/secret.preset", "/skin/../home/secret.preset", "/presets/a.preset",
                             "/skin/b.preset"}) {
        m_path.SetValue(path);
        action.Execute();
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(own->presets.loads, (std::vector<std::string>{"/presets/a.preset|null", "/skin/b.preset|null"}));
    EXPECT_NE(told.find("'/home/secret.preset' lies outside the folders the skin may read"), std::string::npos)
        << told;
    // The model outlives the local gate and is used again in TearDown, so the pointer must not be
    // left set.
    m_model.gate = nullptr;
}

TEST_F(LoadPluginPresetAction, SyncPathFollowsThePresetsOnTheModelThread)
{
    CPresetsPlugin* plugin = HoldPresetsPlugin(m_model, 0, false, true);
    // Set before the action connects and without an event, so the string can get this path only
    // from Connect itself.
    plugin->presets.SetCurrentPresetFilePath("/p/start.preset");
    auto action = std::make_unique<Audio::PluginHost::CLoadPluginPresetAction>(Make(true));
    ASSERT_TRUE(action->Connect(m_model));
    EXPECT_STREQ(m_path.GetValue(), "/p/start.preset");
    ASSERT_NE(action->GetHeldPlugin(), nullptr);
    EXPECT_EQ(action->GetHeldPlugin()->Get(), plugin);

    // A load on another thread: the string changes only when the model's thread runs.
    std::thread([&] { plugin->presets.LoadPresetFile("/p/other.preset", nullptr); }).join();
    EXPECT_STREQ(m_path.GetValue(), "/p/start.preset");
    m_model.invoker.RunPending();
    EXPECT_STREQ(m_path.GetValue(), "/p/other.preset");

    // Another plug-in: the first one's presets no longer reach the string.
    CPresetsPlugin* second = HoldPresetsPlugin(m_model, 0, false, true);
    // The held plug-in changes together with the property, without the pending calls having to run
    // first.
    EXPECT_EQ(action->GetHeldPlugin()->Get(), second);
    second->presets.LoadPresetFile("/p/second.preset", nullptr);
    m_model.invoker.RunPending();
    EXPECT_STREQ(m_path.GetValue(), "/p/second.preset");

    // The slot emptied: the plug-in is let go, not kept alive by the action.
    m_model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
    EXPECT_EQ(action->GetHeldPlugin(), nullptr);

    // An update posted before the action went does nothing.
    plugin = HoldPresetsPlugin(m_model, 0, false, true);
    plugin->presets.LoadPresetFile("/p/late.preset", nullptr);
    // The order matters: the load has raised its event, the action goes, and only then do the
    // pending calls run. The string keeps the second plug-in's path, so the late update neither
    // writes to it nor touches the destroyed action.
    action.reset();
    m_model.invoker.RunPending();
    EXPECT_STREQ(m_path.GetValue(), "/p/second.preset");
}

TEST_F(LoadPluginPresetAction, ConnectReportsMissingObjectsAndTheFactoryMakesIt)
{
    // Declared before the action that receives its address, so the log is destroyed last.
    CLog log;
    Audio::PluginHost::CLoadPluginPresetActionFactory factory;
    std::unique_ptr<AppEngine::ICustomAction> action(factory.CreateAction(
        Attributes({{"plugin_property_id", "dsp.input_property9"}, {"preset_path_string_id", "name2"}})));
    ASSERT_NE(action, nullptr);
    action->ExchangeContext(&log);
    // Both ids are unknown and both are logged, the plug-in property first: Connect does not stop
    // at the first missing object.
    EXPECT_FALSE(action->Connect(m_model));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"dsp.input_property9: Unknown identifier (object does not exist).",
                                        "name2: Unknown identifier (object does not exist)."}));
    // Disconnect has to cope with a Connect that failed and found none of its objects.
    action->Disconnect();
}

} // namespace
