/*
 * Tests how an instance describes itself to skin markup and how a model file is loaded with that
 * description. The first part collects name and value pairs from a connection record and compares
 * them, order included, for a full, an empty and a reduced record. The second part writes a small
 * model file, loads it through the fixture and looks up which objects ended up in the model. A
 * load runs a hook, pre-parses the text and then parses it, and the stage that fails decides what
 * stays registered.
 */
#include "audio/plugin/plugin_defines.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "audio/plugin/data_paths.h"
#include "core/message_log.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"

using namespace Orlo;
using namespace Orlo::Audio::Plugin;
using Orlo::Audio::Plugin::Testing::CFakeInstance;
using Orlo::Audio::Plugin::Testing::CManualTimers;

namespace {

using Defines = std::vector<std::pair<std::string, std::string>>;

// Copies each pair into strings, so the callback's pointers need not outlive the call. Order and
// duplicates are kept, which lets a test compare the whole sequence. A null value would break the
// string construction.
Defines Collect(const IPluginGUIConnections& record)
{
    Defines defines;
    AddPluginDefines(record, [&](const char* name, const char* value) { defines.emplace_back(name, value); });
    return defines;
}

// Data paths with the folders given, unnormalised on purpose.
class CPaths final : public CAudioPluginFilePathsBase
{
public:
    // Writes the base class's folders directly, so the strings reach the defines exactly as the
    // test spelled them.
    CPaths(const char* data, const char* settings, const char* documents)
    {
        m_dataFolder = data;
        m_userSettingsFolder = settings;
        m_userDataFolder = documents;
    }
};

TEST(PluginDefines, AllInTableOrderOnACommaDecimalThread)
{
    CFakeInstance instance;
    CPaths paths("/opt/x/Pellow Wah data", "/home/u/.config/Tarvo Audio/Pellow Wah//",
                 "/home/u/Documents/Tarvo Audio/../Tarvo Audio/Pellow Wah");
    instance.record.Fields().dataPaths = &paths;
    Defines defines;
    // uselocale switches the calling thread alone, so a thread of its own keeps the comma locale
    // away from the rest of the test program.
    std::thread thread([&] {
        // newlocale returns null where the German locale is not installed; the defines are then
        // collected under the thread's normal locale and the same result is expected.
        locale_t comma = newlocale(LC_ALL_MASK, "de_DE.utf8", nullptr);
        locale_t previous = comma ? uselocale(comma) : nullptr;
        defines = Collect(instance.record);
        if (comma) {
            // The old locale has to be back in place before freelocale, because a locale still in
            // use must not be freed.
            uselocale(previous);
            freelocale(comma);
        }
    });
    thread.join();
    // The two user folders come out normalised: the doubled slash becomes one, the detour over
    // ".." disappears, and a missing final slash is added. The data path keeps its spelling,
    // without a final slash.
    const Defines expected = {
        {"PLUGIN_AUDIO_INPUTS_COUNT", "2"},
        {"PLUGIN_AUDIO_OUTPUTS_COUNT", "2"},
        {"PLUGIN_NAME", GetProductInfo().GetName()},
        {"PLUGIN_VERSION", GetProductInfo().GetVersion()},
        {"PLUGIN_COPYRIGHT", GetProductInfo().GetCopyright() ? GetProductInfo().GetCopyright() : ""},
        {"PLUGIN_MANUFACTURER", GetProductInfo().GetVendor()},
        {"PLUGIN_USER_DOCUMENTS_PATH", "/home/u/Documents/Tarvo Audio/Pellow Wah/"},
        {"PLUGIN_USER_DATA_PATH", "/home/u/.config/Tarvo Audio/Pellow Wah/"},
        {"PLUGIN_DATA_PATH", "/opt/x/Pellow Wah data"},
        {"PLUGIN_INPUT_PARAMS_COUNT", "3"},
        {"PLUGIN_INPUT_STRINGS_COUNT", "0"},
        {"PLUGIN_INPUT_CURVES_COUNT", "0"},
        {"PLUGIN_INPUT_SURFACES_COUNT", "0"},
        {"PLUGIN_INPUT_CUSTOM_PROPERTIES_COUNT", "1"},
        {"PLUGIN_OUTPUT_PARAMS_COUNT", "1"},
        {"PLUGIN_PRIVATE_OUTPUT_PARAMS_COUNT", "1"},
        {"PLUGIN_OUTPUT_STRINGS_COUNT", "0"},
        {"PLUGIN_OUTPUT_CURVES_COUNT", "0"},
        {"PLUGIN_OUTPUT_SURFACES_COUNT", "0"},
        {"PLUGIN_OUTPUT_CUSTOM_PROPERTIES_COUNT", "0"},
        {"PLUGIN_FORMAT", "VST3"},
        {"PLUGIN_HAS_CPU_METER", "1"},
        {"PLUGIN_HAS_TRANSPORT_CONTROL", "1"},
        {"PLUGIN_HAS_AUDIO_IO_CONFIG", "1"},
    };
    EXPECT_EQ(defines, expected);
}

TEST(PluginDefines, MissingRecordPartsLeaveTheirDefinesOut)
{
    // Of the 24 defines in the full list, nine need parts this record lacks: two channel counts,
    // four product texts and three paths. Eleven counts and four facility defines remain, which
    // makes 15.
    CGUIConnections empty;
    Defines defines = Collect(empty);
    ASSERT_EQ(defines.size(), 15u) << "the counts and the four facility defines only";
    EXPECT_EQ(defines.front(), (std::pair<std::string, std::string>{"PLUGIN_INPUT_PARAMS_COUNT", "0"}));
    EXPECT_EQ(defines.back(), (std::pair<std::string, std::string>{"PLUGIN_HAS_AUDIO_IO_CONFIG", "0"}));

    // This product: no engine, no CPU meter, no I/O choice; paths without a user folder.
    CFakeInstance instance;
    CPaths paths("/d", "", "");
    CGUIConnectionFields& f = instance.record.Fields();
    // The transport define depends on the engine, so clearing the connection context turns it to
    // 0.
    f.connectionContext = nullptr;
    f.cpuMeter = nullptr;
    f.selectedIOConfig = nullptr;
    f.dataPaths = &paths;
    defines = Collect(instance.record);
    // The marker for a missing name differs from an empty string, so a define that was left out
    // cannot pass for one that is empty.
    auto value = [&](const char* name) {
        for (const auto& [n, v] : defines) {
            if (n == name)
                return v;
        }
        return std::string("<unset>");
    };
    // An unset user folder gives an empty define, not a lone slash from the normalising.
    EXPECT_EQ(value("PLUGIN_USER_DOCUMENTS_PATH"), "");
    EXPECT_EQ(value("PLUGIN_DATA_PATH"), "/d");
    EXPECT_EQ(value("PLUGIN_HAS_CPU_METER"), "0");
    EXPECT_EQ(value("PLUGIN_HAS_TRANSPORT_CONTROL"), "0");
    EXPECT_EQ(value("PLUGIN_HAS_AUDIO_IO_CONFIG"), "0");
}

class ModelMarkup : public ::testing::Test
{
protected:
    // With null text no file is written, so the load meets a missing file. The outcome of the hook
    // is reported through hookRan when the caller passes one.
    bool Load(const char* text, AppEngine::ISkinModel* first = nullptr, bool* hookRan = nullptr)
    {
        const std::string path = folder / "m.model";
        if (text)
            folder.MakeFile("m.model", text);
        return LoadPluginModelMarkup(path.c_str(), model, instance.record, &log, nullptr, nullptr, first, nullptr,
                                     [hookRan](AppEngine::ICustomAppModel& factory, const char*) {
                                         if (hookRan)
                                             *hookRan = true;
                                         // Set on each load so that a test can use the name in its
                                         // markup and see that the hook's defines take part in the
                                         // expansion.
                                         factory.SetDefine("HOOKED", "yes");
                                     });
    }

    CTempFolder folder;
    CManualTimers timers;
    CoreUtilities::CMemMessageLog log;
    CFakeInstance instance;
    // Declared last because it takes the addresses of timers and log; it is therefore also
    // destroyed before them.
    AppEngine::CSkinModel model{&timers, nullptr, nullptr, &log};
};

TEST_F(ModelMarkup, AMissingFileRunsTheHookAndRegistersNothing)
{
    bool hookRan = false;
    // The hook runs before the file is found to be missing, so it cannot be taken as a sign that
    // the load succeeded.
    EXPECT_FALSE(Load(nullptr, nullptr, &hookRan));
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "midi.last_message"), nullptr);
    EXPECT_GE(log.GetCount(0), 1u);
}

TEST_F(ModelMarkup, OnlyReferencedBuiltInsAreMadeAndDefinesExpand)
{
    // The id mixes a define of the instance with one of the hook: VST3, an underscore and yes.
    EXPECT_TRUE(Load("<MODEL id='$PLUGIN_FORMAT$_$HOOKED$'><REQUIRED_OBJECTS object_ids='dsp.sample_rate'/>"
                     "</MODEL>"));
    EXPECT_STREQ(model.GetName(), "VST3_yes");
    auto& objects = model.GetObjects();
    EXPECT_NE(Orlo::TestLookups::GetObject(objects, "dsp.sample_rate"), nullptr);
    EXPECT_NE(Orlo::TestLookups::GetObject(objects, "midi.last_message"), nullptr)
        << "always made with a MIDI controller";
    // Neither this id nor the next one appears in the markup, so neither object is made.
    EXPECT_EQ(Orlo::TestLookups::GetObject(objects, "dsp.input0"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(objects, "dsp.max_block_size"), nullptr);
}

// Needs an entry that matches in both kind and full text; a message that merely contains the text
// does not count.
bool Logged(const CoreUtilities::CMemMessageLog& log, int kind, const std::string& text)
{
    for (const auto& entry : log.GetEntries()) {
        if (entry.kind == kind && text == entry.text.GetString())
            return true;
    }
    return false;
}

TEST_F(ModelMarkup, APreParseFailureRegistersNothing)
{
    // The MODEL element is not closed, so the text fails as XML before the required object is
    // made.
    EXPECT_FALSE(Load("<MODEL><REQUIRED_OBJECTS object_ids='dsp.latency'/>"));
    EXPECT_GE(log.GetCount(0), 1u);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "dsp.latency"), nullptr);
}

TEST_F(ModelMarkup, AParseFailureKeepsWhatWasRegistered)
{
    // Well formed, so the pre-parse passes; the link to an object that does not exist fails the parse.
    EXPECT_FALSE(Load("<MODEL><REQUIRED_OBJECTS object_ids='dsp.latency'/><PARAM id='p'/>"
                      "<PARAM_LINK from='nothing' to='p'/></MODEL>"));
    EXPECT_TRUE(Logged(log, 0, "Fatal error: model parsing failed"));
    // Registration comes before the parse that fails and is not undone, so a caller has to clear
    // the model itself.
    EXPECT_NE(Orlo::TestLookups::GetObject(model.GetObjects(), "dsp.latency"), nullptr);
    model.Clear();
}

TEST_F(ModelMarkup, ExposedObjectsOfAnotherModelAreSharedWhenReferenced)
{
    DataModel::Objects::CMTCaptureParam linked, hidden, unused; // outlive the models that show them
    AppEngine::CSkinModel shared(&timers, nullptr, nullptr, &log);
    // This name becomes the prefix under which the loaded model refers to the objects, as in
    // shared.linked.
    shared.SetName("shared");
    shared.AddParam("linked", &linked, nullptr, 0);
    shared.AddParam("hidden", &hidden, nullptr, 0);
    shared.AddParam("unused", &unused, nullptr, 0);
    // Exposing is a step apart from adding: hidden is added as well but stays invisible to other
    // models.
    ASSERT_TRUE(shared.AddExposedObject("linked", nullptr));
    ASSERT_TRUE(shared.AddExposedObject("unused", nullptr));
    // The load succeeds although shared.hidden cannot be resolved; an unknown required id is not
    // an error here.
    EXPECT_TRUE(Load("<MODEL><REQUIRED_OBJECTS object_ids='shared.linked;shared.hidden'/></MODEL>", &shared));
    // The same address is expected, so the parameter is shared and not copied.
    EXPECT_EQ(AppEngine::FindParamById(model.GetObjects(), "shared.linked", false), &linked);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "shared.hidden"), nullptr) << "not exposed";
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "shared.unused"), nullptr) << "not referenced";
    // model belongs to the fixture and outlives this body, while linked and shared are locals.
    // Clearing drops the pointer to linked before that object is destroyed.
    model.Clear();
}

} // namespace
