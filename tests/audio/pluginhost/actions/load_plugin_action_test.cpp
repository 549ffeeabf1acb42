#include "audio/pluginhost/actions/load_plugin_action.h"

#include "audio/pluginhost/gui/audio_io_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appengine/actions/object_actions_support.h"
#include "audio/pluginhost/builtin_plugin_property_value.h"
#include "audio/pluginhost/gui/plugin_dialogs.h"
#include "core/collections.h"
#include "core/message_log.h"
#include "core/named_attributes.h"
#include "core/object_registry.h"
#include "core/scope_tree.h"
#include "core/thread_invoker.h"
#include "core/work_clock.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/custom_property_files.h"
#include "datamodel/string_capture.h"
#include "gui/controls/bound_controls.h"
#include "gui/file_dialogs.h"
#include "gui/menus.h"
#include "gui/widget_adapter.h"
#include "system/clipboard.h"
#include "system/shell.h"
#include "tests/audio/pluginhost/actions/action_test_support.h"
#include "tests/audio/pluginhost/scratch_picked_modules.h"
#include "tests/system/temp_folder.h"
#include "win32/menu.h"
#include "win32/window.h"

// fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

using namespace Orlo;
using namespace Orlo::Test;
using Audio::PluginHost::CLoadAudioPluginAction;
using Audio::PluginHost::CParamsMappingTable;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureString;
using DataModel::Objects::CParamInfo;

Containers::CNamedAttributes FullAttributes()
{
    return Attributes({{"plugin_property_id", "dsp.input_property2"},
                       {"plugin_loaded_param_id", "loaded"},
                       {"plugin_error_param_id", "error"},
                       {"plugin_bypass_param_id", "bypass"},
                       {"plugin_name_string_id", "name"},
                       {"plugin_custom_name_string_id", "custom"},
                       {"track_plugin_undo_param_id", "undo"},
                       {"param_mapping_property_id", "map"},
                       {"mapping_parameters_ids", "slot0;slot1;slot2"},
                       {"mapping_parameters_names_strings_ids", "slotname0;slotname1;slotname2"},
                       {"mapping_enabled_param_ids", "inuse0;inuse1;inuse2"}});
}

// A hosted plug-in's load error opened by a skin's work inside another's loop (a skin's timer
// loading into its slot again while the box is up) nests only as deep as a skin's boxes may; each
// box is the plug-in's own work. Outside a skin's work (the host's restore) each error is shown.
TEST(LoadPluginActionDialogs, LoadErrorsInsideEachOthersLoopStopAtTheSkinsBoxes)
{
    static int depth = 0;
    static int deepest = 0;
    static bool ownWork = true;
    Audio::PluginHost::PluginDialogFunctions functions;
    functions.showError = [](Win32::HWND, const char*, const char*) {
        deepest = std::max(deepest, ++depth);
        ownWork = ownWork && !Core::CPluginWork::InSkinTurn();
        Audio::PluginHost::ShowLoadError(nullptr, "again", "VST 3");
        --depth;
    };
    const Audio::PluginHost::PluginDialogFunctions previous =
        Audio::PluginHost::SetPluginDialogFunctions(functions);
    const System::CUserGestureScope click; // the boxes before are the user's past
    Core::CWorkClock clock;
    Core::CScope skin;
    {
        const Core::CRunningScope running(&skin); // the skin's action that loads
        const Core::CWorkTurn turn(&clock);
        Audio::PluginHost::ShowLoadError(nullptr, "first", "VST 3");
        EXPECT_TRUE(Core::CPluginWork::InSkinTurn());
    }
    EXPECT_EQ(deepest, AppEngine::GUIActions::CSkinModalScope::kMaxOpen);
    EXPECT_TRUE(ownWork);

    static int shown = 0;
    functions.showError = [](Win32::HWND, const char*, const char*) { ++shown; };
    Audio::PluginHost::SetPluginDialogFunctions(functions);
    for (int i = 0; i < 2 * AppEngine::GUIActions::CSkinModalScope::kMaxOpen; ++i)
        Audio::PluginHost::ShowLoadError(nullptr, "restored", "VST 3");
    EXPECT_EQ(shown, 2 * AppEngine::GUIActions::CSkinModalScope::kMaxOpen);
    Audio::PluginHost::SetPluginDialogFunctions(previous);
}

TEST(LoadPluginActionConfig, AttributesAndTheirDefaults)
{
    struct Case
    {
        const char* id;
        const char* index; // null: absent
        int expected;
    };
    for (const Case& c : {Case{"dsp.input_property2", nullptr, 2}, Case{"dsp.input_property2", "5", 5},
                          Case{"dsp.input_property", nullptr, -1}, Case{"my_property", nullptr, -1},
                          Case{"dsp.input_property99999999999", nullptr, -1},
                          Case{"dsp.input_property7", "99999999999", 7}}) {
        SCOPED_TRACE(c.id);
        Containers::CNamedAttributes attributes = Attributes({{"plugin_property_id", c.id}});
        if (c.index)
            attributes.SetValue("plugin_param_mapping_index", c.index);
        CLoadAudioPluginAction action(nullptr, nullptr, attributes);
        CModel model;
        action.Connect(model);
        EXPECT_EQ(action.GetPluginMappingIndex(), c.expected);
        action.Disconnect();
    }
    const auto config = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
        return Audio::PluginHost::SLoadPluginActionConfig(Attributes(pairs));
    };
    EXPECT_EQ(config({{"sample_rate_param_id", ""}}).sampleRateId, "dsp.sample_rate");
    EXPECT_EQ(config({}).maxBlockSizeId, "dsp.max_block_size");
    EXPECT_EQ(config({}).noPluginString, "No Plug-in");
    EXPECT_EQ(config({{"no_plugin_string", ""}}).noPluginString, "");
    EXPECT_TRUE(config({{"enable_copy_paste", "no"}}).copyPasteEnabled);
    EXPECT_FALSE(config({{"enable_copy_paste", "false"}}).copyPasteEnabled);
    EXPECT_FALSE(config({{"enable_copy_paste", "0"}}).copyPasteEnabled);
    EXPECT_EQ(config({{"mapping_parameters_ids", "a;;b"}}).mappingParameterIds,
              (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Audio::PluginHost::AttributeInt("true", -1), 1);
    EXPECT_EQ(Audio::PluginHost::AttributeInt("false", -1), 0);
    EXPECT_EQ(Audio::PluginHost::AttributeInt("x", -1), -1);
}

TEST(LoadPluginAction, LookupsReportWhatIsMissingAndConnectNeedsAlive)
{
    CModel model;
    CLog log;
    Containers::CNamedAttributes attributes = FullAttributes();
    attributes.SetValue("mapping_parameters_ids", "slot0;;nothing");
    attributes.SetValue("plugin_show_editor_param_id", "name"); // a string, not a parameter
    CLoadAudioPluginAction action(nullptr, nullptr, attributes);
    action.ExchangeContext(&log);
    EXPECT_TRUE(action.Connect(model));
    EXPECT_EQ(action.GetMappingParameters().size(), 3u);
    EXPECT_EQ(action.GetMappingParameters()[1], nullptr);
    // "global" (the optional global model) is not reported: a missing one would fail the skin.
    const std::vector<std::string> expected = {
        "dsp.max_block_size: Unknown identifier (object does not exist).",
        "dsp.connected_inputs_count: Unknown identifier (object does not exist).",
        "dsp.connected_outputs_count: Unknown identifier (object does not exist).",
        "dsp.input_busses_count: Unknown identifier (object does not exist).",
        "dsp.output_busses_count: Unknown identifier (object does not exist).",
        "orloUI.widget: Unknown identifier (object does not exist).",
        "name: Unknown object identifier (wrong object type).",
        ": Unknown identifier (object does not exist).",
        "nothing: Unknown identifier (object does not exist).",
    };
    EXPECT_EQ(log.lines, expected);

    // Without "alive": false, but the mapping is applied at once.
    model.objects.erase("alive");
    model.SetMapping({{{2, 0}}});
    model.Load(2);
    EXPECT_FALSE(action.Connect(model));
    EXPECT_EQ(action.GetMappedParameterCount(), 1u);
    // Connect twice: one set of listeners.
    EXPECT_FALSE(action.Connect(model));
    EXPECT_EQ(action.GetMappedParameterCount(), 1u);
    action.Disconnect();
    model.invoker.RunPending();
}

TEST(LoadPluginAction, FollowsThePluginPropertyAndItsBypass)
{
    CModel model;
    CLoadAudioPluginAction action(nullptr, nullptr, FullAttributes());
    ASSERT_TRUE(action.Connect(model));
    EXPECT_EQ(model.loaded.GetValue(), 0.0);
    EXPECT_EQ(model.error.GetValue(), 0.0);
    EXPECT_STREQ(model.name.GetValue(), "No Plug-in");

    CParamsPlugin* plugin = model.Load(2, "Verb");
    ASSERT_NE(action.GetPlugin(), nullptr);
    EXPECT_EQ(action.GetPlugin(), plugin);
    EXPECT_EQ(model.loaded.GetValue(), 1.0);
    EXPECT_STREQ(model.name.GetValue(), "Verb");
    EXPECT_EQ(action.GetPluginHolder()->GetRefCount(), 2); // the property's value and the action

    // The same holder again changes nothing.
    Core::IRefCountItem<Audio::Plugin::IAudioPlugin*>* holder = action.GetPluginHolder();
    model.plugin.SetValue(model.plugin.GetValue());
    EXPECT_EQ(action.GetPluginHolder(), holder);

    // Bypass both ways: the processor's event (here on the model's thread) and the parameter.
    plugin->processor.SetBypass(true);
    EXPECT_EQ(model.bypass.GetValue(), 1.0);
    model.bypass.SetValue(0.0);
    EXPECT_FALSE(plugin->processor.IsBypassed());
    // From another thread the copy waits for the model's thread.
    std::thread([&] { plugin->processor.SetBypass(true); }).join();
    EXPECT_EQ(model.bypass.GetValue(), 0.0);
    model.invoker.RunPending();
    EXPECT_EQ(model.bypass.GetValue(), 1.0);

    // The custom name wins.
    model.custom.SetValue("Hall");
    EXPECT_STREQ(model.name.GetValue(), "Hall");

    // A value naming a plug-in it could not load: error, not loaded.
    Audio::PluginHost::CBuiltInPluginPropertyValue missing;
    model.plugin.SetValue(missing);
    EXPECT_EQ(action.GetPlugin(), nullptr);
    EXPECT_EQ(model.loaded.GetValue(), 0.0);
    EXPECT_EQ(model.error.GetValue(), 1.0);
    EXPECT_STREQ(model.name.GetValue(), "Plug-In Missing!");
    // Another kind of value: neither.
    model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
    EXPECT_EQ(model.error.GetValue(), 0.0);
    action.Disconnect();
}

// A skin's trigger on what the action writes for a new plug-in (error, bypass, loaded) resets
// the slot or loads another plug-in inside the write, where the action's own listener is not
// called again: that change wins once the write has unwound, and the slot does not go on showing
// (and holding) the plug-in the trigger took out.
TEST(LoadPluginAction, ATriggerOnItsOwnWritesThatChangesTheSlotWins)
{
    struct Case
    {
        const char* what;
        CCaptureParam CModel::*param;
        bool loadAnother;
    };
    for (const Case& c :
         {Case{"error resets", &CModel::error, false}, Case{"bypass resets", &CModel::bypass, false},
          Case{"loaded loads another", &CModel::loaded, true}}) {
        SCOPED_TRACE(c.what);
        CModel model;
        CLoadAudioPluginAction action(nullptr, nullptr, FullAttributes());
        ASSERT_TRUE(action.Connect(model));
        // So that the new plug-in's writes change each parameter.
        model.plugin.SetValue(Audio::PluginHost::CBuiltInPluginPropertyValue());
        model.bypass.SetValue(1.0);
        ASSERT_EQ(model.error.GetValue(), 1.0);
        CParamsPlugin* other = nullptr;
        bool armed = true;
        Core::TFunctorCommand trigger([&] {
            if (!std::exchange(armed, false))
                return;
            if (c.loadAnother)
                other = model.Load(3, "Other");
            else
                model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
        });
        (model.*c.param).GetValueChangedEvent()->Connect(&trigger);
        model.Load(2, "Verb");
        (model.*c.param).GetValueChangedEvent()->Disconnect(&trigger);
        model.invoker.RunPending();
        EXPECT_FALSE(armed);
        EXPECT_EQ(action.GetPlugin(), other);
        EXPECT_EQ(model.loaded.GetValue(), other ? 1.0 : 0.0);
        EXPECT_STREQ(model.name.GetValue(), other ? "Other" : "No Plug-in");
        if (other) {
            // The other plug-in's bypass is followed, once.
            other->processor.SetBypass(true);
            EXPECT_EQ(model.bypass.GetValue(), 1.0);
            EXPECT_EQ(action.GetPluginHolder()->GetRefCount(), 2);
        }
        action.Disconnect();
        model.invoker.RunPending();
    }
}

TEST(LoadPluginAction, MappedSlotsFollowHostedGestures)
{
    CModel model;
    model.SetMapping({{{2, 1}}, {{2, 0}, {2, 1}}, {{3, 0}}, {{2, 0}}, {{2, 0}}});
    model.inUse[2].SetValue(1.0);
    model.names[1].SetValue("Mine");
    CLoadAudioPluginAction action(nullptr, nullptr, FullAttributes());
    ASSERT_TRUE(action.Connect(model));
    CParamsPlugin* plugin = model.Load(2);
    // Three slots over five entries: slots 0 and 1 (two pairs), slot 2 belongs to slot index 3.
    ASSERT_EQ(action.GetMappedParameterCount(), 3u);
    EXPECT_STREQ(model.names[0].GetValue(), "Param 1");
    EXPECT_STREQ(model.names[1].GetValue(), "Mine");
    EXPECT_EQ(model.inUse[0].GetValue(), 1.0);
    EXPECT_EQ(model.inUse[1].GetValue(), 1.0);
    EXPECT_EQ(model.inUse[2].GetValue(), 1.0); // another plug-in's pair keeps it

    // A gesture on hosted parameter 1, from another thread: slot 0 follows on the model's thread.
    CCaptureParam& source = plugin->processor.params[1];
    std::thread([&] {
        source.BeginCapture();
        source.SetValue(2.5);
        source.EndCapture();
    }).join();
    EXPECT_EQ(model.slots[0].GetValue(), 0.0);
    model.invoker.RunPending();
    EXPECT_DOUBLE_EQ(model.slots[0].GetValue(), 0.25);
    EXPECT_FALSE(model.slots[0].IsCaptured());
    // Outside a gesture nothing follows.
    source.SetValue(5.0);
    model.invoker.RunPending();
    EXPECT_DOUBLE_EQ(model.slots[0].GetValue(), 0.25);

    // "alive" at 0 disables the listeners; a new mapping waits for "alive".
    model.alive.SetValue(0.0);
    source.BeginCapture();
    EXPECT_EQ(model.invoker.Pending(), 0u);
    source.EndCapture();
    model.SetMapping({{{2, 0}}});
    EXPECT_EQ(action.GetMappedParameterCount(), 0u);
    EXPECT_EQ(model.inUse[1].GetValue(), 0.0);
    model.alive.SetValue(1.0);
    EXPECT_EQ(action.GetMappedParameterCount(), 1u);

    // Mapped while the source is captured: the slot's capture begins at once and ends with the
    // mapping.
    CCaptureParam& first = plugin->processor.params[0];
    first.BeginCapture();
    model.SetMapping({{{2, 0}}, {}});
    EXPECT_TRUE(model.slots[0].IsCaptured());
    action.Disconnect();
    EXPECT_FALSE(model.slots[0].IsCaptured());
    first.EndCapture();
    model.invoker.RunPending();
}

TEST(LoadPluginAction, MapPositionCoversTheSlotRange)
{
    using Audio::PluginHost::CMappedParameter;
    struct Case
    {
        double position, start, end, expected;
    };
    for (const Case& c : {Case{0.4, 0.2, 0.6, 0.5}, Case{0.1, 0.2, 0.6, 0.0}, Case{0.9, 0.2, 0.6, 1.0},
                          Case{0.3, 0.7, 0.7, 0.7}, Case{0.3, 1.5, 1.5, 1.0}, Case{0.5, 0.6, 0.2, 0.25}})
        EXPECT_DOUBLE_EQ(CMappedParameter::MapPosition(c.position, c.start, c.end), c.expected)
            << c.position << " " << c.start << " " << c.end;
}

TEST(LoadPluginAction, TrackedEditsRunTheChangeCommandTwice)
{
    CModel model;
    CCountingCommand::CLock lock;
    CCountingCommand change;
    change.lock = &lock;
    CLoadAudioPluginAction action(&lock, &change, FullAttributes());
    ASSERT_TRUE(action.Connect(model));
    CParamsPlugin* plugin = model.Load(2);
    CCaptureParam& a = plugin->processor.params[0];
    CCaptureParam& b = plugin->processor.params[1];

    // A drag: at the first value, then once more under the lock after the end.
    a.BeginCapture();
    for (double v : {1.0, 2.0, 3.0})
        a.SetValue(v);
    EXPECT_EQ(change.runs, 1);
    a.EndCapture();
    EXPECT_EQ(change.runs, 2);
    EXPECT_EQ(change.lockedRuns, 1);

    // Overlapping gestures finish after the second end; an end without a begin stays at 0.
    a.BeginCapture();
    b.BeginCapture();
    a.SetValue(4.0);
    a.EndCapture();
    EXPECT_EQ(change.runs, 3);
    b.EndCapture();
    EXPECT_EQ(change.runs, 4);
    b.EndCapture();
    EXPECT_EQ(change.runs, 4);

    // Tracking off (toggled, then written to the parameter): every later edit is still told.
    action.ToggleTrackUndo();
    EXPECT_EQ(model.trackUndo.GetValue(), 0.0);
    for (double v : {5.0, 6.0}) {
        a.BeginCapture();
        a.SetValue(v);
        a.EndCapture();
    }
    EXPECT_EQ(change.runs, 6);
    EXPECT_EQ(change.lockedRuns, 2);
    model.trackUndo.SetValue(1.0);
    EXPECT_TRUE(action.IsTrackingUndo());

    // Edits from another thread run the command on the model's thread only.
    const int before = change.runs;
    std::thread([&] {
        a.BeginCapture();
        a.SetValue(7.0);
        a.EndCapture();
    }).join();
    EXPECT_EQ(change.runs, before);
    model.invoker.RunPending();
    EXPECT_EQ(change.runs, before + 2);
    action.Disconnect();
}

TEST(LoadPluginAction, PostedCallsOutlivingTheActionDoNothing)
{
    CModel model;
    CCountingCommand change;
    auto action = std::make_unique<CLoadAudioPluginAction>(nullptr, &change, FullAttributes());
    ASSERT_TRUE(action->Connect(model));
    CParamsPlugin* plugin = model.Load(1);
    std::thread([&] { plugin->processor.params[0].SetValue(3.0); }).join();
    action->Disconnect();
    action.reset();
    model.invoker.RunPending();
    EXPECT_EQ(change.runs, 0);
}

TEST(LoadPluginActionLearning, TouchesAssignFreeSlotsOnce)
{
    CModel model;
    CCountingCommand::CLock lock;
    Containers::CNamedAttributes attributes = FullAttributes();
    attributes.SetValue("message_string_id", "custom");
    CLoadAudioPluginAction action(&lock, nullptr, attributes);
    ASSERT_TRUE(action.Connect(model));
    CParamsPlugin* plugin = model.Load(8);
    plugin->processor.params[7].SetValue(5.0);
    action.SetParamsLearning(true);
    ASSERT_EQ(action.GetLearnerCount(), 8u);

    const auto touch = [&](int index) {
        std::thread([&] {
            plugin->processor.params[index].BeginCapture();
            plugin->processor.params[index].EndCapture();
        }).join();
        model.invoker.RunPending();
    };
    touch(7);
    touch(2);
    touch(7); // its learner went quiet after the first assignment
    EXPECT_EQ(Entries(model), (Entries_t{{{2, 7}}, {{2, 2}}}));
    EXPECT_DOUBLE_EQ(model.slots[0].GetValue(), 0.5); // jumps to the hosted position
    EXPECT_STREQ(model.custom.GetValue(), "Param 2 mapped to p");
    EXPECT_FALSE(lock.held);

    // Every slot taken: the touch reports and the learner stays active.
    touch(3);
    touch(4);
    EXPECT_EQ(Entries(model), (Entries_t{{{2, 7}}, {{2, 2}}, {{2, 3}}}));
    EXPECT_STREQ(model.custom.GetValue(), "Mapping failed: no control available.");
    EXPECT_TRUE(action.IsLearnerActive(4));

    // A touch posted before learn mode ends assigns nothing afterwards.
    std::thread([&] { plugin->processor.params[5].BeginCapture(); }).join();
    action.SetParamsLearning(false);
    ASSERT_TRUE(action.ToggleParamMapping(-1));
    model.invoker.RunPending();
    plugin->processor.params[5].EndCapture();
    EXPECT_EQ(Entries(model), (Entries_t{{}, {}, {}}));
    action.Disconnect();
    model.invoker.RunPending();
}

// The learners are the slot scope's: a touch while it is stopped assigns nothing, one after its
// resume does.
TEST(LoadPluginActionLearning, AStoppedScopesLearnersAssignNothing)
{
    CModel model;
    Core::CScope scope;
    std::unique_ptr<CLoadAudioPluginAction> action;
    {
        const Core::CBuildingScope building(&scope);
        action = std::make_unique<CLoadAudioPluginAction>(nullptr, nullptr, FullAttributes());
    }
    ASSERT_TRUE(action->Connect(model));
    CParamsPlugin* plugin = model.Load(4);
    action->SetParamsLearning(true);
    const auto touch = [&](int index) {
        std::thread([&] {
            plugin->processor.params[index].BeginCapture();
            plugin->processor.params[index].EndCapture();
        }).join();
        model.invoker.RunPending();
    };
    scope.Suspend();
    touch(1);
    EXPECT_EQ(Entries(model), Entries_t{});
    // A touch posted before the stop, run after it, assigns nothing either.
    std::thread([&] { plugin->processor.params[2].BeginCapture(); }).join();
    scope.Resume();
    scope.Suspend();
    model.invoker.RunPending();
    plugin->processor.params[2].EndCapture();
    EXPECT_EQ(Entries(model), Entries_t{});
    scope.Resume();
    touch(3);
    EXPECT_EQ(Entries(model), (Entries_t{{{2, 3}}}));
    action->Disconnect();
    model.invoker.RunPending();
}

TEST(LoadPluginActionLearning, ResetAllAssignmentsLetsALearntParameterBeLearntAgain)
{
    CModel model;
    CLoadAudioPluginAction action(nullptr, nullptr, FullAttributes());
    ASSERT_TRUE(action.Connect(model));
    CParamsPlugin* plugin = model.Load(8);
    action.SetParamsLearning(true);
    const auto touch = [&](int index) {
        plugin->processor.params[index].BeginCapture();
        plugin->processor.params[index].EndCapture();
        model.invoker.RunPending();
    };
    touch(7);
    EXPECT_EQ(Entries(model), (Entries_t{{{2, 7}}}));
    EXPECT_FALSE(action.IsLearnerActive(7));
    ASSERT_TRUE(action.ToggleParamMapping(-1)); // "Reset All Assignments"
    model.invoker.RunPending();
    EXPECT_TRUE(action.IsLearnerActive(7));
    touch(7);
    EXPECT_EQ(Entries(model), (Entries_t{{{2, 7}}}));
    action.Disconnect();
    model.invoker.RunPending();
}

TEST(LoadPluginActionLearning, ToggleUnassignsAndResetsNames)
{
    CModel model;
    CLoadAudioPluginAction action(nullptr, nullptr, FullAttributes());
    ASSERT_TRUE(action.Connect(model));
    model.Load(8);
    model.SetMapping({{{2, 1}}, {{2, 4}, {1, 4}}, {{2, 5}}});
    EXPECT_STREQ(model.names[2].GetValue(), "Param 5");
    // 5 is assigned: the pair goes, the emptied entry's name returns to its default.
    EXPECT_TRUE(action.ToggleParamMapping(5));
    EXPECT_EQ(Entries(model), (Entries_t{{{2, 1}}, {{2, 4}, {1, 4}}, {}}));
    EXPECT_STREQ(model.names[2].GetValue(), "Macro");
    // -1: every pair of this plug-in slot; other slots' pairs stay.
    EXPECT_TRUE(action.ToggleParamMapping(-1));
    EXPECT_EQ(Entries(model), (Entries_t{{}, {{1, 4}}, {}}));
    EXPECT_STREQ(model.names[0].GetValue(), "Macro");

    // Three empty entries beyond two slots: the first free entry is used; an entry no slot
    // drives takes a parameter without moving any slot.
    CParamsMappingTable table;
    table.Resize(3);
    EXPECT_TRUE(action.ToggleParamMappingInTable(table, 6));
    EXPECT_EQ(table.GetEntry(0).GetCount(), 1);
    CParamsMappingTable full;
    full.Resize(4);
    for (int i = 0; i < 3; ++i)
        full.GetEntry(i).Add(2, i);
    EXPECT_TRUE(action.ToggleParamMappingInTable(full, 6));
    EXPECT_EQ(full.GetEntry(3).GetAt(0).paramIndex, 6);
    full.GetEntry(3).RemoveAll(2);
    full.Resize(3);
    EXPECT_FALSE(action.ToggleParamMappingInTable(full, 7)); // three slots, all taken
    action.Disconnect();
    model.invoker.RunPending();
}

// The menu over a real window of the off-screen backend, answered by script.
// A listener of a name string or of a slot the edit moves disconnects the action (its skin
// unloads): the capture on the mapping property ends with the disconnect, and nothing is stored
// through the property the action no longer holds.
TEST(LoadPluginActionLearning, DisconnectedByAListenerDuringAnEditEndsItsCapture)
{
    CModel model;
    CLoadAudioPluginAction action(nullptr, nullptr, FullAttributes());
    model.Load(8)->processor.params[6].SetValue(5.0); // so that the slot moves
    struct Case
    {
        Core::IEventProvider* event;
        int paramIndex;
    };
    for (const Case& c :
         {Case{model.names[2].GetValueChangedEvent(), 5}, Case{model.slots[1].GetValueChangedEvent(), 6}}) {
        ASSERT_TRUE(action.Connect(model));
        model.SetMapping({{{2, 1}}, {}, {{2, 5}}});
        const Entries_t before = Entries(model);
        Core::TFunctorCommand disconnect([&] { action.Disconnect(); });
        c.event->Connect(&disconnect);
        EXPECT_TRUE(action.ToggleParamMapping(c.paramIndex));
        c.event->Disconnect(&disconnect);
        EXPECT_FALSE(model.mapping.IsCaptured()) << c.paramIndex;
        EXPECT_EQ(Entries(model), before) << c.paramIndex;
        model.invoker.RunPending();
    }
}

// A listener of the name string the mapping fills in disconnects the action: no mapped parameter
// is made after it (the slots it read are forgotten), and the hosted parameters move nothing.
TEST(LoadPluginActionLearning, DisconnectedWhileTheMappingIsAppliedMapsNothingMore)
{
    CModel model;
    CLoadAudioPluginAction action(nullptr, nullptr, FullAttributes());
    ASSERT_TRUE(action.Connect(model));
    CParamsPlugin* plugin = model.Load(8);
    Core::TFunctorCommand disconnect([&] { action.Disconnect(); });
    model.names[0].GetValueChangedEvent()->Connect(&disconnect);
    model.SetMapping({{{2, 1}}, {{2, 2}}});
    model.names[0].GetValueChangedEvent()->Disconnect(&disconnect);
    EXPECT_EQ(action.GetMappedParameterCount(), 0u);
    const double slot = model.slots[1].GetValue();
    plugin->processor.params[2].BeginCapture();
    plugin->processor.params[2].SetValue(7.0);
    plugin->processor.params[2].EndCapture();
    model.invoker.RunPending();
    EXPECT_EQ(model.slots[1].GetValue(), slot);
}

// A listener of what the mapping writes (a slot's name, an in-use flag set or cleared) stores a
// new table, deleting the one being applied: the new table alone is mapped, once the pass has
// unwound.
TEST(LoadPluginActionLearning, ATableStoredWhileTheMappingIsAppliedReplacesIt)
{
    using Mapping = std::vector<std::vector<std::pair<int, int>>>;
    const Mapping three = {{{2, 1}}, {{2, 2}}, {{2, 3}}};
    struct Case
    {
        const char* what;
        Core::IEventProvider* (*heard)(CModel&);
        Mapping before; // applied before the listener is connected
        Mapping stored;
        double inUse0; // the in-use flag the listener waits for; -1: any change
    };
    const Case cases[] = {
        {"name", [](CModel& m) { return m.names[0].GetValueChangedEvent(); }, {}, three, -1.0},
        {"in use set", [](CModel& m) { return m.inUse[0].GetValueChangedEvent(); }, {}, three, 1.0},
        {"in use cleared",
         [](CModel& m) { return m.inUse[0].GetValueChangedEvent(); },
         three,
         {{}, {{2, 2}}, {{2, 3}}},
         0.0},
    };
    for (const Case& c : cases) {
        CModel model;
        CLoadAudioPluginAction action(nullptr, nullptr, FullAttributes());
        ASSERT_TRUE(action.Connect(model));
        CParamsPlugin* plugin = model.Load(8);
        model.SetMapping(c.before);
        bool replaced = false;
        Core::TFunctorCommand replace([&] {
            if (replaced || (c.inUse0 >= 0 && model.inUse[0].GetValue() != c.inUse0))
                return;
            replaced = true;
            model.SetMapping({{}, {{2, 5}}});
        });
        Core::IEventProvider* event = c.heard(model);
        event->Connect(&replace);
        model.SetMapping(c.stored);
        event->Disconnect(&replace);
        model.invoker.RunPending();
        EXPECT_TRUE(replaced) << c.what;
        EXPECT_EQ(action.GetMappedParameterCount(), 1u) << c.what;
        EXPECT_EQ(model.inUse[0].GetValue(), 0.0) << c.what;
        EXPECT_EQ(model.inUse[1].GetValue(), 1.0) << c.what;
        EXPECT_EQ(model.inUse[2].GetValue(), 0.0) << c.what;
        // Slot 1 follows hosted parameter 5, and only it.
        for (int param : {5, 2})
            Audio::PluginHost::SetCapturedValue(&plugin->processor.params[size_t(param)],
                                                param == 5 ? 4.0 : 8.0);
        model.invoker.RunPending();
        EXPECT_DOUBLE_EQ(model.slots[1].GetValue(), 0.4) << c.what;
        action.Disconnect();
        model.invoker.RunPending();
    }
}

// A listener of a slot's capture, which ends as the slot's mapping goes, loads another plug-in:
// the mapping is made once, over the new plug-in.
TEST(LoadPluginActionLearning, APluginLoadedAsAMappingGoesIsMappedOnce)
{
    CModel model;
    CLoadAudioPluginAction action(nullptr, nullptr, FullAttributes());
    ASSERT_TRUE(action.Connect(model));
    model.Load(8)->processor.params[1].BeginCapture();
    model.SetMapping({{{2, 1}}, {{2, 2}}, {{2, 3}}});
    ASSERT_TRUE(model.slots[0].IsCaptured());
    CParamsPlugin* second = nullptr;
    Core::TFunctorCommand load([&] {
        if (!second)
            second = model.Load(8, "Other");
    });
    model.slots[0].GetEndCaptureEvent()->Connect(&load);
    model.SetMapping({{{2, 1}}, {{2, 2}}});
    model.slots[0].GetEndCaptureEvent()->Disconnect(&load);
    model.invoker.RunPending();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(action.GetMappedParameterCount(), 2u);
    EXPECT_EQ(model.inUse[2].GetValue(), 0.0);
    Audio::PluginHost::SetCapturedValue(&second->processor.params[1], 6.0);
    model.invoker.RunPending();
    EXPECT_DOUBLE_EQ(model.slots[0].GetValue(), 0.6);
    action.Disconnect();
    model.invoker.RunPending();
}

// The same for the plug-in property: a listener of its value disconnects the action as the menu
// stores a new value.
TEST(LoadPluginActionLearning, DisconnectedByThePluginPropertysListenerEndsItsCapture)
{
    using Command = void (CLoadAudioPluginAction::*)();
    for (const Command command :
         {&CLoadAudioPluginAction::ToggleSuspendOnSilence, &CLoadAudioPluginAction::RemovePlugin}) {
        CModel model;
        CLoadAudioPluginAction action(nullptr, nullptr, FullAttributes());
        ASSERT_TRUE(action.Connect(model));
        model.Load(2);
        Core::TFunctorCommand disconnect([&] { action.Disconnect(); });
        model.plugin.GetValueChangedEvent()->Connect(&disconnect);
        (action.*command)();
        model.plugin.GetValueChangedEvent()->Disconnect(&disconnect);
        EXPECT_FALSE(model.plugin.IsCaptured());
        model.invoker.RunPending();
    }
}

class LoadPluginActionMenu : public testing::Test
{
protected:
    void SetUp() override
    {
        m_skin = std::make_unique<CSkinWindow>(m_model);
        ASSERT_NE(m_skin->Get(), nullptr);
        m_action = std::make_unique<CLoadAudioPluginAction>(nullptr, nullptr, FullAttributes());
        m_action->SetMessageBoxRunner([this](const char* text, const char*) { m_messages.push_back(text); });
        ASSERT_TRUE(m_action->Connect(m_model));
    }
    void TearDown() override
    {
        m_action->Disconnect();
        m_action.reset();
        m_model.invoker.RunPending();
        m_skin.reset();
    }
    std::vector<std::string> Show(std::vector<int> choice) { return ShowMenu(*m_action, choice); }
    static bool Has(const std::vector<std::string>& lines, const char* line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    CModel m_model;
    std::unique_ptr<CSkinWindow> m_skin;
    std::unique_ptr<CLoadAudioPluginAction> m_action;
    std::vector<std::string> m_messages;
};

TEST_F(LoadPluginActionMenu, WithoutAPluginOnlyTrackUndo)
{
    System::GetSystemClipboard().Empty();
    EXPECT_EQ(Show({5}), (std::vector<std::string>{"Load VST...", "Load VST3...", "Paste (grey)",
                                                   "Paste with Map (grey)", "-", "[x] Track Undo"}));
    EXPECT_FALSE(m_action->IsTrackingUndo());
    EXPECT_EQ(m_model.trackUndo.GetValue(), 0.0);
    EXPECT_EQ(Show({}), (std::vector<std::string>{"Load VST...", "Load VST3...", "Paste (grey)",
                                                  "Paste with Map (grey)", "-", "Track Undo"}));
}

TEST_F(LoadPluginActionMenu, ALoadedPluginsItemsAndCommands)
{
    CParamsPlugin* plugin = m_model.Load(10);
    m_model.SetMapping({{}, {}, {{2, 4}}});
    System::GetSystemClipboard().Empty();
    EXPECT_EQ(Show({}),
              (std::vector<std::string>{"Show Editor", "Bypass", "Presets > (grey)", "Cut", "Copy", "-", "Load VST...", "Load VST3...",
                                        "Paste (grey)", "Paste with Map (grey)", "Remove Plug-in", "-",
                                        "[x] Params Map >", "Audio I/O...", "Oversampling >",
                                        "[x] Suspend On Silence", "-", "Rename...", "[x] Track Undo"}));
    // An opened sub-menu shows its items (a position that does not exist dismisses the menu).
    const std::vector<std::string> map = Show({12, 99});
    for (const char* line : {"  Map All Params", "  Learn Mode (Off)", "  Reset All Assignments", "  Param 0",
                             "  [x] Param 4 (p)", "  Param 9"})
        EXPECT_TRUE(Has(map, line)) << line;
    const std::vector<std::string> rates = Show({14, 99});
    for (const char* line :
         {"  [x] None (48000 Hz)", "  2x (96000 Hz)", "  16x (768000 Hz)", "  [x] Normal Quality"})
        EXPECT_TRUE(Has(rates, line)) << line;

    // Bypass from the menu, mirrored into the parameter.
    Show({1});
    EXPECT_TRUE(plugin->processor.IsBypassed());
    EXPECT_EQ(m_model.bypass.GetValue(), 1.0);
    EXPECT_EQ(Show({})[1], "[x] Bypass");

    // "Map All Params": ten parameters, three controls: 0 to 2 mapped, the shortage reported.
    Show({12, 0});
    EXPECT_EQ(Entries(m_model), (Entries_t{{{2, 0}}, {{2, 1}}, {{2, 2}}}));
    EXPECT_EQ(m_messages, (std::vector<std::string>{
                              "All parameters could not be mapped: not enough controls available."}));
    // Clicking an assigned parameter unassigns it; one with no free control is refused.
    Show({12, 5});
    EXPECT_EQ(Entries(m_model), (Entries_t{{{2, 0}}, {}, {{2, 2}}}));
    Show({12, 9});
    Show({12, 10});
    EXPECT_EQ(Entries(m_model), (Entries_t{{{2, 0}}, {{2, 5}}, {{2, 2}}}));
    EXPECT_EQ(m_messages.back(), "Could not map parameter: all controls are already assigned.");
    // Learn mode on from the menu.
    Show({12, 1});
    EXPECT_TRUE(m_action->IsParamsLearning());
    EXPECT_EQ(m_action->GetLearnerCount(), 10u);

    // Audio I/O: accepted without a change replaces nothing.
    int runs = 0;
    m_action->SetIOWindowRunner([&](Audio::PluginHost::CAudioPluginIOWindow&) {
        ++runs;
        return true;
    });
    const DataModel::Objects::IDynamicPropertyValue* before = &m_model.plugin.GetValue();
    Show({13});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(&m_model.plugin.GetValue(), before);

    // Oversampling quality: the value is replaced by a copy with the new setting.
    Show({14, 8});
    const auto* value = static_cast<const Audio::PluginHost::IAudioPluginPropertyValue*>(
        m_model.plugin.GetValue().GetInterface(
            Runtime::TInterfaceTraits<Audio::PluginHost::IAudioPluginPropertyValue>::kInterfaceId));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetOversamplingQuality(), 2);

    // Remove: the slot's pairs go with the plug-in.
    m_model.custom.SetValue("Hall");
    m_action->RemovePlugin();
    EXPECT_EQ(m_action->GetPlugin(), nullptr);
    EXPECT_STREQ(m_model.custom.GetValue(), "");
    EXPECT_STREQ(m_model.name.GetValue(), "No Plug-in");
    EXPECT_EQ(Entries(m_model), (Entries_t{{}, {}, {}}));
}

// A plug-in the object registry makes, so that a value holding it can be made anew from its state.
class CRegisteredPlugin final : public Test::TTestPlugin<CParamsProcessor>
{
public:
    static constexpr const char* kClassId = "{6C2E8A41-93D7-4B0F-A5E2-1F7C3D9B8E64}";
    CRegisteredPlugin() : TTestPlugin("Registered", 2) {}
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
};

ORLO_REGISTER_FACTORY(CRegisteredPlugin, Audio::Plugin::IAudioPlugin);

// "Map All Params" moves each slot it maps: a listener of the first loads another plug-in, and
// the walk stops at the parameters that went with the old one.
TEST_F(LoadPluginActionMenu, MapAllParamsStopsWhenAListenerReplacesThePlugin)
{
    m_model.Load(10);
    CParamsPlugin* other = nullptr;
    Core::TFunctorCommand load([&] {
        if (!other)
            other = m_model.Load(4, "Other");
    });
    m_model.slots[0].GetBeginCaptureEvent()->Connect(&load);
    Show({12, 0});
    m_model.slots[0].GetBeginCaptureEvent()->Disconnect(&load);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Entries(m_model), (Entries_t{{{2, 0}}}));
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(LoadPluginActionMenu, AudioIOGivesTheNewRoutingItsOwnInstance)
{
    m_model.plugin.SetValue(Audio::PluginHost::CBuiltInPluginPropertyValue(new CRegisteredPlugin,
                                                                           CRegisteredPlugin::kClassId, 0));
    using Audio::PluginHost::IAudioPluginPropertyValue;
    const auto hosted = [](const DataModel::Objects::IDynamicPropertyValue& value) {
        return static_cast<const IAudioPluginPropertyValue*>(
            value.GetInterface(Runtime::TInterfaceTraits<IAudioPluginPropertyValue>::kInterfaceId));
    };
    // The value the edit replaces, as the undo history keeps it.
    const std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> before(
        m_model.plugin.GetValue().Clone());
    Audio::Plugin::IAudioPlugin* running = hosted(*before)->GetPlugin()->Get();
    // The window opened and "2 Inputs" chosen in its count list, then "Ok".
    m_action->SetIOWindowRunner([](Audio::PluginHost::CAudioPluginIOWindow& window) {
        if (!window.Create(nullptr))
            return false;
        DataModel::GUIWidgets::CGUISysParamDropDownList* inputs = window.GetInputsCountList();
        if (inputs) {
            inputs->GetEventsHandler().OnSelEndOk();
            inputs->GetEventsHandler().OnSelChange(3);
        }
        window.DestroyNativeWindow();
        return inputs != nullptr;
    });
    Show({13});
    const IAudioPluginPropertyValue* after = hosted(m_model.plugin.GetValue());
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetIOMap().GetInputsCount(), 2);
    ASSERT_NE(after->GetPlugin(), nullptr);
    EXPECT_NE(after->GetPlugin()->Get(), nullptr);
    EXPECT_NE(after->GetPlugin()->Get(), running);
    // The replaced value still runs its own instance on the map it had.
    EXPECT_EQ(hosted(*before)->GetPlugin()->Get(), running);
    EXPECT_EQ(hosted(*before)->GetIOMap().GetInputsCount(), -1);
    EXPECT_EQ(m_action->GetPlugin(), after->GetPlugin()->Get());
}

// A host state replaces the plug-in while its Audio I/O window is up: what was chosen there goes
// nowhere, and the value that replaced it stays.
TEST_F(LoadPluginActionMenu, APluginGoneUnderTheAudioIOWindowGetsNoMap)
{
    m_model.plugin.SetValue(Audio::PluginHost::CBuiltInPluginPropertyValue(new CRegisteredPlugin,
                                                                           CRegisteredPlugin::kClassId, 0));
    m_action->SetIOWindowRunner([this](Audio::PluginHost::CAudioPluginIOWindow& window) {
        if (!window.Create(nullptr))
            return false;
        if (DataModel::GUIWidgets::CGUISysParamDropDownList* inputs = window.GetInputsCountList()) {
            inputs->GetEventsHandler().OnSelEndOk();
            inputs->GetEventsHandler().OnSelChange(3);
        }
        window.DestroyNativeWindow();
        m_model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
        return true;
    });
    Show({13});
    EXPECT_EQ(m_model.plugin.GetValue().GetInterface(
                  Runtime::TInterfaceTraits<Audio::PluginHost::IAudioPluginPropertyValue>::kInterfaceId),
              nullptr);
    EXPECT_EQ(m_action->GetPlugin(), nullptr);
}

// The loaders a skin declares for the plug-in property: they note the path and make a plug-in.
class CLoaders final : public Runtime::IClonableNamedObjectsFactory
{
public:
    class CLoader final : public DataModel::Objects::IDynamicPropertyValueLoader
    {
    public:
        CLoader(CLoaders& owner, std::string name) : m_owner(owner), m_name(std::move(name)) {}
        DataModel::Objects::IDynamicPropertyValue* Load(const char* path) override
        {
            m_owner.loads.push_back(m_name + " " + path);
            SpinThread(m_owner.spinNs);
            return new Audio::PluginHost::CBuiltInPluginPropertyValue(new CParamsPlugin("Loaded", 2), "{1}",
                                                                      0);
        }

    private:
        CLoaders& m_owner;
        std::string m_name;
    };

    void* CreateObject(const char* name, const char* id, System::IThreadInvoker*) const override
    {
        const std::string wanted = name ? name : "";
        if (std::strcmp(
                id,
                Runtime::TInterfaceTraits<DataModel::Objects::IDynamicPropertyValueLoader>::kInterfaceId) ||
            (wanted != "so_file_loader" && wanted != "vst3_file_loader"))
            return nullptr;
        return static_cast<DataModel::Objects::IDynamicPropertyValueLoader*>(
            new CLoader(const_cast<CLoaders&>(*this), wanted));
    }
    bool DestroyObject(void* object, const char*) const override
    {
        delete static_cast<DataModel::Objects::IDynamicPropertyValueLoader*>(object);
        return true;
    }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override { return nullptr; }
    IClonableNamedObjectsFactory* Clone() const override { return new CLoaders; }

    std::vector<std::string> loads;
    // Processor time each load spends, as a slow plug-in's own code does.
    int64_t spinNs = 0;

private:
    static void SpinThread(int64_t ns)
    {
        const auto now = [] {
            timespec time{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
            return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
        };
        for (const int64_t end = now() + ns; now() < end;) {
        }
    }
};

TEST_F(LoadPluginActionMenu, LoadsModulesThroughTheLoaderOfTheirKind)
{
    CLoaders loaders;
    m_model.plugin.GetEditableInfo().SetMetadata(&loaders);
    // The property keeps a copy of the description's metadata: the loads land in that copy.
    auto* kept = const_cast<CLoaders*>(dynamic_cast<const CLoaders*>(m_model.plugin.GetInfo().GetMetadata()));
    ASSERT_NE(kept, nullptr);
    m_model.SetMapping({{{2, 0}}});
    m_model.custom.SetValue("Old");
    std::vector<std::string> asked;
    std::string answer;
    m_action->SetFileChooser([&](const char* title, const char*, const char*, const char* pattern) {
        asked.push_back(std::string(title) + "|" + pattern);
        return answer;
    });
    struct Case
    {
        const char* chosen;
        const char* loaded; // null: nothing
    };
    const Case cases[] = {
        {"/opt/vst/Verb.so", "so_file_loader /opt/vst/Verb.so"},
        {"/opt/vst3/Verb.vst3", "vst3_file_loader /opt/vst3/Verb.vst3"},
        {"/opt/vst3/Verb.vst3/Contents/x86_64-linux/Verb.so", "vst3_file_loader /opt/vst3/Verb.vst3"},
        {"/opt/vst/Verb.dll", nullptr},
        {"/opt/vst/Verb", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        kept->loads.clear();
        answer = c.chosen;
        m_action->LoadVST3Plugin();
        EXPECT_EQ(kept->loads, c.loaded ? std::vector<std::string>{c.loaded} : std::vector<std::string>{});
    }
    EXPECT_EQ(asked.front(), "Open VST3 (64-bit)|*.vst3");
    // A load resets this slot's mapping and custom name and installs the plug-in, prepared at the
    // host's rate.
    ASSERT_NE(m_action->GetPlugin(), nullptr);
    EXPECT_EQ(static_cast<CParamsProcessor*>(m_action->GetPlugin()->GetAudioProcessor())->initRate, 48000.0);
    EXPECT_STREQ(m_model.name.GetValue(), "Loaded");
    EXPECT_STREQ(m_model.custom.GetValue(), "");
    EXPECT_EQ(Entries(m_model), (Entries_t{{}}));
    m_action->LoadVSTPlugin();
    EXPECT_EQ(asked.back(), "Open VST (64-bit)|*.so");
}

// A plug-in whose own load takes longer than a skin's turn may, loaded from the menu into a slot
// the skin listens to 300 times: the load is the plug-in's work, the listeners the skin's, and
// the skin runs on. The same listeners after skin work past the limit still stop it.
TEST_F(LoadPluginActionMenu, ASlowPluginsLoadIsNotChargedToTheSkinsTurn)
{
    CLoaders loaders;
    m_model.plugin.GetEditableInfo().SetMetadata(&loaders);
    auto* kept = const_cast<CLoaders*>(dynamic_cast<const CLoaders*>(m_model.plugin.GetInfo().GetMetadata()));
    ASSERT_NE(kept, nullptr);
    m_action->SetFileChooser([](const char*, const char*, const char*, const char*) { return "/opt/vst/Slow.so"; });
    for (const bool skinWork : {false, true}) {
        SCOPED_TRACE(skinWork ? "skin work past the limit" : "a slow plug-in's load");
        m_model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
        Core::CWorkClock clock;
        const int64_t past = clock.GetLimitNs(Core::CWorkClock::EKind::kTurn) + 20'000'000;
        std::vector<std::unique_ptr<CCountingCommand>> listeners;
        {
            const Core::CWorkTurn turn(&clock);
            for (int i = 0; i < 300; ++i) {
                listeners.push_back(std::make_unique<CCountingCommand>());
                m_model.plugin.GetValueChangedEvent()->Connect(listeners.back().get());
            }
            kept->spinNs = skinWork ? 0 : past;
            if (skinWork) {
                // The skin's own work: the same time spent outside any plug-in work.
                const auto now = [] {
                    timespec time{};
                    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
                    return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
                };
                for (const int64_t end = now() + past; now() < end;) {
                }
            }
            m_action->LoadVSTPlugin();
        }
        for (const auto& listener : listeners)
            m_model.plugin.GetValueChangedEvent()->Disconnect(listener.get());
        ASSERT_NE(m_action->GetPlugin(), nullptr);
        int heard = 0;
        for (const auto& listener : listeners)
            heard += listener->runs;
        if (skinWork) {
            EXPECT_TRUE(clock.IsStopped());
            EXPECT_LT(heard, 300);
        } else {
            EXPECT_FALSE(clock.IsStopped()) << clock.GetOverrun();
            EXPECT_EQ(heard, 300);
        }
    }
}

// Closes the file dialogs' error boxes that open while it lives, counting them, so that a refused
// answer fails a test rather than waiting for a user.
class CFileDialogErrorCloser
{
public:
    CFileDialogErrorCloser()
    {
        Win32::WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = Proc;
        windowClass.lpszClassName = u"FileDialogErrorCloser";
        Win32::RegisterClassExW(&windowClass);
        m_window = Win32::CreateWindowExW(0, u"FileDialogErrorCloser", nullptr, Win32::WS_POPUP, 0, 0, 1, 1,
                                          nullptr, nullptr, nullptr, nullptr);
        Win32::SetTimer(m_window, 1, 20, nullptr);
        s_closed = 0;
    }
    ~CFileDialogErrorCloser() { Win32::DestroyWindow(m_window); }
    CFileDialogErrorCloser(const CFileDialogErrorCloser&) = delete;
    CFileDialogErrorCloser& operator=(const CFileDialogErrorCloser&) = delete;
    static int Closed() { return s_closed; }

private:
    static Win32::LRESULT Proc(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam)
    {
        if (message == Win32::WM_TIMER) {
            char16_t title[64]{};
            const Win32::HWND box = Win32::GetActiveWindow();
            if (box && Win32::GetWindowTextW(box, title, 64) > 0 &&
                std::u16string(title) == u"System File Dialog Error") {
                ++s_closed;
                Win32::PostMessageW(box, Win32::WM_CLOSE, 0, 0);
            }
            return 0;
        }
        return Win32::DefWindowProcW(window, message, wParam, lParam);
    }
    static inline int s_closed = 0;
    Win32::HWND m_window = nullptr;
};

// "Load VST3..." through the desktop's dialog (a script stands in for zenity): the dialog picks a
// bundle as one item, a folder, and the bundle is what is loaded, also when the user typed its
// path (Ctrl+L) and the folder chooser answered with the bundle's "Contents" folder.
TEST_F(LoadPluginActionMenu, LoadVST3PicksTheBundleInTheDialog)
{
    CLoaders loaders;
    m_model.plugin.GetEditableInfo().SetMetadata(&loaders);
    auto* kept = const_cast<CLoaders*>(dynamic_cast<const CLoaders*>(m_model.plugin.GetInfo().GetMetadata()));
    ASSERT_NE(kept, nullptr);
    CTempFolder temp;
    temp.MakeFolder("Verb.vst3/Contents/x86_64-linux");
    temp.MakeFile("Verb.vst3/Contents/x86_64-linux/Verb.so");
    const std::string script = temp / "dialog";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/log\"\n"
                             "cat \"$(dirname \"$0\")/answer\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    GUI::Dialogs::SetFileDialogProgram(script);
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    for (const char* answer : {"Verb.vst3", "Verb.vst3/Contents"}) {
        SCOPED_TRACE(answer);
        temp.MakeFile("answer", temp / answer + "\n");
        kept->loads.clear();
        CFileDialogErrorCloser errors;
        m_action->LoadVST3Plugin();
        EXPECT_EQ(kept->loads, std::vector<std::string>{"vst3_file_loader " + temp / "Verb.vst3"});
        EXPECT_EQ(errors.Closed(), 0) << "the answer was refused";
    }
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
    std::stringstream log;
    log << std::ifstream(temp / "log").rdbuf();
    EXPECT_NE(log.str().find("--file-selection\n--directory\n--title=Open VST3 (64-bit)\n"),
              std::string::npos)
        << log.str();
    EXPECT_EQ(log.str().find("--file-filter"), std::string::npos) << log.str();
}

// The open dialogs of the menu start in the default folders: the first standard VST 3 folder that
// exists, and (without a VST path string) the first default VST 2 folder.
TEST_F(LoadPluginActionMenu, LoadDialogsStartInTheDefaultPluginFolders)
{
    CTempFolder home;
    std::filesystem::create_directories(home / ".vst3");
    std::filesystem::create_directories(home / "vst");
    const char* savedHome = std::getenv("HOME");
    const std::string restoreHome = savedHome ? savedHome : "";
    setenv("HOME", home.Path().c_str(), 1);
    setenv("VST_PATH", ("/nonexistent:" + (home / "vst")).c_str(), 1);
    std::vector<std::string> folders;
    m_action->SetFileChooser([&](const char*, const char* folder, const char*, const char*) {
        folders.push_back(folder ? folder : "-");
        return std::string();
    });
    Show({1}); // "Load VST3..."
    Show({0}); // "Load VST..."
    if (savedHome)
        setenv("HOME", restoreHome.c_str(), 1);
    else
        unsetenv("HOME");
    unsetenv("VST_PATH");

    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], home / ".vst3");
    EXPECT_EQ(folders[1], home / "vst") << "the first of VST_PATH that exists";
}

TEST(LoadPluginActionPagedItems, LongListsGoIntoGroupsNamedAfterTheirFirstItem)
{
    for (const int count : {20, 21}) {
        SCOPED_TRACE(count);
        GUI::CMenu menu("Presets");
        GUI::IMenu* group = nullptr;
        for (int i = 0; i < count; ++i) {
            const std::string name = "P" + std::to_string(i);
            CLoadAudioPluginAction::AddPagedMenuItem(menu, new CCountingAction(name.c_str()), true, group,
                                                     count > 20 ? 20 : 0);
        }
        EXPECT_EQ(menu.GetItemCount(), count > 20 ? 2 : 20);
        if (count > 20) {
            ASSERT_NE(group, nullptr);
            EXPECT_STREQ(group->GetName(), "P20 ...");
        }
    }
}

} // namespace
