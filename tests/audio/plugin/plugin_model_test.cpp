/*
 * Tests how a plugin instance loads, links, shares and saves its models, which are markup files in
 * the "Model" folder under the data folder. The fixture writes the files and points a fake
 * instance record at the folders. Connect with the record then loads what it finds, and
 * Connect(nullptr) lets the models go. Values are read and written through helpers that run on the
 * model thread and wait for it. The shared and global models sit in a cache common to the
 * instances, so tests count its entries. The last test drives the shipped wah files through
 * complete plugin internals, with the model thread's timers ticked by hand.
 */
#include "audio/plugin/plugin_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include <tinyxml2.h>

#include "core/xml_data_object.h"
#include "products/wah/pellow_wah.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::Audio::Plugin;
using Orlo::Audio::Plugin::Testing::CFakeInstance;
using Orlo::Audio::Plugin::Testing::CTestEnvironment;

namespace {

// The default of tips is 0, so a 1 read by a freshly connected plugin can only have come from the
// settings file.
constexpr const char* kGlobalModel =
    "<MODEL id='global'><PARAM id='tips' min='0' max='1' default='0' persistent='true'/></MODEL>";
// The link test sets linked to 1, a value that is neither this default nor the default of level,
// so a 1 in level shows the link at work.
constexpr const char* kSharedModel = "<MODEL id='shared'><PARAM id='linked' min='0' max='1' default='0' exposed='true'/></MODEL>";
constexpr const char* kModel = "<MODEL id='wah'><PARAM id='level' min='0' max='10' default='2' persistent='true'/>"
                               "<PARAM_LINK from='shared.linked' to='level'/></MODEL>";

// Runs function on the model thread and waits.
template <class F> void OnModelThread(F function)
{
    // The wait lets callers capture locals by reference, because the function has finished before
    // those locals go away. release() gives the raw command to the loop and nothing here deletes
    // it. The loop pointer is used unchecked, so the model loop must already exist.
    CAudioPluginModel::PeekModelLoop()->InvokeSync(Core::MakeCommand(std::move(function)).release(), true);
}

double ValueOf(AppEngine::ISkinModel* model, const char* id)
{
    // Stays -1 if the model has no parameter with this id. The ranges in this file's markup start
    // at 0, so -1 can't be mistaken for one of their values.
    double value = -1;
    OnModelThread([&] {
        if (auto* param = AppEngine::FindParamById(model->GetObjects(), id, false))
            value = param->GetValue();
    });
    return value;
}

void SetValueOf(AppEngine::ISkinModel* model, const char* id, double value)
{
    // Unlike ValueOf, this has no check for a missing parameter: the id must exist in the model.
    OnModelThread([&] { AppEngine::FindParamById(model->GetObjects(), id, false)->SetValue(value); });
}

class PluginModel : public ::testing::Test
{
protected:
    // The record keeps a pointer to the environment's paths, so a plugin connected to it looks for
    // its files in the test's own folders.
    PluginModel() { instance.record.Fields().dataPaths = &environment.GetPaths(); }

    // Replaces a file of the same name. The stream is a temporary, so the file is closed and
    // complete when the statement ends. Call this before Connect, which is when the plugin reads
    // the folder.
    void WriteModel(const char* name, const char* text)
    {
        const std::filesystem::path folder = std::filesystem::path(environment.DataFolder()) / "Model";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    // Plain joining of two strings: the folder must end with a separator, and a name such as
    // "../x.xml" leads out of it.
    std::string SettingsFile(const char* name) const
    {
        return std::string(environment.GetPaths().GetUserSettingsFolder()) + name;
    }

    // Declared before the instance so that it is destroyed after it: the record points into the
    // environment's paths.
    CTestEnvironment environment;
    CFakeInstance instance;
};

TEST_F(PluginModel, LoadsOnlyTheFilesThatExistAndKeepsTheModelInTheState)
{
    CAudioPluginModel plugin;
    plugin.Connect(&instance.record);
    EXPECT_EQ(plugin.GetModel(), nullptr);
    Serialization::CXmlDataObject empty("Preset");
    EXPECT_TRUE(plugin.SerializeTo(empty));
    EXPECT_EQ(empty.GetElement()->FirstChildElement(), nullptr) << "no model, nothing written";
    // Files are looked for while connecting, so the plugin is disconnected here and connected
    // again once the file exists.
    plugin.Connect(nullptr);

    WriteModel("model.model", "<MODEL id='wah'><PARAM id='level' min='0' max='10' default='2' persistent='true'/>"
                              "</MODEL>");
    plugin.Connect(&instance.record);
    ASSERT_NE(plugin.GetModel(), nullptr);
    EXPECT_EQ(plugin.GetSharedModel(), nullptr);
    EXPECT_EQ(plugin.GetGlobalModel(), nullptr);
    EXPECT_TRUE(plugin.IsEnabled());
    // 7 is neither the default 2 nor the 1 set later, so each check below can tell where the value
    // came from.
    SetValueOf(plugin.GetModel(), "level", 7);
    Serialization::CXmlDataObject state("Preset");
    EXPECT_TRUE(plugin.SerializeTo(state));
    // The model's record is named after the id in its markup, here "wah".
    ASSERT_NE(state.GetElement()->FirstChildElement("wah"), nullptr);

    // Moves the value away from the saved one, so the 7 read next must come from the state.
    SetValueOf(plugin.GetModel(), "level", 1);
    EXPECT_TRUE(plugin.DeSerializeFrom(state));
    EXPECT_EQ(ValueOf(plugin.GetModel(), "level"), 7);
    // A complete state without the model's record resets it to the markup's defaults.
    Serialization::CXmlDataObject other("Preset");
    EXPECT_TRUE(plugin.DeSerializeFrom(other));
    EXPECT_EQ(ValueOf(plugin.GetModel(), "level"), 2);
    plugin.Connect(nullptr);
    EXPECT_EQ(plugin.GetModel(), nullptr);
}

TEST_F(PluginModel, AFileWithAnErrorYieldsNoModelAndNothingCached)
{
    // Two kinds of error: this text is not well-formed XML, while the shared file below parses but
    // links two objects that do not exist. The second one must not leave a half-built model in the
    // cache.
    WriteModel("model.model", "<MODEL><PARAM id='broken'");
    WriteModel("shared.model", "<MODEL><PARAM_LINK from='nowhere' to='nothing'/></MODEL>");
    CAudioPluginModel plugin;
    plugin.Connect(&instance.record);
    EXPECT_EQ(plugin.GetModel(), nullptr);
    EXPECT_EQ(plugin.GetSharedModel(), nullptr);
    EXPECT_EQ(CAudioPluginModel::GetCachedModelCount(), 0);
    plugin.Connect(nullptr);
}

TEST_F(PluginModel, TwoInstancesShareTheSharedAndGlobalModelsUntilTheLastLetsGo)
{
    WriteModel("global.model", kGlobalModel);
    WriteModel("shared.model", kSharedModel);
    WriteModel("model.model", kModel);
    // Both plugins connect to the same record and so to the same folders, which makes them find
    // the same shared and global files.
    CAudioPluginModel first, second;
    first.Connect(&instance.record);
    second.Connect(&instance.record);
    ASSERT_NE(first.GetSharedModel(), nullptr);
    EXPECT_EQ(first.GetSharedModel(), second.GetSharedModel());
    EXPECT_EQ(first.GetGlobalModel(), second.GetGlobalModel());
    EXPECT_NE(first.GetModel(), second.GetModel());
    // The two entries are the shared and the global model. The instance models differ per plugin
    // and are not counted.
    EXPECT_EQ(CAudioPluginModel::GetCachedModelCount(), 2);

    // The shared object drives both instance models.
    std::atomic<int> changes{0};
    // The counter is atomic because the event can run it on the model thread while the test reads
    // it from its own.
    auto counter = Core::MakeCommand([&] { ++changes; });
    first.GetModelChangeEvent()->AddListener(counter.get());
    SetValueOf(first.GetSharedModel(), "linked", 1);
    EXPECT_EQ(ValueOf(first.GetModel(), "level"), 1);
    EXPECT_EQ(ValueOf(second.GetModel(), "level"), 1);
    // At least one, since the number of notifications for one change is not fixed here.
    EXPECT_GE(changes.load(), 1);
    // The command is a local object, so it must leave the event before it is destroyed.
    first.GetModelChangeEvent()->Disconnect(counter.get());

    // An explicit unload followed by a disconnect must give up this instance's hold just once. A
    // second release would drop the models the other plugin still uses, and the count would fall
    // below 2.
    first.UnloadModelAndSharedModel();
    first.Connect(nullptr);
    EXPECT_EQ(CAudioPluginModel::GetCachedModelCount(), 2) << "the second instance still holds them";
    EXPECT_EQ(ValueOf(second.GetSharedModel(), "linked"), 1);
    second.Connect(nullptr);
    EXPECT_EQ(CAudioPluginModel::GetCachedModelCount(), 0);
}

TEST_F(PluginModel, TheGlobalStateSurvivesTheProcessInItsSettingsFile)
{
    WriteModel("global.model", kGlobalModel);
    {
        CAudioPluginModel plugin;
        plugin.Connect(&instance.record);
        ASSERT_NE(plugin.GetGlobalModel(), nullptr);
        SetValueOf(plugin.GetGlobalModel(), "tips", 1);
        // The value has to reach the file by the time the plugin is disconnected and destroyed.
        // The next block starts with a new plugin that has only the file to read from.
        plugin.Connect(nullptr);
    }
    EXPECT_TRUE(std::filesystem::exists(SettingsFile("global.xml")));
    {
        CAudioPluginModel plugin;
        plugin.Connect(&instance.record);
        EXPECT_EQ(ValueOf(plugin.GetGlobalModel(), "tips"), 1);
        plugin.Connect(nullptr);
    }
    // Removed while no plugin is connected, so the next one finds no saved value.
    std::filesystem::remove(SettingsFile("global.xml"));
    CAudioPluginModel plugin;
    plugin.Connect(&instance.record);
    EXPECT_EQ(ValueOf(plugin.GetGlobalModel(), "tips"), 0) << "the markup's default again";
    plugin.Connect(nullptr);
}

TEST_F(PluginModel, UnsafeModelNamesNeverChooseTheStateFile)
{
    // 250 characters are well over the 100 that the name check at the end of this test accepts.
    const std::string longName(250, 'n');
    for (const std::string& name : {std::string("../x"), std::string("a/b"), std::string(".h"), longName}) {
        SCOPED_TRACE(name.substr(0, 10));
        WriteModel("global.model", ("<MODEL id='" + name +
                                    "'><PARAM id='tips' min='0' max='1' default='0' persistent='true'/></MODEL>")
                                       .c_str());
        CAudioPluginModel plugin;
        plugin.Connect(&instance.record);
        ASSERT_NE(plugin.GetGlobalModel(), nullptr);
        SetValueOf(plugin.GetGlobalModel(), "tips", 1);
        plugin.Connect(nullptr);
        EXPECT_TRUE(std::filesystem::exists(SettingsFile("global.xml"))) << "named after the file's title";
        EXPECT_FALSE(std::filesystem::exists(SettingsFile("../x.xml")));
        // Each pass must create the file itself. Left in place, it would satisfy the next pass's
        // check and bring its saved value along.
        std::filesystem::remove(SettingsFile("global.xml"));
    }
    const struct
    {
        const char* name;
        bool safe;
    } cases[] = {{"global", true}, {"My_Model-2.v1", true}, {"", false}, {".hidden", false},
                 {"a/b", false},   {"a\\b", false},         {"..", false}, {"sp ace", false}};
    // Letters, digits, underscore, hyphen and inner dots pass. An empty name, a leading dot,
    // either kind of slash and a space do not.
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeStateFileName(c.name), c.safe) << c.name;
    // The longest accepted name has 100 characters, and 101 is the first length refused.
    EXPECT_TRUE(IsSafeStateFileName(std::string(100, 'a').c_str()));
    EXPECT_FALSE(IsSafeStateFileName(std::string(101, 'a').c_str()));
}

TEST_F(PluginModel, EnablingFromTheHostAndTheModelThreadDoesNotDeadlock)
{
    WriteModel("shared.model", kSharedModel);
    WriteModel("model.model", kModel);
    CAudioPluginModel plugin;
    plugin.Connect(&instance.record);
    ASSERT_NE(plugin.GetModel(), nullptr);
    std::atomic<int> changes{0};
    auto counter = Core::MakeCommand([&] { ++changes; });
    plugin.GetEnableChangedEvent()->AddListener(counter.get());
    plugin.SetEnabled(false);
    EXPECT_FALSE(plugin.IsEnabled());
    // Here the caller is the model thread itself. If SetEnabled simply queued work for that thread
    // and waited, it would wait for itself and the test would hang.
    OnModelThread([&] {
        plugin.SetEnabled(true);
        EXPECT_TRUE(plugin.IsEnabled());
    });
    std::thread host([&] {
        // Even steps disable and odd ones enable. The last step is 19, which is odd, so the plugin
        // ends up enabled.
        for (int i = 0; i < 20; ++i)
            plugin.SetEnabled(i % 2 != 0);
    });
    host.join();
    EXPECT_TRUE(plugin.IsEnabled());
    // The two calls before the host thread, off and on again, are already two changes.
    EXPECT_GE(changes.load(), 2);
    plugin.GetEnableChangedEvent()->Disconnect(counter.get());
    plugin.Connect(nullptr);
}

// Runs the model thread's timers by hand: n steps of 10 ms.
void TickModelTimers(int steps)
{
    // Each step waits for the timers to run on the model thread, so their work is done when this
    // returns.
    for (int i = 0; i < steps; ++i)
        OnModelThread([] { CAudioPluginModel::PeekModelLoop()->GetTimerSerializer().Execute(); });
}

TEST(WahModel, TheShippedModelFilesFollowTheWahsInputsAndMIDI)
{
    // The model thread's own timers never fire: the test ticks them.
    Testing::CFrozenCounter counter;
    // Set before the internals exist, so that the model loop takes this counter from its start.
    CAudioPluginModel::SetModelLoopCounter(&counter);
    CTestEnvironment environment;
    Testing::LinkShippedDataFolder(environment);

    auto internals = Testing::MakeInternals(new Audio::DSP::Filters::CStereoPellowWah, environment.GetSettings());
    Testing::CParamObjects params(internals->GetInputParamsInfo());
    Testing::CShutdownAtEnd shutdownAtEnd(internals);
    internals->ConnectModel(&params, nullptr, nullptr, nullptr);
    CAudioPluginModel& plugin = internals->GetPluginModel();
    ASSERT_NE(plugin.GetModel(), nullptr);
    ASSERT_NE(plugin.GetSharedModel(), nullptr);
    ASSERT_NE(plugin.GetGlobalModel(), nullptr);
    AppEngine::ISkinModel* model = plugin.GetModel();

    // "Position" (input 3) reaches the model's pedal on the model thread's next ticks.
    params.GetAt(3)->SetValue(70);
    // Five steps give the value time to pass from the input to the pedal. Without them nothing
    // would move, since the timers do not fire on their own.
    TickModelTimers(5);
    EXPECT_EQ(ValueOf(model, "pedal"), 70);

    // A control change: its number is kept, and a new number releases the held pedal.
    SetValueOf(model, "pedal_hold", 1);
    // 74 is the controller number, which is what last_cc must show afterwards.
    internals->GetMIDIController().GetEditableLastMessage().SetMessage({1, 74, 5}, false);
    TickModelTimers(5);
    EXPECT_EQ(ValueOf(model, "last_cc"), 74);
    EXPECT_EQ(ValueOf(model, "pedal_hold"), 0);

    // The instance's state carries the model's record.
    Serialization::CXmlDataObject state("Preset");
    // In the host's state the model's record sits one level down, as "wah" inside a "model"
    // element, next to the rest of the instance's state.
    EXPECT_TRUE(internals->SerializeForHost(state));
    tinyxml2::XMLElement* record = state.GetElement()->FirstChildElement("model");
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->FirstChildElement("wah"), nullptr);
    // Replaced by 3 so that the 74 read below can only come from the state.
    SetValueOf(model, "last_cc", 3);
    EXPECT_TRUE(internals->DeSerializeForHost(state));
    EXPECT_EQ(ValueOf(model, "last_cc"), 74);
    EXPECT_TRUE(plugin.IsEnabled()) << "enabled again after the state was read";

    // Shutdown lets the models go while the internals still exist. The plugin variable is a
    // reference into the internals, so these checks must come before the reset.
    internals->Shutdown();
    EXPECT_EQ(plugin.GetModel(), nullptr);
    EXPECT_EQ(plugin.GetGlobalModel(), nullptr);
    internals.reset();
    // The counter is a local object, so the static setting must let go of it before the test
    // returns, and only after the internals that used it are gone.
    CAudioPluginModel::SetModelLoopCounter(nullptr);
}

} // namespace
