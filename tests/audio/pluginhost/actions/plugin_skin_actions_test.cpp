/*
 * Tests the skin actions that list a hosted plug-in's parameters, convert between a parameter's
 * text and position, and learn or assign the parameter a user touches. Each action test registers
 * capture objects in a model under ids, names those ids in the action's attributes, connects the
 * action and then drives it through the objects it shares with the test. Results are read back
 * from the same strings, parameters and mapping table. Touches of plug-in parameters reach the
 * learning actions through the model's invoker, so a test has to run the pending calls before it
 * checks what a touch did.
 */
#include "audio/pluginhost/actions/plugin_skin_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/audio/pluginhost/actions/action_test_support.h"

namespace {

using namespace Orlo;
using namespace Orlo::Test;
using namespace Orlo::Audio::PluginHost;

// Holds the objects the actions find by id. They belong to the fixture, so they outlive the action
// each test creates as a local.
class PluginSkinActions : public testing::Test
{
protected:
    // Registers everything before a test connects its action, since the ids in the attributes are
    // looked up in this model.
    void SetUp() override
    {
        m_model.AddString("list", m_text);
        m_model.AddString("value", m_value);
        m_model.AddParam("index", m_index);
        m_model.AddParam("position", m_position);
        m_model.AddParam("status", m_status);
        m_model.AddParam("once", m_once);
        m_model.AddParam("plugin_index", m_pluginIndex);
        // The range reaches below zero so that tests can set indexes such as -0.4 and -0.5 and see
        // on which side of the first parameter they fall.
        m_index.GetEditableInfo() = CParamInfo(DataModel::Objects::kParamTypeContinuous, -10, 10, 0, "index");
        m_position.GetEditableInfo() =
            CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1, 0, "position");
        // The tests expect 2 while an action is learning and 0 once it has stopped, so the range
        // has to include both.
        m_status.GetEditableInfo() = CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 2, 0, "status");
        m_once.GetEditableInfo() = CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1, 0, "once");
        m_pluginIndex.GetEditableInfo() =
            CParamInfo(DataModel::Objects::kParamTypeContinuous, -1, 100, 0, "p");
        for (const char* id : {"gui.BeginCapture", "gui.EndCapture"}) {
            auto object = std::make_unique<Runtime::CDynamicObject>();
            // The prefix "gui." takes positions 0 to 3, so id[4] is the first letter after it: 'B'
            // selects the begin counter and 'E' the end counter.
            object->AddInterface<DataModel::Objects::IConstAction>(id[4] == 'B' ? &m_begin : &m_end, 0);
            m_model.objects[id] = std::move(object);
        }
    }
    // Runs what is still queued while the fixture's members exist. The test's local action has
    // already been destroyed by then, which is why the learning tests disconnect theirs first.
    void TearDown() override { m_model.invoker.RunPending(); }

    // Puts a plug-in with one parameter per name into the model's slot and returns it for the test
    // to drive. The names are set after the slot has changed, so an action that reacts to the
    // change has not seen them yet. The tests do not delete the returned pointer, and use it only
    // while the slot still holds that plug-in.
    CParamsPlugin* Load(std::vector<const char*> names)
    {
        CParamsPlugin* plugin = m_model.Load(int(names.size()));
        for (size_t i = 0; i < names.size(); ++i)
            plugin->processor.params[int(i)].GetEditableInfo().SetName(names[i]);
        return plugin;
    }

    CModel m_model;
    CCaptureString m_text, m_value;
    CCaptureParam m_index, m_position, m_status, m_once, m_pluginIndex;
    // Each counts its own runs, which lets a test check that an assignment is bracketed by exactly
    // one begin and one end.
    CCountingAction m_begin, m_end;
};

TEST_F(PluginSkinActions, ListsTheParameterNames)
{
    CListPluginParametersAction action(Attributes(
        {{"plugin_property_id", "dsp.input_property2"}, {"params_list_string_id", "list"}, {"sync", "1"}}));
    ASSERT_TRUE(action.Connect(m_model));
    EXPECT_STREQ(m_text.GetValue(), "");
    // The semicolon separates names in the list, so the one inside "Mix;Dry" has to come out as a
    // space; otherwise three parameters would read as four.
    Load({"Gain", "Mix;Dry", "Out"});
    action.Execute(); // the names were given after the property changed
    EXPECT_STREQ(m_text.GetValue(), "Gain;Mix Dry;Out");
    // With sync on, emptying the slot clears the list without another Execute.
    m_model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
    EXPECT_STREQ(m_text.GetValue(), "");
}

TEST_F(PluginSkinActions, PositionToTextPicksTheRoundedIndex)
{
    CPluginParameterValueToStringAction action(Attributes({{"plugin_property_id", "dsp.input_property2"},
                                                           {"param_index_param_id", "index"},
                                                           {"param_position_param_id", "position"},
                                                           {"param_value_string_id", "value"},
                                                           {"sync", "true"}}));
    ASSERT_TRUE(action.Connect(m_model));
    CParamsPlugin* plugin = Load({"A", "B", "C", "D"});
    // Only the last parameter gets a unit, so the " dB" suffix shows that index 3 was the one
    // read.
    plugin->processor.params[3].GetEditableInfo().SetUnit("dB");
    m_position.SetValue(0.5);
    struct Case
    {
        double index;
        const char* text;
    };
    // Halves round away from zero: 2.5 becomes 3 and gives "5.00 dB", -0.4 becomes 0 and gives
    // "5.00", and -0.5 becomes -1, which names no parameter. 9 lies past the four loaded ones, so
    // it gives an empty text as well.
    for (const Case& c : {Case{2.5, "5.00 dB"}, Case{-0.4, "5.00"}, Case{-0.5, ""}, Case{9.0, ""}}) {
        // A leftover text makes the empty results meaningful: the action must clear the string,
        // not merely leave it alone.
        m_value.SetValue("stale");
        m_index.SetValue(c.index);
        action.Execute();
        EXPECT_STREQ(m_value.GetValue(), c.text) << c.index;
    }
    // Converting NaN or 1e300 to an int is undefined in C++, so the range must be checked before
    // the conversion; both give -1, the same as no parameter.
    EXPECT_EQ(ParamIndex(std::numeric_limits<double>::quiet_NaN()), -1);
    EXPECT_EQ(ParamIndex(1e300), -1);
}

TEST_F(PluginSkinActions, TextToPositionParsesAndPutsBackRefusedText)
{
    CPluginParameterStringToValueAction action(Attributes({{"plugin_property_id", "dsp.input_property2"},
                                                           {"param_index_param_id", "index"},
                                                           {"param_position_param_id", "position"},
                                                           {"param_value_string_id", "value"},
                                                           {"sync", "1"}}));
    ASSERT_TRUE(action.Connect(m_model));
    Load({"A", "B"});
    m_index.SetValue(1.0);
    // Typing is one gesture of the position parameter.
    m_value.BeginCapture();
    // The capture begun on the string is passed on to the position, and ending it releases the
    // position again.
    EXPECT_TRUE(m_position.IsCaptured());
    m_value.SetValue("2.5");
    m_value.EndCapture();
    EXPECT_FALSE(m_position.IsCaptured());
    // The parameter's values run from 0 to 10, so the typed 2.5 is position 0.25; the text then
    // comes back in the parameter's own format as "2.50".
    EXPECT_DOUBLE_EQ(m_position.GetValue(), 0.25);
    EXPECT_STREQ(m_value.GetValue(), "2.50");
    // Text that is no number leaves the position at 0.25, and the string is rewritten from that
    // position.
    m_value.SetValue("loud");
    EXPECT_DOUBLE_EQ(m_position.GetValue(), 0.25);
    EXPECT_STREQ(m_value.GetValue(), "2.50");
}

// A listener of the position the typed text sets disconnects the action (its skin unloads): the
// text is no longer written back through the forgotten string and position.
TEST_F(PluginSkinActions, TextToPositionStopsWhenDisconnectedByThePositionsListener)
{
    CPluginParameterStringToValueAction action(Attributes({{"plugin_property_id", "dsp.input_property2"},
                                                           {"param_index_param_id", "index"},
                                                           {"param_position_param_id", "position"},
                                                           {"param_value_string_id", "value"},
                                                           {"sync", "1"}}));
    ASSERT_TRUE(action.Connect(m_model));
    Load({"A", "B"});
    m_index.SetValue(1.0);
    Core::TFunctorCommand disconnect([&] { action.Disconnect(); });
    // Connected after the action, and removed again below before the local command goes out of
    // scope.
    m_position.GetValueChangedEvent()->Connect(&disconnect);
    m_value.SetValue("2.5");
    m_position.GetValueChangedEvent()->Disconnect(&disconnect);
    EXPECT_DOUBLE_EQ(m_position.GetValue(), 0.25);
    // The text is still "2.5" and not the formatted "2.50", which shows that the write-back did
    // not happen.
    EXPECT_STREQ(m_value.GetValue(), "2.5");
}

// A trigger on the position the typed text sets resets the slot or puts another plug-in in it,
// which lets the plug-in go inside the write: the parameter found before it is not read again and
// the typed text stays; a listener that leaves the plug-in there still gets the text put back.
TEST_F(PluginSkinActions, TextToPositionSurvivesAPositionListenerThatChangesTheSlot)
{
    CPluginParameterStringToValueAction action(Attributes({{"plugin_property_id", "dsp.input_property2"},
                                                           {"param_index_param_id", "index"},
                                                           {"param_position_param_id", "position"},
                                                           {"param_value_string_id", "value"},
                                                           {"sync", "1"}}));
    ASSERT_TRUE(action.Connect(m_model));
    m_index.SetValue(1.0);
    struct Case
    {
        const char* what;
        std::function<void()> change;
        // "2.5" is the text as typed, "2.50" the text written back by the parameter, so this tells
        // whether the write-back ran.
        const char* text;
    };
    const Case cases[] = {
        {"reset", [&] { m_model.plugin.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue()); }, "2.5"},
        {"replaced", [&] { Load({"C", "D"}); }, "2.5"},
        {"kept", [&] { m_status.SetValue(1.0); }, "2.50"},
    };
    for (const Case& c : cases) {
        // Every case needs its own plug-in, because the case before may have emptied the slot or
        // replaced what it held.
        Load({"A", "B"});
        // Back to 0, so that typing 2.5 really moves the position to 0.25 in each case. This
        // happens before the trigger is connected, so it cannot use the trigger up.
        m_position.SetValue(0.0);
        m_value.SetValue("");
        bool armed = true;
        Core::TFunctorCommand trigger([&] {
            // Disarmed before the change runs, so a position change caused by the change itself
            // does not start it again.
            if (std::exchange(armed, false))
                c.change();
        });
        m_position.GetValueChangedEvent()->Connect(&trigger);
        m_value.SetValue("2.5");
        m_position.GetValueChangedEvent()->Disconnect(&trigger);
        EXPECT_FALSE(armed) << c.what;
        EXPECT_DOUBLE_EQ(m_position.GetValue(), 0.25) << c.what;
        EXPECT_STREQ(m_value.GetValue(), c.text) << c.what;
    }
}

TEST_F(PluginSkinActions, TheAssignFactoryRefusesABadEntryIndex)
{
    CLog log;
    CAssignPluginParametersActionFactory factory;
    factory.SetContext(&log);
    // A fraction, a negative number, a number too large for 32 bits, one that fits an int but is
    // still refused, and null for leaving the attribute out.
    for (const char* index : {"2.5", "-1", "99999999999", "5000", static_cast<const char*>(nullptr)}) {
        Containers::CNamedAttributes attributes = Attributes({{"plugin_property_id", "dsp.input_property2"}});
        if (index)
            attributes.SetValue("mapped_parameter_index", index);
        std::unique_ptr<AppEngine::ICustomAction> action(factory.CreateAction(attributes));
        EXPECT_EQ(action, nullptr) << (index ? index : "absent");
    }
    // One line for each refused index, so no refusal is silent and none is reported twice.
    ASSERT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(
        log.lines[0],
        "cannot create action: mapped_parameter_index attribute should be a valid positive integer value");
    // The index alone is enough for the factory; the property id is not needed to create the
    // action.
    std::unique_ptr<AppEngine::ICustomAction> accepted(
        factory.CreateAction(Attributes({{"mapped_parameter_index", "3"}})));
    EXPECT_NE(accepted, nullptr);
}

TEST_F(PluginSkinActions, AssignAddsTouchedParametersToItsEntry)
{
    // The table starts with one entry, pairing slot 2 with parameter 0, while the action is told
    // to fill entry 3.
    m_model.SetMapping({{{2, 0}}});
    m_once.SetValue(1.0);
    CAssignPluginParametersAction action(Attributes({{"plugin_property_id", "dsp.input_property2"},
                                                     {"param_mapping_property_id", "map"},
                                                     {"learning_status_param_id", "status"},
                                                     {"learn_once_param_id", "once"},
                                                     {"mapped_parameter_index", "3"}}));
    ASSERT_TRUE(action.Connect(m_model));
    CParamsPlugin* plugin = Load({"A", "B", "C"});
    action.Execute();
    EXPECT_TRUE(action.IsLearning());
    EXPECT_EQ(m_status.GetValue(), 2.0);
    EXPECT_EQ(action.GetLearnerCount(), 3u);

    // The touch comes from another thread, and the assignment is made when this thread runs the
    // invoker. Joining first guarantees that the touch has been made by then.
    std::thread([&] { plugin->processor.params[1].SetValue(4.0); }).join();
    m_model.invoker.RunPending();
    const CParamsMappingTable* table = AsMappingTable(&m_model.mapping.GetValue());
    // Writing to entry 3 grows the table from one entry to four, and the new entry holds just the
    // touched parameter.
    ASSERT_EQ(table->GetCount(), 4);
    ASSERT_EQ(table->GetEntry(3).GetCount(), 1);
    EXPECT_EQ(table->GetEntry(3).GetAt(0).paramIndex, 1);
    // Learn once: learning ended with the assignment.
    EXPECT_FALSE(action.IsLearning());
    EXPECT_EQ(m_status.GetValue(), 0.0);
    EXPECT_EQ(m_begin.runs, 1);
    EXPECT_EQ(m_end.runs, 1);
    action.Disconnect();
}

// A listener of the mapping property disconnects the assign action as the touch stores the new
// table: the capture on the property still ends, and nothing runs through the forgotten objects.
TEST_F(PluginSkinActions, AssignDisconnectedByTheMappingsListenerEndsItsCapture)
{
    CAssignPluginParametersAction action(Attributes({{"plugin_property_id", "dsp.input_property2"},
                                                     {"param_mapping_property_id", "map"},
                                                     {"mapped_parameter_index", "0"}}));
    ASSERT_TRUE(action.Connect(m_model));
    CParamsPlugin* plugin = Load({"A", "B"});
    action.Execute();
    ASSERT_EQ(action.GetLearnerCount(), 2u);
    Core::TFunctorCommand disconnect([&] { action.Disconnect(); });
    // Listens to the property the action itself writes, so Disconnect runs in the middle of the
    // action's own store.
    m_model.mapping.GetValueChangedEvent()->Connect(&disconnect);
    plugin->processor.params[1].SetValue(1.0);
    m_model.invoker.RunPending();
    m_model.mapping.GetValueChangedEvent()->Disconnect(&disconnect);
    // The store was completed before the action let go: entry 0 pairs slot 2 with parameter 1.
    EXPECT_EQ(Entries(m_model), (Entries_t{{{2, 1}}}));
    EXPECT_FALSE(m_model.mapping.IsCaptured());
    EXPECT_FALSE(action.IsLearning());
}

TEST_F(PluginSkinActions, LearnWritesTheTouchedIndexes)
{
    // The same slot under a second id; the 5 at its end is what the action reports as the
    // plug-in's index.
    m_model.AddProperty("dsp.input_property5", m_model.plugin);
    CLearnPluginParameterAction action(Attributes({{"plugin_property_id", "dsp.input_property5"},
                                                   {"plugin_index_param_id", "plugin_index"},
                                                   {"param_index_param_id", "index"},
                                                   {"learning_status_param_id", "status"}}));
    ASSERT_TRUE(action.Connect(m_model));
    EXPECT_EQ(action.GetPluginMappingIndex(), 5);
    // No plug-in value: the status follows, no learners.
    action.Execute();
    EXPECT_EQ(m_status.GetValue(), 2.0);
    EXPECT_EQ(action.GetLearnerCount(), 0u);
    // Learning follows the plug-in the property now holds.
    CParamsPlugin* plugin = Load({"A", "B", "C"});
    EXPECT_EQ(action.GetLearnerCount(), 3u);
    // Parameter 2 comes first so that the later 0 is a visible change of the index and not its
    // starting value.
    for (int touched : {2, 0}) {
        // A gesture that changes no value counts as a touch too.
        plugin->processor.params[touched].BeginCapture();
        plugin->processor.params[touched].EndCapture();
        m_model.invoker.RunPending();
        EXPECT_EQ(m_pluginIndex.GetValue(), 5.0);
        EXPECT_EQ(m_index.GetValue(), double(touched));
    }
    // A touch posted before learning stops writes nothing.
    plugin->processor.params[1].SetValue(1.0);
    // A second Execute turns learning off while the touch is still queued; had it been written,
    // the index would be 1 instead of 0.
    action.Execute();
    m_model.invoker.RunPending();
    EXPECT_EQ(m_index.GetValue(), 0.0);
    action.Disconnect();
}

} // namespace
