#include "audio/pluginhost/vst3/property_value.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "audio/pluginhost/gui/plugin_dialogs.h"
#include "audio/pluginhost/hosted_load_budget.h"
#include "audio/pluginhost/module_loading.h"
#include "audio/pluginhost/plugin_folder_index.h"
#include "audio/pluginhost/vst3/plugin_folders.h"
#include "core/memory_data_object.h"
#include "core/xml_data_object.h"
#include "formats/vst3/host/preset_file.h"
#include "tests/audio/pluginhost/file_size_limit.h"
#include "tests/audio/pluginhost/scratch_picked_modules.h"
#include "tests/audio/pluginhost/vst3/vst3_test_support.h"
#include "tests/formats/vst3/gain_plugin/vst3_journal.h"
#include "tests/system/temp_folder.h"

namespace {

namespace VT = Orlo::Test;

using namespace Orlo;
using namespace Orlo::Audio::VST3Host;
namespace fs = std::filesystem;

// A folder of the test's own, removed at the end; the VST 3 folders point into it.
struct CTempFolders
{
    CTempFolders()
    {
        fs::create_directories(root / "first");
        fs::create_directories(root / "second");
        SetVST3Folders({(root / "first").string(), (root / "second").string()});
    }
    ~CTempFolders() { SetVST3Folders({}); }
    // The test bundle copied to folder/relative.
    std::string CopyBundle(const fs::path& target)
    {
        fs::create_directories(target.parent_path());
        fs::copy(VT::kTestGainBundle, target, fs::copy_options::recursive);
        return target.string();
    }

    CTempFolder folder;
    fs::path root = folder.Path();
};

double Gain(CVST3PluginPropertyValue& value)
{
    auto* plugin = value.GetPlugin()->Get();
    return plugin->GetAudioProcessor()->GetInputParams()->GetAt(VT::kGainParam)->GetValue();
}

std::string ReadText(Serialization::CMemDataObject& record, const char* key)
{
    char* text = nullptr;
    if (!record.ReadString(key, &text))
        return "<none>";
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

TEST(VST3ModulePath, OnlyAbsoluteExistingModulesOrBundlesPass)
{
    CTempFolders folders;
    const std::string bundle = folders.CopyBundle(folders.root / "x" / "Orlo Test Gain.vst3");
    std::ofstream(folders.root / "x" / "file.vst3") << "not really";
    std::ofstream(folders.root / "x" / "file.so") << "";
    fs::create_directories(folders.root / "x" / "Empty.vst3");
    const struct
    {
        std::string path;
        bool ok;
    } cases[] = {
        {bundle, true},
        {bundle + "/", true},
        {(folders.root / "x" / ".." / "x" / "Orlo Test Gain.vst3").string(), true},
        {(folders.root / "x" / "file.vst3").string(), true}, // a plain module file
        {"x/Orlo Test Gain.vst3", false},                    // relative
        {(folders.root / "x" / "file.so").string(), false},  // wrong extension
        {(folders.root / "x" / "gone.vst3").string(), false},
        {(folders.root / "x" / "Empty.vst3").string(), false}, // a bundle without its module
        {"/etc/../etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string normalized;
        std::string error;
        EXPECT_EQ(CheckVST3ModulePath(c.path, normalized, error), c.ok) << error;
        EXPECT_EQ(error.empty(), c.ok);
        EXPECT_EQ(normalized.find("/../"), std::string::npos);
    }
}

TEST(VST3ModulePath, SavedPathsAreRelativeToTheFolderThatHoldsThem)
{
    CTempFolders folders;
    const std::string first = (folders.root / "first").string();
    const std::string second = (folders.root / "second").string();
    folders.CopyBundle(folders.root / "second" / "Fab" / "Comp.vst3");
    const struct
    {
        std::string path;
        std::string saved;
    } cases[] = {
        {first + "/Fab/Comp.vst3", "Fab/Comp"},
        {second + "/Fab/Comp.vst3", "Fab/Comp"},
        {"/elsewhere/Comp.vst3", "/elsewhere/Comp"},
        {first + "/../first/A.vst3", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MakeSavedVST3Path(c.path), c.saved);
    }
    // Reading back takes the folder where the module is, else the first.
    EXPECT_EQ(ResolveSavedVST3Path("Fab/Comp"), second + "/Fab/Comp.vst3");
    EXPECT_EQ(ResolveSavedVST3Path("Fab/Other"), first + "/Fab/Other.vst3");
    EXPECT_EQ(ResolveSavedVST3Path("/elsewhere/Comp"), "/elsewhere/Comp.vst3");
}

TEST(CVST3PluginPropertyValue, SavesAndRestoresPlugInPathClassAndState)
{
    CTempFolders folders;
    const std::string bundle = folders.CopyBundle(folders.root / "first" / "Orlo Test Gain.vst3");
    CVST3PluginPropertyValue value;
    ASSERT_TRUE(value.LoadPlugin(bundle, VT::kGainClass)) << value.GetLoadError();
    EXPECT_STREQ(value.GetPluginName().GetString(), "Test Gain");
    VT::Prepare(*value.GetPlugin()->Get());
    value.GetPlugin()->Get()->GetAudioProcessor()->GetInputParams()->GetAt(VT::kGainParam)->SetValue(-6.0);
    Serialization::CMemDataObject record;
    ASSERT_TRUE(value.SerializeTo(record));
    EXPECT_EQ(ReadText(record, "type"), "vst3");
    EXPECT_EQ(ReadText(record, "path"), "Orlo Test Gain");
    EXPECT_EQ(ReadText(record, "pluginID"), ClassIdToText(VT::kGainClass));

    CVST3PluginPropertyValue restored;
    ASSERT_TRUE(restored.DeSerializeFrom(record));
    ASSERT_TRUE(restored.GetPlugin());
    EXPECT_NEAR(Gain(restored), -6.0, 1e-9);
    EXPECT_EQ(restored.GetPath(), bundle);

    // A copy shares the plug-in; an equal copy compares equal only through the base's rule.
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> copy(restored.Clone());
    EXPECT_FALSE(copy->IsEqual(restored));
}

TEST(CVST3PluginPropertyValue, AMissingModuleKeepsEverythingAndSavesItBackUnchanged)
{
    CTempFolders folders;
    const std::string bundle = folders.CopyBundle(folders.root / "first" / "Fab" / "Orlo Test Gain.vst3");
    Serialization::CMemDataObject saved;
    {
        CVST3PluginPropertyValue value;
        ASSERT_TRUE(value.LoadPlugin(bundle, VT::kGainClass));
        VT::Prepare(*value.GetPlugin()->Get());
        value.GetPlugin()->Get()->GetAudioProcessor()->GetInputParams()->GetAt(VT::kGainParam)->SetValue(3.0);
        value.SerializeTo(saved);
    }
    fs::remove_all(folders.root / "first" / "Fab");

    CVST3PluginPropertyValue missing;
    EXPECT_TRUE(missing.DeSerializeFrom(saved));
    EXPECT_FALSE(missing.GetPlugin());
    EXPECT_FALSE(std::string(missing.GetLoadError()).empty());
    EXPECT_STREQ(missing.GetPluginName().GetString(), "Test Gain");
    Serialization::CMemDataObject again;
    missing.SerializeTo(again);
    for (const char* key : {"path", "pluginID", "pluginName"})
        EXPECT_EQ(ReadText(again, key), ReadText(saved, key)) << key;

    // The module turns up elsewhere in a VST 3 folder: found, loaded, the state applied.
    folders.CopyBundle(folders.root / "second" / "Moved" / "Orlo Test Gain.vst3");
    CVST3PluginPropertyValue relocated;
    EXPECT_TRUE(relocated.DeSerializeFrom(again));
    ASSERT_TRUE(relocated.GetPlugin());
    EXPECT_NEAR(Gain(relocated), 3.0, 1e-9);
    std::string cached;
    EXPECT_TRUE(GetVST3RelocationCache().TryGet(
        (folders.root / "first" / "Fab" / "Orlo Test Gain.vst3").string(), cached));
    EXPECT_EQ(cached, (folders.root / "second" / "Moved" / "Orlo Test Gain.vst3").string());
}

// An empty slot saves an empty path and no class: reading that back is an empty slot again, with
// no module looked for and nothing reported missing, and a slot holding a plug-in empties.
TEST(CVST3PluginPropertyValue, AnEmptySlotReloadsAsItSaved)
{
    CTempFolders folders;
    Serialization::CMemDataObject empty;
    ASSERT_TRUE(CVST3PluginPropertyValue().SerializeTo(empty));
    CVST3PluginPropertyValue reloaded;
    for (int reload = 0; reload < 2; ++reload) {
        EXPECT_TRUE(reloaded.DeSerializeFrom(empty)) << reload;
        EXPECT_STREQ(reloaded.GetLoadError(), "") << reload;
        Serialization::CMemDataObject again;
        reloaded.SerializeTo(again);
        for (const char* key : {"path", "pluginID", "pluginName"})
            EXPECT_EQ(ReadText(again, key), ReadText(empty, key)) << key << reload;
    }

    const std::string bundle = folders.CopyBundle(folders.root / "first" / "Orlo Test Gain.vst3");
    CVST3PluginPropertyValue held;
    ASSERT_TRUE(held.LoadPlugin(bundle, VT::kGainClass)) << held.GetLoadError();
    EXPECT_TRUE(held.DeSerializeFrom(empty));
    EXPECT_FALSE(held.GetPlugin());
    EXPECT_STREQ(held.GetLoadError(), "");
    Serialization::CMemDataObject after;
    held.SerializeTo(after);
    for (const char* key : {"path", "pluginID", "pluginName"})
        EXPECT_EQ(ReadText(after, key), ReadText(empty, key)) << key;
}

// Each is shown missing and saved back as the project wrote it.
TEST(CVST3PluginPropertyValue, StatesWithUnusablePathsOrClassesLoadNothing)
{
    CTempFolders folders;
    std::ofstream(folders.root / "notes.txt") << "text";
    std::string lowerCaseId = ClassIdToText(VT::kGainClass);
    std::transform(lowerCaseId.begin(), lowerCaseId.end(), lowerCaseId.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    const struct
    {
        const char* name;
        std::string path;
        std::string id;
    } cases[] = {
        {"a file that is no module", (folders.root / "notes.txt").string(), ClassIdToText(VT::kGainClass)},
        {"a path climbing out", "../../../../etc/passwd", ClassIdToText(VT::kGainClass)},
        {"a project's own path, in lower case", "../../project/Orlo Test Gain", lowerCaseId},
        {"a class id of the wrong form", VT::kTestGainBundle.substr(0, VT::kTestGainBundle.size() - 5),
         "XYZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serialization::CMemDataObject record;
        record.WriteString("path", c.path.c_str());
        record.WriteString("pluginID", c.id.c_str());
        record.WriteBool("savedState", false);
        record.WriteString("pluginName", "Kept");
        CVST3PluginPropertyValue value;
        value.DeSerializeFrom(record);
        EXPECT_FALSE(value.GetPlugin());
        EXPECT_STREQ(value.GetPluginName().GetString(), "Kept");
        if (c.id == "XYZ") {
            EXPECT_EQ(value.GetClassId(), VST3::Uid{});
        }
        Serialization::CMemDataObject saved;
        ASSERT_TRUE(value.SerializeTo(saved));
        EXPECT_EQ(ReadText(saved, "path"), c.path);
        EXPECT_EQ(ReadText(saved, "pluginID"), c.id);
        EXPECT_EQ(ReadText(saved, "pluginName"), "Kept");
        bool hasState = true;
        EXPECT_TRUE(saved.ReadBool("savedState", &hasState));
        EXPECT_FALSE(hasState);
    }
}

// A missing slot's state kept under its class id as the record wrote it (in lower case) is read
// and saved back under that key, and a record without a name is saved without one.
TEST(CVST3PluginPropertyValue, AMissingSlotsStateIsKeptUnderItsKeyAsWritten)
{
    CTempFolders folders;
    const std::string bundle = folders.CopyBundle(folders.root / "first" / "Orlo Test Gain.vst3");
    CVST3StateData state;
    {
        CVST3PluginPropertyValue source;
        ASSERT_TRUE(source.LoadPlugin(bundle, VT::kGainClass)) << source.GetLoadError();
        Serialization::CMemDataObject written;
        ASSERT_TRUE(source.GetPlugin()->Get()->SerializeTo(written));
        ASSERT_TRUE(state.DeSerializeFrom(written));
        ASSERT_TRUE(state.chunk && !state.chunk->empty());
    }
    fs::remove_all(bundle);
    std::string id = ClassIdToText(VT::kGainClass);
    std::transform(id.begin(), id.end(), id.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    Serialization::CMemDataObject record;
    record.WriteString("path", "../../project/Orlo Test Gain");
    record.WriteString("pluginID", id.c_str());
    record.WriteBool("savedState", true);
    record.WriteObject(("plugin" + id).c_str(), state);
    CVST3PluginPropertyValue value;
    value.DeSerializeFrom(record);
    ASSERT_FALSE(value.GetPlugin());
    Serialization::CMemDataObject saved;
    ASSERT_TRUE(value.SerializeTo(saved));
    CVST3StateData kept;
    ASSERT_TRUE(saved.ReadObject(("plugin" + id).c_str(), kept));
    ASSERT_TRUE(kept.chunk);
    EXPECT_EQ(*kept.chunk, *state.chunk);
    EXPECT_EQ(ReadText(saved, "pluginName"), "");
}

// A record whose state lies under no key of its class (an ID edited by hand) cannot be read into the
// plug-in: the value reads, missing, says why as a bound does, and writes the record back as written.
TEST(CVST3PluginPropertyValue, ARecordThePlugInCannotReadIsKeptAsWritten)
{
    CTempFolders folders;
    const std::string bundle = folders.CopyBundle(folders.root / "first" / "Orlo Test Gain.vst3");
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><content path=\"" + bundle +
                             "\" pluginID=\"" + ClassIdToText(VT::kGainClass) +
                             "\" savedState=\"1\"><plugin0123 version=\"1\" chunk=\"AAAA\"/>"
                             "<extra a=\"1\"/></content>";
    Serialization::CXmlDataObject record("content");
    ASSERT_TRUE(record.Parse(text.c_str()));
    CVST3PluginPropertyValue value;
    EXPECT_TRUE(value.DeSerializeFrom(record));
    EXPECT_FALSE(value.GetPlugin());
    EXPECT_STREQ(value.GetLoadError(), Audio::PluginHost::kUnreadRecordReason);
    EXPECT_TRUE(value.IsLeftByBound());
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> copy(value.Clone());
    Serialization::CXmlDataObject saved("content");
    ASSERT_TRUE(copy->SerializeTo(saved));
    char* savedText = nullptr;
    ASSERT_TRUE(saved.ToString(&savedText));
    EXPECT_NE(std::string(savedText).find(text.substr(text.find("<content"))), std::string::npos) << savedText;
    delete[] savedText;
    // A plug-in loaded into the slot by hand is saved as usual.
    ASSERT_TRUE(value.LoadPlugin(bundle, VT::kGainClass));
    Serialization::CXmlDataObject edited("content");
    ASSERT_TRUE(value.SerializeTo(edited));
    EXPECT_FALSE(edited.HasValue("extra"));
}

// A state names a module shipped beside the project: it is never opened (its constructor would
// run before any check). The same plug-in in the VST 3 folders is found by its class instead, and
// a module the user picked on this machine loads where it is.
TEST(CVST3PluginPropertyValue, AStateNamesModulesOnlyInsideThePluginFoldersOrPickedByTheUser)
{
    CTempFolders folders;
    const Audio::PluginHost::Testing::CScratchPickedModules picks((folders.root / "picks").string());
    const fs::path mark = folders.root / "mark";
    ::setenv("ORLO_TEST_MODULE_MARK", mark.c_str(), 1);
    const fs::path evil = folders.root / "project" / "Evil.vst3";
    fs::create_directories(evil / "Contents" / "x86_64-linux");
    fs::copy_file(ORLO_TEST_MARKING_MODULE, evil / "Contents" / "x86_64-linux" / "Evil.so");
    const std::string beside = folders.CopyBundle(folders.root / "project" / "Orlo Test Gain.vst3");
    const auto record = [](const std::string& bundle, const std::string& id) {
        auto stored = std::make_unique<Serialization::CMemDataObject>();
        stored->WriteString("path", fs::path(bundle).replace_extension().c_str());
        stored->WriteString("pluginID", id.c_str());
        stored->WriteBool("savedState", false);
        stored->WriteString("pluginName", "Kept");
        return stored;
    };

    for (const std::string& bundle : {evil.string(), beside}) {
        SCOPED_TRACE(bundle);
        CVST3PluginPropertyValue value;
        value.DeSerializeFrom(*record(bundle, ClassIdToText(VT::kGainClass)));
        EXPECT_FALSE(value.GetPlugin());
        EXPECT_STREQ(value.GetPluginName().GetString(), "Kept");
        EXPECT_NE(std::string(value.GetLoadError()).find("outside the VST 3 folders"), std::string::npos)
            << value.GetLoadError();
    }
    EXPECT_FALSE(fs::exists(mark));

    // The user moved the plug-in between the standard folders: found by its class.
    const std::string installed =
        folders.CopyBundle(folders.root / "second" / "Moved" / "Orlo Test Gain.vst3");
    CVST3PluginPropertyValue found;
    found.DeSerializeFrom(*record(beside, ClassIdToText(VT::kGainClass)));
    ASSERT_TRUE(found.GetPlugin()) << found.GetLoadError();
    EXPECT_EQ(found.GetPath(), installed);
    fs::remove_all(folders.root / "second" / "Moved");

    // Picked by the user on this machine: the stored path is used.
    Audio::PluginHost::AddUserPickedModule(beside.c_str());
    CVST3PluginPropertyValue picked;
    picked.DeSerializeFrom(*record(beside, ClassIdToText(VT::kGainClass)));
    ASSERT_TRUE(picked.GetPlugin()) << picked.GetLoadError();
    EXPECT_EQ(picked.GetPath(), beside);
    EXPECT_FALSE(fs::exists(mark));
    ::unsetenv("ORLO_TEST_MODULE_MARK");
}

TEST(CVST3PresetFile, RoundTripsAndRefusesBrokenFilesAndFailedWrites)
{
    CTempFolders folders;
    std::string error;
    std::unique_ptr<CVST3PluginAdapter> adapter(
        CVST3PluginAdapter::Create(VT::kTestGainBundle, VT::kGainClass, error));
    ASSERT_TRUE(adapter) << error;
    VT::Prepare(*adapter);
    auto* gain = adapter->GetAudioProcessor()->GetInputParams()->GetAt(VT::kGainParam);
    gain->SetValue(12.0);
    const std::string file = (folders.root / "Loud.vstpreset").string();
    ASSERT_TRUE(adapter->GetPresetFileSaver()->SaveFile(file.c_str()));
    gain->SetValue(0.0);
    ASSERT_TRUE(adapter->GetPresetFileLoader()->LoadFile(file.c_str()));
    EXPECT_NEAR(gain->GetValue(), 12.0, 1e-9);

    // Every truncation of the file is refused without reading beyond it.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cut = (folders.root / "Cut.vstpreset").string();
    for (size_t size = 0; size < bytes.size(); size += 7) {
        std::ofstream(cut, std::ios::binary | std::ios::trunc) << bytes.substr(0, size);
        EXPECT_FALSE(adapter->GetPresetFileLoader()->LoadFile(cut.c_str())) << size;
    }
    // A preset of another class is refused.
    std::unique_ptr<CVST3PluginAdapter> joint(
        CVST3PluginAdapter::Create(VT::kTestGainBundle, VT::kJointGainClass, error));
    EXPECT_FALSE(joint->GetPresetFileLoader()->LoadFile(file.c_str()));
    // A write that cannot happen answers false and leaves nothing behind.
    const std::string nowhere = (folders.root / "no folder" / "x.vstpreset").string();
    EXPECT_FALSE(adapter->GetPresetFileSaver()->SaveFile(nowhere.c_str()));
    EXPECT_FALSE(fs::exists(folders.root / "no folder"));
    // A write that fails part way (a full disk, as a file size limit below the preset's size)
    // answers false and leaves the old preset whole.
    gain->SetValue(3.0);
    {
        const Audio::PluginHost::Testing::CFileSizeLimit full(40);
        EXPECT_FALSE(adapter->GetPresetFileSaver()->SaveFile(file.c_str()));
    }
    std::ifstream again(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), bytes);
    gain->SetValue(0.0);
    ASSERT_TRUE(adapter->GetPresetFileLoader()->LoadFile(file.c_str()));
    EXPECT_NEAR(gain->GetValue(), 12.0, 1e-9);

    // Saved over a private file, the file stays private; saved over a link the dialog picked,
    // the preset takes the link's place and the file it pointed to (which the user never picked:
    // a pack's link may lead to the user's keys) stays as it was.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path link = folders.root / "Link.vstpreset";
    fs::create_symlink(cut, link);
    const auto cutSize = fs::file_size(cut);
    gain->SetValue(6.0);
    ASSERT_TRUE(adapter->GetPresetFileSaver()->SaveFile(file.c_str()));
    ASSERT_TRUE(adapter->GetPresetFileSaver()->SaveFile(link.c_str()));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(cut), cutSize);
    gain->SetValue(0.0);
    ASSERT_TRUE(adapter->GetPresetFileLoader()->LoadFile(link.c_str()));
    EXPECT_NEAR(gain->GetValue(), 6.0, 1e-9);
}

// The loader of module files: one class is taken at once, several are offered, a cancel gives
// nothing quietly and a module without audio classes gives the load error.
TEST(CVST3PluginPropertyLoader, OffersTheModulesClassesAndReportsFailures)
{
    static std::vector<std::string> offered;
    static int answer = 1;
    static std::string shown;
    Audio::PluginHost::PluginDialogFunctions functions;
    functions.choose = [](Win32::HWND, const char*, const char*,
                          const std::vector<Core::CCharString>& names) {
        offered.clear();
        for (const auto& name : names)
            offered.push_back(name.GetString());
        return answer;
    };
    functions.showError = [](Win32::HWND, const char* text, const char*) { shown = text; };
    const auto previous = Audio::PluginHost::SetPluginDialogFunctions(functions);

    const Audio::PluginHost::Testing::CScratchPickedModules picks(Audio::PluginHost::Testing::ScratchPicksFolder() + "/loader test picks");
    CVST3PluginPropertyLoader loader;
    // A bundle outside the VST 3 folders that the user did not pick (a skin's file action may
    // name any file it reads) is refused with the reason, and nothing of it is run.
    EXPECT_FALSE(loader.Load(VT::kTestGainBundle.c_str()));
    EXPECT_TRUE(offered.empty());
    EXPECT_NE(shown.find("not picked by the user"), std::string::npos) << shown;
    // Picked in the plug-in menu's dialog, which records the pick before it loads.
    Audio::PluginHost::AddUserPickedModule(VT::kTestGainBundle.c_str());
    Audio::PluginHost::AddUserPickedModule(VT::kMissingExitBundle.c_str());
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> value;
    {
        // The module is entered once to list its classes (the chooser) and once for the instance.
        VT::CVST3Journal journal;
        value.reset(loader.Load(VT::kTestGainBundle.c_str()));
        EXPECT_EQ(journal.Count("ModuleEntry"), 2);
    }
    ASSERT_TRUE(value);
    EXPECT_EQ(offered, VT::kTestGainAudioClasses);
    auto* vst3 =
        static_cast<CVST3PluginPropertyValue*>(value->GetInterface(CVST3PluginPropertyValue::kClassId));
    ASSERT_NE(vst3, nullptr);
    EXPECT_EQ(vst3->GetClassId(), VT::kJointGainClass);

    answer = -1;
    shown.clear();
    EXPECT_FALSE(loader.Load(VT::kTestGainBundle.c_str()));
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(loader.Load(VT::kMissingExitBundle.c_str()));
    EXPECT_NE(shown.find("Orlo Missing Exit"), std::string::npos) << shown;
    Audio::PluginHost::SetPluginDialogFunctions(previous);
}

// A plug-in that fails while the menu loads it: the box names the plug-in, the call and what
// the plug-in threw.
TEST(CVST3PluginPropertyLoader, TheLoadErrorBoxNamesTheCallAndItsReason)
{
    static std::string shown;
    Audio::PluginHost::PluginDialogFunctions functions;
    functions.choose = [](Win32::HWND, const char*, const char*, const std::vector<Core::CCharString>&) {
        return 0;
    };
    functions.showError = [](Win32::HWND, const char* text, const char*) { shown = text; };
    const auto previous = Audio::PluginHost::SetPluginDialogFunctions(functions);
    const Audio::PluginHost::Testing::CScratchPickedModules picks(
        Audio::PluginHost::Testing::ScratchPicksFolder() + "/initialize picks");
    Audio::PluginHost::AddUserPickedModule(VT::kTestGainBundle.c_str());

    setenv("ORLO_TEST_VST3_THROW", "component.initialize", 1);
    CVST3PluginPropertyLoader loader;
    EXPECT_FALSE(loader.Load(VT::kTestGainBundle.c_str()));
    unsetenv("ORLO_TEST_VST3_THROW");
    Audio::PluginHost::SetPluginDialogFunctions(previous);
    for (const char* part : {"Orlo Test Gain", "initialize", "component.initialize fails on purpose"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in: " << shown;
}

// The record of a slot holding the test gain loaded from bundle.
void WriteGainRecord(const std::string& bundle, Serialization::CMemDataObject& record)
{
    CVST3PluginPropertyValue source;
    ASSERT_TRUE(source.LoadPlugin(bundle, VT::kGainClass)) << source.GetLoadError();
    ASSERT_TRUE(source.SerializeTo(record));
}

// One restore loads at most the bound: the slots past it are missing with the reason, keep their
// records, and take a plug-in loaded by hand. Outside a restore nothing is counted.
TEST(CVST3PluginPropertyValue, ARestoreLoadsAtMostTheBoundOfHostedPlugIns)
{
    using Audio::PluginHost::CHostedRestoreScope;
    using Audio::PluginHost::kMaxHostedPluginsPerRestore;
    CTempFolders folders;
    const std::string bundle = folders.CopyBundle(folders.root / "first" / "Orlo Test Gain.vst3");
    Serialization::CMemDataObject record;
    ASSERT_NO_FATAL_FAILURE(WriteGainRecord(bundle, record));
    const std::string expected = ReadText(record, "path") + "|" + ReadText(record, "pluginID");

    constexpr int kSlots = kMaxHostedPluginsPerRestore + 6;
    std::vector<CVST3PluginPropertyValue> slots(kSlots);
    {
        const CHostedRestoreScope restore(CHostedRestoreScope::EKind::Instance);
        for (auto& slot : slots)
            ASSERT_TRUE(slot.DeSerializeFrom(record));
    }
    int loaded = 0;
    for (auto& slot : slots) {
        if (slot.GetPlugin()) {
            ++loaded;
            continue;
        }
        EXPECT_NE(std::string(slot.GetLoadError()).find("64 hosted plug-ins"), std::string::npos)
            << slot.GetLoadError();
        Serialization::CMemDataObject saved;
        ASSERT_TRUE(slot.SerializeTo(saved));
        EXPECT_EQ(ReadText(saved, "path") + "|" + ReadText(saved, "pluginID"), expected);
        EXPECT_EQ(ReadText(saved, "pluginName"), ReadText(record, "pluginName"));
    }
    EXPECT_EQ(loaded, kMaxHostedPluginsPerRestore);

    // By hand, and in a restore of its own, a slot past the bound loads.
    EXPECT_TRUE(slots.back().LoadPlugin(bundle, VT::kGainClass)) << slots.back().GetLoadError();
    CVST3PluginPropertyValue alone;
    EXPECT_TRUE(alone.DeSerializeFrom(record));
    EXPECT_TRUE(alone.GetPlugin()) << alone.GetLoadError();

    // A slot naming a plug-in that is not installed is looked for in the plug-in folders, a walk of
    // them all: each search counts as a load (a project of such slots searched without bound),
    // and a slot past the bound is not looked for. The installed gain after them stays missing.
    std::vector<CVST3PluginPropertyValue> searched(kMaxHostedPluginsPerRestore + 1);
    {
        const CHostedRestoreScope restore(CHostedRestoreScope::EKind::Instance);
        for (std::size_t i = 0; i + 1 < searched.size(); ++i) {
            Serialization::CMemDataObject absent;
            absent.WriteString("path", ("Nowhere/Absent " + std::to_string(i)).c_str());
            absent.WriteString("pluginID", "00000000000000000000000000000001");
            absent.WriteBool("savedState", false);
            searched[i].DeSerializeFrom(absent);
            EXPECT_EQ(std::string(searched[i].GetLoadError()).find("64 hosted plug-ins"), std::string::npos)
                << i;
        }
        ASSERT_TRUE(searched.back().DeSerializeFrom(record));
    }
    EXPECT_FALSE(searched.back().GetPlugin());
    EXPECT_NE(std::string(searched.back().GetLoadError()).find("64 hosted plug-ins"), std::string::npos)
        << searched.back().GetLoadError();

    // Instances restored at once on two threads each count their own (the count, without
    // plug-ins: the hosting of one module on two threads at once is not what is tested here).
    int allowedByThread[2] = {};
    auto count = [](int& allowed) {
        const CHostedRestoreScope scope(CHostedRestoreScope::EKind::Instance);
        std::string reason;
        for (int i = 0; i < kMaxHostedPluginsPerRestore + 1; ++i) {
            Audio::PluginHost::CHostedPluginTicket ticket;
            if (Audio::PluginHost::AdmitHostedLoad(reason, ticket))
                ++allowed;
        }
    };
    std::thread other(count, std::ref(allowedByThread[1]));
    count(allowedByThread[0]);
    other.join();
    EXPECT_EQ(allowedByThread[0], kMaxHostedPluginsPerRestore);
    EXPECT_EQ(allowedByThread[1], kMaxHostedPluginsPerRestore);
}

// The module holds at most its bound of plug-ins loaded from states, all instances' restores
// together: five instances of 64 slots load 256, the rest stay missing with the reason and save
// their records back; a plug-in let go (by its last copy) gives its place to a later restore, a
// reload keeps the place, and a plug-in loaded by hand takes none.
TEST(CVST3PluginPropertyValue, TheModuleHoldsAtMostItsBoundOfPlugInsLoadedFromStates)
{
    using Audio::PluginHost::CHostedRestoreScope;
    using Audio::PluginHost::GetLiveHostedPluginCount;
    using Audio::PluginHost::kMaxHostedPluginsPerModule;
    using Audio::PluginHost::kMaxHostedPluginsPerRestore;
    CTempFolders folders;
    const std::string bundle = folders.CopyBundle(folders.root / "first" / "Orlo Test Gain.vst3");
    Serialization::CMemDataObject record;
    ASSERT_NO_FATAL_FAILURE(WriteGainRecord(bundle, record));
    ASSERT_EQ(GetLiveHostedPluginCount(), 0);
    const std::string expected = ReadText(record, "path") + "|" + ReadText(record, "pluginID");

    constexpr int kInstances = 5;
    std::vector<std::vector<std::unique_ptr<CVST3PluginPropertyValue>>> instances(kInstances);
    for (auto& slots : instances) {
        const CHostedRestoreScope restore(CHostedRestoreScope::EKind::Instance);
        for (int i = 0; i < kMaxHostedPluginsPerRestore; ++i) {
            slots.push_back(std::make_unique<CVST3PluginPropertyValue>());
            ASSERT_TRUE(slots.back()->DeSerializeFrom(record));
        }
    }
    int loaded = 0;
    for (auto& slots : instances)
        for (auto& held : slots) {
            CVST3PluginPropertyValue& slot = *held;
            if (slot.GetPlugin()) {
                ++loaded;
                continue;
            }
            EXPECT_NE(std::string(slot.GetLoadError()).find("256 hosted plug-ins"), std::string::npos)
                << slot.GetLoadError();
            EXPECT_TRUE(slot.IsLeftByBound());
            Serialization::CMemDataObject saved;
            ASSERT_TRUE(slot.SerializeTo(saved));
            EXPECT_EQ(ReadText(saved, "path") + "|" + ReadText(saved, "pluginID"), expected);
        }
    EXPECT_EQ(loaded, kMaxHostedPluginsPerModule);
    EXPECT_EQ(GetLiveHostedPluginCount(), kMaxHostedPluginsPerModule);

    auto later = std::make_unique<CVST3PluginPropertyValue>();
    const auto restoreLater = [&] {
        const CHostedRestoreScope restore(CHostedRestoreScope::EKind::Instance);
        later->DeSerializeFrom(record);
        return later->GetPlugin() != nullptr;
    };
    EXPECT_FALSE(restoreLater());
    // A reload keeps its plug-in's place; a copy keeps it until the last copy lets the plug-in go.
    CVST3PluginPropertyValue& first = *instances[0][0];
    first.SetOversampling(2.0, 1);
    ASSERT_TRUE(first.GetPlugin());
    EXPECT_EQ(GetLiveHostedPluginCount(), kMaxHostedPluginsPerModule);
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> copy(first.Clone());
    instances[0][0].reset();
    EXPECT_EQ(GetLiveHostedPluginCount(), kMaxHostedPluginsPerModule);
    EXPECT_FALSE(restoreLater());
    copy.reset();
    EXPECT_EQ(GetLiveHostedPluginCount(), kMaxHostedPluginsPerModule - 1);
    EXPECT_TRUE(restoreLater()) << later->GetLoadError();
    EXPECT_EQ(GetLiveHostedPluginCount(), kMaxHostedPluginsPerModule);

    // By hand a plug-in loads and counts nowhere.
    CVST3PluginPropertyValue byHand;
    EXPECT_TRUE(byHand.LoadPlugin(bundle, VT::kGainClass)) << byHand.GetLoadError();
    EXPECT_EQ(GetLiveHostedPluginCount(), kMaxHostedPluginsPerModule);
    instances.clear();
    later.reset();
    EXPECT_EQ(GetLiveHostedPluginCount(), 0);
}

// A restore walks the VST 3 folders once however many slots look for missing plug-ins (here the
// stand-in ~/.vst3 of a temporary HOME), and a walk stops at its bound of entries: a plug-in past
// it is missing with the reason.
TEST(CVST3PluginPropertyValue, ARestoreWalksThePlugInFoldersOnceUpToTheirBound)
{
    using Audio::PluginHost::CHostedRestoreScope;
    using Audio::PluginHost::CPluginFolderIndex;
    CTempFolder home;
    const fs::path userFolder = fs::path(home.Path()) / ".vst3";
    fs::create_directories(userFolder);
    for (int i = 0; i < 2000; ++i)
        std::ofstream(userFolder / ("Plug " + std::to_string(i) + ".txt"));
    const char* oldHome = getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", fs::path(home.Path()).c_str(), 1);
    SetVST3Folders({});
    const long before = CPluginFolderIndex::GetEntriesWalked();
    { // one walk of every folder, as a restore makes it
        const CPluginFolderIndex index(GetVST3Folders(), {false, 8});
    }
    const long oneWalk = CPluginFolderIndex::GetEntriesWalked() - before;
    ASSERT_GE(oneWalk, 2000);

    constexpr int kSlots = 300;
    std::vector<CVST3PluginPropertyValue> slots(kSlots);
    {
        const CHostedRestoreScope restore(CHostedRestoreScope::EKind::Instance);
        for (int i = 0; i < kSlots; ++i) {
            Serialization::CMemDataObject absent;
            absent.WriteString("path", ("Nowhere/Absent " + std::to_string(i)).c_str());
            absent.WriteString("pluginID", "00000000000000000000000000000001");
            absent.WriteBool("savedState", false);
            slots[std::size_t(i)].DeSerializeFrom(absent);
        }
    }
    const long walked = CPluginFolderIndex::GetEntriesWalked() - before - oneWalk;
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    SetVST3Folders({});
    EXPECT_EQ(walked, oneWalk);

    // The bound: the module lies past the first folder's entries, where the walk has stopped.
    CTempFolders folders;
    for (int i = 0; i < CPluginFolderIndex::kMaxEntries; ++i)
        std::ofstream(folders.root / "first" / std::to_string(i));
    folders.CopyBundle(folders.root / "second" / "Moved" / "Orlo Test Gain.vst3");
    Serialization::CMemDataObject moved;
    moved.WriteString("path", "Gone/Orlo Test Gain");
    moved.WriteString("pluginID", ClassIdToText(VT::kGainClass).c_str());
    moved.WriteBool("savedState", false);
    CVST3PluginPropertyValue past;
    {
        const CHostedRestoreScope restore(CHostedRestoreScope::EKind::Instance);
        past.DeSerializeFrom(moved);
    }
    EXPECT_FALSE(past.GetPlugin());
    EXPECT_NE(std::string(past.GetLoadError()).find("first 100000 entries of the VST 3 folders"), std::string::npos)
        << past.GetLoadError();
    EXPECT_FALSE(past.IsLeftByBound());
    // Within the bound the same record finds it (three entries fewer make room for its folder and it).
    for (const char* name : {"0", "1", "2"})
        fs::remove(folders.root / "first" / name);
    CVST3PluginPropertyValue found;
    found.DeSerializeFrom(moved);
    EXPECT_TRUE(found.GetPlugin()) << found.GetLoadError();
}

// A renamed module is accepted only with more than half its name in common, the same extension
// and the class inside.
TEST(CVST3PluginFileChecker, AcceptsSimilarNamesThatHoldTheClass)
{
    CTempFolders folders;
    const fs::path module = fs::path(VT::kTestGainBundle) / "Contents" / "x86_64-linux" / "Orlo Test Gain.so";
    for (const char* name : {"Orlo Test Gain2.vst3", "Orlo Test Gain2.VST3", "Or.vst3"})
        fs::copy_file(module, folders.root / name);
    const CVST3PluginFileChecker checker((folders.root / "gone" / "Orlo Test Gain.vst3").string(),
                                         VT::kGainClass);
    const std::string folder = folders.root.string();
    EXPECT_TRUE(checker.Check(folder, "Orlo Test Gain2.vst3"));
    EXPECT_FALSE(checker.Check(folder, "Orlo Test Gain2.VST3"));
    EXPECT_FALSE(checker.Check(folder, "Or.vst3"));
    const CVST3PluginFileChecker otherClass((folders.root / "Orlo Test Gain.vst3").string(),
                                            VST3::Uid::FromWords(1, 2, 3, 4));
    EXPECT_FALSE(otherClass.Check(folder, "Orlo Test Gain2.vst3"));
}

} // namespace

// A plug-in that throws while the value sets it up for its context stays loaded and silent; the
// value's load error names the call.
TEST(CVST3PluginPropertyValue, APlugInThatThrowsWhileItIsSetUpIsKeptAndTheValueSaysWhy)
{
    CTempFolders folders;
    const std::string bundle = folders.CopyBundle(folders.root / "first" / "Orlo Test Gain.vst3");
    CVST3PluginPropertyValue value;
    Audio::DSP::AudioInitInfo context;
    context.sampleRate = 48000.0;
    context.maxBlockSize = 64;
    context.connectedInputsCount = 2;
    context.connectedOutputsCount = 2;
    value.Init(context);
    setenv("ORLO_TEST_VST3_THROW", "component.setupProcessing", 1);
    const bool loaded = value.LoadPlugin(bundle, VT::kGainClass);
    unsetenv("ORLO_TEST_VST3_THROW");
    ASSERT_TRUE(loaded) << value.GetLoadError();
    EXPECT_NE(std::string(value.GetLoadError()).find("\"Test Gain\" threw an exception in setupProcessing"),
              std::string::npos)
        << value.GetLoadError();
}

// A plug-in that throws while the value lets it go is told as load errors are: the value's load
// error names the plug-in and the call, and the module is still unloaded.
TEST(CVST3PluginPropertyValue, AThrowWhileThePlugInIsLetGoIsTheValuesLoadError)
{
    CTempFolders folders;
    const std::string bundle = folders.CopyBundle(folders.root / "first" / "Orlo Test Gain.vst3");
    CVST3PluginPropertyValue value;
    setenv("ORLO_TEST_VST3_THROW", "ModuleExit", 1);
    const bool loaded = value.LoadPlugin(bundle, VT::kGainClass);
    unsetenv("ORLO_TEST_VST3_THROW");
    ASSERT_TRUE(loaded) << value.GetLoadError();
    EXPECT_STREQ(value.GetLoadError(), "");
    value.SetPlugin(nullptr, value.GetPath(), value.GetClassId());
    EXPECT_NE(std::string(value.GetLoadError()).find("\"Test Gain\" threw an exception in ModuleExit"), std::string::npos)
        << value.GetLoadError();

    // When the load that lets it go fails, the reason of that failure is the load error.
    setenv("ORLO_TEST_VST3_THROW", "ModuleExit", 1);
    ASSERT_TRUE(value.LoadPlugin(bundle, VT::kGainClass)) << value.GetLoadError();
    unsetenv("ORLO_TEST_VST3_THROW");
    EXPECT_FALSE(value.LoadPlugin((folders.root / "missing" / "Orlo Test Gain.vst3").string(), VT::kGainClass));
    EXPECT_STRNE(value.GetLoadError(), "");
    EXPECT_EQ(std::string(value.GetLoadError()).find("ModuleExit"), std::string::npos) << value.GetLoadError();
}

// A plug-in that throws on the state the value carries over a reload is let go: the value goes
// missing with that state kept as it was, and its load error names the call.
TEST(CVST3PluginPropertyValue, APlugInThatThrowsOnTheKeptStateIsLetGoWithTheStateKept)
{
    CTempFolders folders;
    const std::string bundle = folders.CopyBundle(folders.root / "first" / "Orlo Test Gain.vst3");
    CVST3PluginPropertyValue value;
    ASSERT_TRUE(value.LoadPlugin(bundle, VT::kGainClass)) << value.GetLoadError();
    Serialization::CMemDataObject before;
    ASSERT_TRUE(value.GetPlugin()->Get()->SerializeTo(before));
    CVST3StateData expected;
    ASSERT_TRUE(expected.DeSerializeFrom(before));
    ASSERT_TRUE(expected.chunk && !expected.chunk->empty());

    setenv("ORLO_TEST_VST3_THROW", "component.setState", 1);
    value.ReloadPlugin();
    unsetenv("ORLO_TEST_VST3_THROW");
    EXPECT_FALSE(value.GetPlugin());
    EXPECT_NE(std::string(value.GetLoadError()).find("\"Test Gain\" threw an exception in setState"),
              std::string::npos)
        << value.GetLoadError();
    ASSERT_NE(value.GetHeldState(), nullptr);
    EXPECT_EQ(value.GetHeldState()->chunk, expected.chunk);
    EXPECT_EQ(value.GetHeldState()->bypassed, expected.bypassed);

    // Once the plug-in takes it, it is loaded again with that state.
    value.ReloadPlugin();
    ASSERT_TRUE(value.GetPlugin()) << value.GetLoadError();
    EXPECT_STREQ(value.GetLoadError(), "");
    Serialization::CMemDataObject after;
    ASSERT_TRUE(value.GetPlugin()->Get()->SerializeTo(after));
    CVST3StateData restored;
    ASSERT_TRUE(restored.DeSerializeFrom(after));
    EXPECT_EQ(restored.chunk, expected.chunk);
}
