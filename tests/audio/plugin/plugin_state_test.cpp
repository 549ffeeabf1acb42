/*
 * Tests the plugin's state from the XML record up to the binary block a host keeps. Instances are
 * set up, written to text and read back by others, under a context that decides which parts
 * belong: none for the host, "Undo", "Preset" or "Init". Golden files fix the exact bytes for each
 * context. The host's block puts a four-byte length in front of the text and a NUL after it. The
 * remaining tests feed the reader incomplete, older, damaged and oversized input and check what is
 * kept, reset or refused.
 */
#include "audio/plugin/plugin_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/named_attributes.h"
#include "core/xml_data_object.h"
#include "datamodel/object_metadata.h"
#include "datamodel/persistency_policy.h"
#include "products/wah/pellow_wah.h"
#include "tests/audio/plugin/plugin_test_support.h"

namespace Orlo::Audio::Plugin {
namespace {

using Testing::CParamObjects;
using Testing::MakeInternals;

// Without the environment variable the path is relative, so the tests must then run from the
// folder that holds tests/data.
std::string TestDataPath(const char* name)
{
    const char* root = std::getenv("ORLO_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/audio/plugin/" + name;
}

// Binary mode keeps line ends as they are, which the byte comparisons rely on. A file that can't
// be opened gives an empty string, so a missing golden file shows up as a failed comparison.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A wah instance with the parameter objects a format adapter would connect.
struct CInstance
{
    // By default the instances use one environment's settings, so files that a test leaves in its
    // folders could be seen by others.
    explicit CInstance(IStaticSettings& settings = Testing::WahTestEnvironment().GetSettings(),
                       const char* hostFormatName = "VST3")
    {
        internals = MakeInternals(new DSP::Filters::CStereoPellowWah, settings, hostFormatName);
        inputs = std::make_unique<CParamObjects>(internals->GetInputParamsInfo());
        outputs = std::make_unique<CParamObjects>(internals->GetOutputParamsInfo());
        // The internals get plain pointers here, while this struct keeps ownership of both
        // objects.
        internals->ConnectParamObjects(inputs.get(), outputs.get());
    }

    double Value(int index) const { return inputs->GetAt(index)->GetValue(); }
    void Set(int index, double value) { inputs->GetAt(index)->SetValue(value); }
    // A value a quarter of the way through the parameter's range.
    double QuarterValue(int index) const
    {
        // A range from -12 to 12 gives -12 + 0.25 * 24 = -6.
        const auto& info = *internals->GetInputParamsInfo().GetAt(index);
        return info.GetMin() + 0.25 * (info.GetMax() - info.GetMin());
    }

    // The parameter objects die after the internals, which let them go first.
    std::unique_ptr<CParamObjects> inputs;
    std::unique_ptr<CParamObjects> outputs;
    std::unique_ptr<CAudioPluginInternals> internals;
};

// With a null context no context attribute is set at all, which is how a host state is marked. The
// second flag says that the MIDI controller belongs to a plugin hosting this one.
Containers::CNamedAttributes MakeContext(const char* context, bool controllerLocked = false)
{
    Containers::CNamedAttributes attributes;
    if (context)
        attributes.SetValue(DataModel::kApplicativeContext, context);
    if (controllerLocked)
        attributes.SetValue("host_controller_locked", "true");
    return attributes;
}

// The state as an indented file text, as presets are stored.
std::string WriteState(const CAudioPluginInternalsBase& internals, const char* context)
{
    const Containers::CNamedAttributes attributes = MakeContext(context);
    Serialization::CXmlDataObject document("Preset");
    // The document is given the address of the attributes, so they are declared first and outlive
    // it.
    document.SetContext(&attributes);
    EXPECT_TRUE(internals.Serialize(document));
    CTempFolder folder;
    const std::string path = folder / "state.preset";
    EXPECT_TRUE(document.SaveFile(path.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
    // The file is read into the result before the temporary folder is destroyed at the end of the
    // function.
    return ReadFile(path);
}

// With incremental set, the text counts as a partial record and what it lacks is left alone.
// Otherwise it is a complete state, and missing parameters go back to their defaults.
void ReadState(CAudioPluginInternalsBase& internals, const std::string& text, const char* context,
               bool incremental = false, bool controllerLocked = false)
{
    const Containers::CNamedAttributes attributes = MakeContext(context, controllerLocked);
    Serialization::CXmlDataObject document("Root", Serialization::CXmlBaseDataObject::kAttributeMode, incremental);
    document.SetContext(&attributes);
    ASSERT_TRUE(document.Parse(text.c_str()));
    EXPECT_TRUE(internals.DeSerialize(document));
}

struct GoldenCase
{
    const char* context;
    const char* file;
};

// Host and Undo name the same file on purpose: both contexts must produce the same bytes.
constexpr GoldenCase kGoldenCases[] = {
    {nullptr, "state_host.xml"},   // getState
    {"Undo", "state_host.xml"},    // undo snapshots are host states
    {"Preset", "state_preset.xml"}, // no program name, path, program-change group
    {"Init", "state_init.xml"},    // the user default keeps the program-change group
};

TEST(PluginState, EveryContextWritesItsGoldenRecordAndReadsItBack)
{
    for (const GoldenCase& c : kGoldenCases) {
        SCOPED_TRACE(c.context ? c.context : "host");
        // Each context gets a new instance, so nothing read or set in one pass carries over to the
        // next.
        CInstance instance;
        // Input 1 (the input gain) is locked: presets leave it alone.
        instance.Set(4, instance.QuarterValue(4));
        instance.Set(9, instance.QuarterValue(9));
        instance.internals->GetProgramChangeChannel().SetValue(3);
        const std::string factory = instance.internals->GetPresetsManager().GetFactoryFolder();
        // The folder is joined to the name directly, so it must end with a separator.
        instance.internals->GetPresetsManager().SetCurrentPresetPathOnly((factory + "Factory/Warm.preset").c_str());
        instance.internals->GetPresetsManager().SetCurrentPresetName("Warm");
        const std::string text = WriteState(*instance.internals, c.context);
        const std::string golden = TestDataPath(c.file);
        // With this variable set, the run rewrites the golden files and the comparison below then
        // passes by itself. The Undo case is left out because it shares the host's file: it must
        // match what the host case wrote, not replace it.
        if (std::getenv("ORLO_WRITE_GOLDEN") && !(c.context && std::strcmp(c.context, "Undo") == 0))
            std::ofstream(golden, std::ios::binary) << text;
        EXPECT_EQ(text, ReadFile(golden));

        // Another instance reads the golden record and writes the same bytes. The user default
        // carries the program name and path, but reading it leaves them to the presets.
        CInstance copy;
        if (c.context && std::strcmp(c.context, "Init") == 0) {
            copy.internals->GetPresetsManager().SetCurrentPresetPathOnly((factory + "Factory/Warm.preset").c_str());
            copy.internals->GetPresetsManager().SetCurrentPresetName("Warm");
        }
        ReadState(*copy.internals, ReadFile(golden), c.context);
        // Writing the same bytes again shows that the read lost nothing this context stores.
        EXPECT_EQ(WriteState(*copy.internals, c.context), text);
    }
}

TEST(PluginState, AHostStateRestoresAnotherInstanceExactly)
{
    CInstance source;
    // Moves every input, so the loop that compares the two instances covers the whole list.
    for (int i = 0; i < source.inputs->GetCount(); ++i)
        source.Set(i, source.QuarterValue(i));
    CAudioPluginInternalsBase& a = *source.internals;
    a.GetMIDIInputDefault().SetValue(false);
    a.GetMIDIOutputDefault().SetValue(false);
    IMIDICCSetting& setting = *a.GetMIDIController().GetInputSettings().GetAt(4);
    setting.SetMIDIEnabled(true);
    setting.SetChannel(7);
    setting.SetNumber(74);
    setting.SetCurve(9);
    // The minimum is above the maximum on purpose: a reversed range must come back as it was,
    // neither swapped nor clamped.
    setting.SetMin(0.5);
    setting.SetMax(0.25);
    a.GetMIDIController().SetMidiOutForInputParamsEnabled(true);
    a.GetMIDIController().SetMidiOutForBankSelectEnabled(true);
    a.GetMIDIController().GetTriggerSetting(2).SetNumber(99);
    a.GetMIDIController().GetTriggerSetting(2).SetMIDIEnabled(true);
    a.GetProgramChangeChannel().SetValue(11);
    a.GetCyclePresetsInBank().SetValue(true);
    // The current program: a user preset, found again by the other instance.
    const std::string userPreset = std::string(a.GetPresetsManager().GetUserFolder()) + "Mine/Solo.preset";
    // The folder and the file must exist before the rescan, since the rescan is what puts the
    // preset on the list. Only then can setting its path select a program with an index of 0 or
    // more.
    std::filesystem::create_directories(std::filesystem::path(userPreset).parent_path());
    std::ofstream(userPreset, std::ios::binary) << "<Preset version=\"4\"/>";
    a.GetPresetsManager().RescanUserPresets();
    a.GetPresetsManager().SetCurrentPresetFilePath(userPreset.c_str());
    const int program = a.GetPresetsManager().GetCurrentProgram();
    EXPECT_GE(program, 0);

    std::vector<uint8_t> blob;
    ASSERT_TRUE(WriteHostStateBlob(a, blob));
    // The next lines read four bytes, so a shorter block has to stop the test here.
    ASSERT_GE(blob.size(), 4u);
    // The length is stored with its lowest byte first: 44, 1, 0, 0 would be 44 + 256 = 300. The
    // last byte is cast before the shift because as an int a value of 128 or more would run into
    // the sign bit.
    const uint32_t n = blob[0] | blob[1] << 8 | blob[2] << 16 | uint32_t(blob[3]) << 24;
    // The length counts the text and its closing NUL but not the four bytes of the length itself.
    EXPECT_EQ(n, blob.size() - 4);
    EXPECT_EQ(blob.back(), 0);

    CInstance target;
    ASSERT_TRUE(ReadHostStateBlob(*target.internals, blob.data(), blob.size()));
    CAudioPluginInternalsBase& b = *target.internals;
    // Compared exactly and without a tolerance, so the text has to carry every digit a double
    // needs.
    for (int i = 0; i < source.inputs->GetCount(); ++i)
        EXPECT_EQ(target.Value(i), source.Value(i)) << i;
    EXPECT_FALSE(b.GetMIDIInputDefault().GetValue());
    EXPECT_FALSE(b.GetMIDIOutputDefault().GetValue());
    const IMIDICCSetting& restored = *b.GetMIDIController().GetInputSettings().GetAt(4);
    EXPECT_TRUE(restored.IsMIDIEnabled());
    EXPECT_EQ(restored.GetChannel(), 7);
    EXPECT_EQ(restored.GetNumber(), 74);
    EXPECT_EQ(restored.GetCurve(), 9);
    EXPECT_EQ(restored.GetMin(), 0.5);
    EXPECT_EQ(restored.GetMax(), 0.25);
    EXPECT_TRUE(b.GetMIDIController().IsMidiOutForInputParamsEnabled());
    EXPECT_TRUE(b.GetMIDIController().IsMidiOutForBankSelectEnabled());
    // This switch was not touched in the source. It shows that the outgoing MIDI switches are
    // stored one by one and not as a single flag.
    EXPECT_FALSE(b.GetMIDIController().IsMidiOutForProgramChangeEnabled());
    EXPECT_EQ(b.GetMIDIController().GetTriggerSetting(2).GetNumber(), 99);
    EXPECT_TRUE(b.GetMIDIController().GetTriggerSetting(2).IsMIDIEnabled());
    EXPECT_EQ(b.GetProgramChangeChannel().GetValue(), 11);
    EXPECT_TRUE(b.GetCyclePresetsInBank().GetValue());

    // The target was created after the file, so its own list contains the preset and the stored
    // path leads to the same index.
    EXPECT_EQ(b.GetPresetsManager().GetCurrentProgram(), program);
    EXPECT_EQ(std::string(b.GetPresetsManager().GetCurrentPresetName().GetString()), "Solo");

    std::vector<uint8_t> again;
    ASSERT_TRUE(WriteHostStateBlob(b, again));
    // Skips the length field and compares the text with its NUL. Writing the restored state again
    // must give the same text.
    EXPECT_EQ(std::string(again.begin() + 4, again.end()), std::string(blob.begin() + 4, blob.end()));
    // The user folder belongs to the environment and not to this test, so the preset is removed
    // again to keep it out of other tests' lists.
    std::filesystem::remove_all(std::filesystem::path(userPreset).parent_path());
}

TEST(PluginState, LockedBypassKeepsItsValueInAPresetButFollowsAHostState)
{
    CInstance source;
    source.Set(0, 1.0);
    // Both texts come from the same instance with bypass at 1.0, so only the context can explain
    // the different results below.
    const std::string host = WriteState(*source.internals, nullptr);
    const std::string preset = WriteState(*source.internals, "Preset");

    CInstance target;
    ReadState(*target.internals, preset, "Preset");
    // The target's bypass starts at 0.0, and a preset must neither switch it on nor reset it.
    EXPECT_EQ(target.Value(0), 0.0);
    ReadState(*target.internals, host, nullptr);
    EXPECT_EQ(target.Value(0), 1.0);
}

TEST(PluginState, AControllerOwnedByTheHostingPluginIsLeftAlone)
{
    CInstance source;
    source.internals->GetMIDIInputDefault().SetValue(false);
    source.internals->GetMIDIController().GetInputSettings().GetAt(1)->SetNumber(55);
    source.internals->GetProgramChangeChannel().SetValue(9);
    source.internals->GetMIDIController().GetTriggerSetting(0).SetNumber(12);
    source.internals->GetCyclePresetsInBank().SetValue(true);
    // GetLockedAttribute returns a pointer the caller owns, hence the unique_ptr. Setting the
    // attribute to 1.0 in the source adds the lock itself to what must not reach the target.
    std::unique_ptr<DataModel::TICaptureObject<double, DataModel::Objects::IConstParamInfo>> lock(
        DataModel::GetLockedAttribute(source.internals->GetMIDIControllerInfo().GetMetadata()));
    ASSERT_TRUE(lock);
    lock->SetValue(1.0);
    source.Set(3, source.QuarterValue(3));
    // Written as "Init" because that context includes the program-change group, which a preset
    // leaves out.
    const std::string text = WriteState(*source.internals, "Init");

    CInstance target;
    // The target's own values are noted before the read, so the checks need no fixed numbers for
    // them.
    const int channel = target.internals->GetProgramChangeChannel().GetValue();
    const int number = target.internals->GetMIDIController().GetInputSettings().GetAt(1)->GetNumber();
    // A complete state with the controller marked as the host plugin's. Everything about the
    // controller must stay, even though the text holds other values.
    ReadState(*target.internals, text, "Init", false, true);
    EXPECT_TRUE(target.internals->GetMIDIInputDefault().GetValue());
    EXPECT_EQ(target.internals->GetMIDIController().GetInputSettings().GetAt(1)->GetNumber(), number);
    EXPECT_EQ(target.internals->GetProgramChangeChannel().GetValue(), channel);
    EXPECT_EQ(target.internals->GetMIDIController().GetTriggerSetting(0).GetNumber(), 0);
    EXPECT_FALSE(target.internals->GetCyclePresetsInBank().GetValue());
    std::unique_ptr<DataModel::TICaptureObject<double, DataModel::Objects::IConstParamInfo>> targetLock(
        DataModel::GetLockedAttribute(target.internals->GetMIDIControllerInfo().GetMetadata()));
    EXPECT_EQ(targetLock->GetValue(), 0.0);
    // The parameters still load.
    EXPECT_EQ(target.Value(3), source.Value(3));

    // Without the attribute the same state takes over the controller.
    ReadState(*target.internals, text, "Init");
    // The same text now changes these settings, which proves that they were in it during the first
    // read and were held back by the attribute alone.
    EXPECT_FALSE(target.internals->GetMIDIInputDefault().GetValue());
    EXPECT_EQ(target.internals->GetMIDIController().GetInputSettings().GetAt(1)->GetNumber(), 55);
    EXPECT_EQ(target.internals->GetProgramChangeChannel().GetValue(), 9);
}

TEST(PluginState, MissingParametersTakeDefaultsOnlyFromACompleteState)
{
    CInstance instance;
    instance.Set(4, instance.QuarterValue(4));
    const std::string noParams = R"(<?xml version="1.0"?><Preset version="4"/>)";
    // Read as incremental, a missing parameter record means "unchanged", so the quarter value
    // stays.
    ReadState(*instance.internals, noParams, "Preset", true);
    EXPECT_EQ(instance.Value(4), instance.QuarterValue(4));
    // The same text as a complete state means that the parameters have their defaults.
    ReadState(*instance.internals, noParams, "Preset");
    EXPECT_EQ(instance.Value(4), instance.internals->GetInputParamsInfo().GetAt(4)->GetDefault());

    // A record without its count is damaged: every parameter takes its default.
    instance.Set(4, instance.QuarterValue(4));
    // The record does name p4, but without a count its values are not taken.
    ReadState(*instance.internals, R"(<Preset version="4"><inputParams p4="0.5"/></Preset>)", "Preset");
    EXPECT_EQ(instance.Value(4), instance.internals->GetInputParamsInfo().GetAt(4)->GetDefault());
}

// One stored path with its root number and the path it must lead to. An empty expectation means
// that the instance ends up without a current preset file.
struct PathCase
{
    const char* stored; // null: no "currentPresetFilePath"
    // 1 is the user folder and 0 the factory folder.
    int root;
    const char* expected; // "F" and "U" stand for the factory and user presets folders
};

// The single letter is joined to the text after it by the language, so "U" "Bank/Lead.preset" is
// "UBank/Lead.preset". The test replaces that first letter with the real folder.
constexpr PathCase kPathCases[] = {
    {"Bank/Lead.preset", 1, "U" "Bank/Lead.preset"},
    {"Bank\\Lead.preset", 1, "U" "Bank/Lead.preset"}, // written on Windows
    {"Warm.preset", 0, "F" "Warm.preset"},
    {"Warm.preset", 7, "F" "Warm.preset"}, // an unknown root is the factory folder
    // "Save" writes over the current preset: a path outside the presets folders, or no preset
    // file, is not kept.
    {"/elsewhere/x.preset", 1, ""},
    {"../../elsewhere/x.preset", 1, ""},
    {"Bank/notes.txt", 1, ""},
    {nullptr, 0, ""}, // a host state without a path clears it
};

TEST(PluginState, StoredPresetPathsResolveAgainstTheirRootFolder)
{
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        CInstance instance;
        CPresetsManager& presets = instance.internals->GetPresetsManager();
        // Starts with a path already set, so the cases that expect an empty one show that it was
        // cleared and not merely never set.
        presets.SetCurrentPresetPathOnly("/previous.preset");
        int changes = 0;
        Core::TFunctorCommand count([&] { ++changes; });
        presets.GetProgramChangedEvent()->Connect(&count);
        // Builds the record by hand. For "Bank/Lead.preset" with root 1 it adds
        // currentPresetFilePath="Bank/Lead.preset" currentPresetFileRoot="1". For a null path both
        // attributes are left out.
        std::string text = "<Preset version=\"4\"";
        if (c.stored)
            text += std::string(" currentPresetFilePath=\"") + c.stored + "\" currentPresetFileRoot=\"" +
                    std::to_string(c.root) + "\"";
        text += "/>";
        ReadState(*instance.internals, text, nullptr);
        // "UBank/Lead.preset" becomes the user folder followed by "Bank/Lead.preset". An empty
        // string has no first letter to look at and stays empty.
        std::string expected = c.expected;
        if (!expected.empty() && expected[0] == 'F')
            expected = presets.GetFactoryFolder() + expected.substr(1);
        else if (!expected.empty() && expected[0] == 'U')
            expected = presets.GetUserFolder() + expected.substr(1);
        EXPECT_EQ(std::string(presets.GetCurrentPresetFilePath().GetString()), expected);
        EXPECT_GE(changes, 1);
        // A path can be current without being a program: none of these files is on the presets
        // list, so there is no index.
        EXPECT_EQ(presets.GetCurrentProgram(), -1);
        // The command lives on this pass's stack and must leave the event before the pass ends.
        presets.GetProgramChangedEvent()->Disconnect(&count);
    }
}

TEST(PluginState, StoredCCSettingsFillTheSettingsThatExist)
{
    CInstance instance;
    auto& settings = instance.internals->GetMIDIController().GetInputSettings();
    const int count = settings.GetCount();
    // No stored setting covers this one, so its 33 shows whether a read touches settings that the
    // text does not mention.
    settings.GetAt(1)->SetNumber(33);
    // Two stored settings for many parameters, and one beyond the last parameter.
    std::string text = R"(<Preset version="4" MIDIInputDefault="0"><MIDIInputSettings settingCount="2">)"
                       R"(<setting0 channel="2" version="3" number="10"/>)";
    // Valid indexes run from 0 to count - 1, so an element numbered count has no setting to go to.
    // It must be skipped without the list growing.
    text += "<setting" + std::to_string(count) + " channel=\"5\" version=\"3\" number=\"11\"/>";
    text += "</MIDIInputSettings></Preset>";
    ReadState(*instance.internals, text, "Preset");
    EXPECT_EQ(settings.GetAt(0)->GetChannel(), 2);
    EXPECT_EQ(settings.GetAt(0)->GetNumber(), 10);
    // Even a complete state leaves a setting alone if it has no record for it.
    EXPECT_EQ(settings.GetAt(1)->GetNumber(), 33);
    EXPECT_EQ(settings.GetCount(), count);
}

// The filter's state is no object the host sees change, so a load that read it tells the
// host through the dirty command the format adapter connected.
TEST(PluginState, TheFilterStateTravelsFromVersionFourOn)
{
    // Counts how often the instance reports a change to the host.
    struct CDirtyCount final : public Core::ICommand
    {
        void Execute() override { ++runs; }
        int runs = 0;
    } dirty;
    // The plain pointer is kept to look into the filter and stays usable only as long as the
    // internals that received it.
    auto* filter = new Testing::CStatefulFilter;
    auto internals = MakeInternals(filter, Testing::SharedTestEnvironment().GetSettings());
    CParamObjects inputs(internals->GetInputParamsInfo());
    CParamObjects outputs(internals->GetOutputParamsInfo());
    // The third argument is the dirty command, which the internals run when a load has changed
    // something the host can't see.
    internals->ConnectModel(&inputs, &outputs, &dirty, nullptr);
    filter->state.gain = 0.5;
    const std::string text = WriteState(*internals, nullptr);
    // Writing asks the filter once to bring its state up to date before it is stored.
    EXPECT_EQ(filter->updates, 1);
    EXPECT_NE(text.find("<internalDSPState gain=\"0.5\"/>"), std::string::npos);

    // Cleared so that both reads below show whether they brought a value back.
    filter->state.gain = 0.0;
    // A version 3 text has its filter state ignored: the gain stays 0.0, nothing is applied and
    // the host is not told.
    ReadState(*internals, R"(<Preset version="3"><internalDSPState gain="0.25"/></Preset>)", nullptr);
    EXPECT_EQ(filter->state.gain, 0.0);
    EXPECT_EQ(filter->applies, 0);
    EXPECT_EQ(dirty.runs, 0);
    ReadState(*internals, text, nullptr);
    EXPECT_EQ(filter->state.gain, 0.5);
    EXPECT_EQ(filter->applies, 1);
    EXPECT_EQ(dirty.runs, 1);
    // The parameter objects are declared after the internals and so are destroyed first. They are
    // disconnected here so that the internals do not keep pointers to them.
    internals->ConnectParamObjects(nullptr, nullptr);
}

TEST(PluginState, AStoredIOConfigurationOutsideTheListIsIgnored)
{
    CAudioPluginOptions options;
    options.ioConfigChoiceEnabled = 1;
    auto internals = MakeInternals(new Testing::CTestFilter, Testing::SharedTestEnvironment().GetSettings(), "VST3",
                                   options);
    // Valid choices run from 0 to count - 1, and -1 means that none is selected.
    const int count = DSP::GetIOConfigurationCount(*internals->GetFilter()->GetProcessInfo());
    // The first index past the list, a negative one that is not the "none" value, and one far
    // outside.
    for (const int stored : {count, -2, 1000}) {
        SCOPED_TRACE(stored);
        ReadState(*internals, "<Preset version=\"4\" selectedIOConfig=\"" + std::to_string(stored) + "\"/>", nullptr);
        EXPECT_EQ(internals->GetSelectedIOConfig().GetValue(), -1);
    }
    // The last valid index is accepted, so the refusals above start exactly at the end of the
    // list.
    ReadState(*internals, "<Preset version=\"4\" selectedIOConfig=\"" + std::to_string(count - 1) + "\"/>", nullptr);
    EXPECT_EQ(internals->GetSelectedIOConfig().GetValue(), count - 1);
    // The choice belongs to the instance in its host. A preset leaves it out, so loading one does
    // not change the configuration.
    EXPECT_NE(WriteState(*internals, nullptr).find("selectedIOConfig"), std::string::npos);
    EXPECT_EQ(WriteState(*internals, "Preset").find("selectedIOConfig"), std::string::npos);
}

struct BrokenCase
{
    const char* name;
    std::vector<uint8_t> blob;
};

// Builds a host block from a length and a text that need not agree, so a case can lie about its
// size. The lowest byte goes first: 300 becomes 44, 1, 0, 0. The cast to unsigned gives a negative
// length a defined bit pattern, so -5 becomes 251, 255, 255, 255. No NUL is added, so the caller
// puts one into the text where it wants it.
std::vector<uint8_t> Blob(int32_t n, const std::string& text)
{
    std::vector<uint8_t> blob(4);
    for (int i = 0; i < 4; ++i)
        blob[size_t(i)] = uint8_t(uint32_t(n) >> (8 * i));
    blob.insert(blob.end(), text.begin(), text.end());
    return blob;
}

TEST(PluginState, BrokenBlobsAreRefusedAndChangeNothing)
{
    const std::string valid = R"(<Preset version="4"><inputParams count="1" p2="0.5"/></Preset>)";
    // The first cases have a wrong length field or none. From "not XML" on, the length is right,
    // for example 11 characters and a NUL for 12, so it is the text itself that must be refused.
    const BrokenCase cases[] = {
        {"empty", {}},
        {"shorter than the length field", {5, 0}},
        {"zero length", Blob(0, valid + '\0')},
        {"negative length", Blob(-5, valid + '\0')},
        {"length beyond the blob", Blob(int32_t(valid.size()) + 100, valid + '\0')},
        {"huge length", Blob(INT32_MAX, valid + '\0')},
        {"not XML", Blob(12, std::string("not a state") + '\0')},
        {"cut in the middle", Blob(20, valid.substr(0, 19) + '\0')},
        {"no element", Blob(22, std::string("<?xml version=\"1.0\"?>") + '\0')},
        {"another program's XML", Blob(7, std::string("<Foo/>") + '\0')},
        {"no version", Blob(51, R"(<Preset><inputParams count="1" p2="0.5"/></Preset>)" + std::string(1, '\0'))},
    };
    CInstance instance;
    // A value away from the default, so that a refused read which had already reset the parameters
    // would be noticed.
    instance.Set(2, instance.QuarterValue(2));
    const std::string before = WriteState(*instance.internals, nullptr);
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty case passes a size of 0 and possibly a null pointer, so the size must be
        // checked before the data is read.
        EXPECT_FALSE(ReadHostStateBlob(*instance.internals, c.blob.data(), c.blob.size()));
        EXPECT_EQ(WriteState(*instance.internals, nullptr), before);
    }
    // A last byte that is not NUL is read as one.
    const std::vector<uint8_t> unterminated = Blob(int32_t(valid.size()) + 1, valid + '>');
    // The length covers the '>' in the NUL's place, and the text in front of it is complete, so
    // the state loads.
    EXPECT_TRUE(ReadHostStateBlob(*instance.internals, unterminated.data(), unterminated.size()));
}

// The bound of a state's text is the bound of every XML text read whole, lowered here: a text at it
// loads, one byte past it is refused and told, and a state past it is not written, so the host
// never keeps one the instance refuses.
TEST(PluginState, AStateTextPastTheBoundIsNeitherReadNorWritten)
{
    const std::string valid = R"(<Preset version="4"><inputParams count="1" p2="0.5"/></Preset>)";
    // One byte longer than the valid text, because "0.25" has one digit more than "0.5": 63 bytes
    // against 62.
    const std::string longer = R"(<Preset version="4"><inputParams count="1" p2="0.25"/></Preset>)";
    // The limit is a static setting shared with other tests, so the old value is kept to be put
    // back.
    const size_t saved = Serialization::CXmlDataObject::GetMaxLoadSize();
    Serialization::CXmlDataObject::SetMaxLoadSize(valid.size());
    EXPECT_EQ(GetMaxHostStateText(), valid.size());
    CInstance instance;
    instance.Set(2, instance.QuarterValue(2));
    const double before = instance.Value(2);
    // The length field includes the NUL while the limit counts the text alone. That gives 64 for
    // the longer text, which is 63 bytes without its NUL and one over the limit.
    const std::vector<uint8_t> past = Blob(int32_t(longer.size()) + 1, longer + '\0');
    // The refusal is reported on the error stream. The capture must be ended before the
    // expectations, or their own output could be caught with it.
    testing::internal::CaptureStderr();
    const bool readPast = ReadHostStateBlob(*instance.internals, past.data(), past.size());
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(readPast);
    EXPECT_NE(
        told.find("state: the host's state of " + std::to_string(longer.size()) + " bytes is larger than"),
        std::string::npos)
        << told;
    EXPECT_EQ(instance.Value(2), before);
    const std::vector<uint8_t> at = Blob(int32_t(valid.size()) + 1, valid + '\0');
    // 62 bytes of text is exactly the limit and still loads. The stored 0.5 then replaces the
    // quarter value, which the next line checks.
    EXPECT_TRUE(ReadHostStateBlob(*instance.internals, at.data(), at.size()));
    EXPECT_NE(instance.Value(2), before);

    std::vector<uint8_t> blob;
    testing::internal::CaptureStderr();
    // The instance's full state is much longer than the one-parameter text that set the limit, so
    // writing it must fail.
    const bool written = WriteHostStateBlob(*instance.internals, blob);
    const std::string toldWrite = testing::internal::GetCapturedStderr();
    // Restored before the checks, above all before the ASSERT further down, which would otherwise
    // leave the test with the limit still lowered.
    Serialization::CXmlDataObject::SetMaxLoadSize(saved);
    EXPECT_FALSE(written);
    // A refused write leaves no partial block that a caller could hand to the host.
    EXPECT_TRUE(blob.empty());
    EXPECT_NE(toldWrite.find("state: the instance's state of"), std::string::npos) << toldWrite;
    ASSERT_TRUE(WriteHostStateBlob(*instance.internals, blob));
    // The 5 stands for the four length bytes and the NUL. The text alone is therefore longer than
    // the lowered limit, which confirms that the limit was what stopped the first attempt.
    EXPECT_GT(blob.size(), valid.size() + 5);
}

} // namespace
} // namespace Orlo::Audio::Plugin
