#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/pluginhost/gui/plugin_dialogs.h"
#include "audio/pluginhost/hosted_load_budget.h"
#include "audio/pluginhost/module_loading.h"
#include "audio/pluginhost/plugin_folder_index.h"
#include "audio/pluginhost/vst2/vst_plugin_folders.h"
#include "audio/pluginhost/vst2/vst_plugin_property_value.h"
#include "core/memory_data_object.h"
#include "core/named_objects_factory.h"
#include "core/object_registry.h"
#include "datamodel/string_capture.h"
#include "tests/audio/pluginhost/scratch_picked_modules.h"
#include "tests/audio/pluginhost/vst2/vst_test_support.h"

namespace Orlo::Audio::VSTHost {
namespace {

namespace fs = std::filesystem;
using Test::TestVSTModule;

// Preferences holding only the plug-in folder list.
class CFolderPreferences final : public Runtime::INamedObjectsFactory
{
public:
    explicit CFolderPreferences(std::string folders) : m_folders(std::move(folders)) {}
    void* CreateObject(const char* name, const char* interfaceId, System::IThreadInvoker*) const override
    {
        using DataModel::Objects::IConstCaptureString;
        if (std::strcmp(name, "vst_plugins_paths") != 0 ||
            std::strcmp(interfaceId, Runtime::TInterfaceTraits<IConstCaptureString>::kInterfaceId) != 0)
            return nullptr;
        return static_cast<IConstCaptureString*>(new DataModel::Objects::CCaptureString(m_folders.c_str()));
    }
    bool DestroyObject(void*, const char*) const override { return false; }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override { return nullptr; }

private:
    std::string m_folders;
};

struct CFolders
{
    CFolders()
    {
        char pattern[] = "/tmp/vst2_folders_XXXXXX";
        root = mkdtemp(pattern);
        a = root + "/A";
        b = root + "/B";
        fs::create_directories(a + "/X");
        fs::create_directories(b);
    }
    ~CFolders() { fs::remove_all(root); }
    std::string root, a, b;
};

float Param(CVSTPluginPropertyValue& value, int index)
{
    auto* adapter = dynamic_cast<CVSTPluginAdapter*>(value.GetPlugin()->Get());
    return adapter->GetEffect()->getParameter(adapter->GetEffect(), index);
}

void SetParam(CVSTPluginPropertyValue& value, int index, float v)
{
    auto* adapter = dynamic_cast<CVSTPluginAdapter*>(value.GetPlugin()->Get());
    adapter->GetEffect()->setParameter(adapter->GetEffect(), index, v);
}

TEST(VSTPluginPropertyValue, SavesRelativePathsAndFindsMovedModules)
{
    CFolders folders;
    const std::string module = folders.a + "/X/gain.so";
    fs::copy_file(TestVSTModule("gain"), module);
    CFolderPreferences preferences(folders.a + ";" + folders.b);

    CVSTPluginPropertyValue value;
    value.ConnectPreferences(&preferences);
    ASSERT_TRUE(value.LoadPlugin(module.c_str(), 0));
    SetParam(value, 1, 0.625f);
    Serialization::CMemDataObject record;
    ASSERT_TRUE(value.SerializeTo(record));
    char* path = nullptr;
    ASSERT_TRUE(record.ReadString("path", &path));
    EXPECT_STREQ(path, "X/gain");
    delete[] path;
    const std::string key = "plugin" + std::to_string(uint32_t(value.GetPluginID()));
    EXPECT_TRUE(record.HasValue(key.c_str()));
    // Saving again does not grow the folder list.
    value.SerializeTo(record);
    EXPECT_EQ(value.GetPluginFolders().GetCount(), 2);

    CVSTPluginPropertyValue restored;
    restored.ConnectPreferences(&preferences);
    ASSERT_TRUE(restored.DeSerializeFrom(record));
    ASSERT_TRUE(restored.GetPlugin());
    EXPECT_EQ(Param(restored, 1), 0.625f);

    // Moved to another folder: found by its name, and the find is remembered.
    fs::rename(module, folders.b + "/gain.so");
    CVSTPluginPropertyValue moved;
    moved.ConnectPreferences(&preferences);
    ASSERT_TRUE(moved.DeSerializeFrom(record));
    EXPECT_EQ(std::string(moved.GetPath()), folders.b + "/gain.so");
    EXPECT_EQ(Param(moved, 1), 0.625f);
    Core::CCharString cached;
    EXPECT_TRUE(GetVSTRelocationCache().TryGet("X/gain.so", cached));

    // Renamed: the checker finds it by a common prefix longer than half the base name, the
    // extension and the unique ID. The copies exist, so only the name decides.
    fs::rename(folders.b + "/gain.so", folders.b + "/gain2.so");
    fs::copy_file(folders.b + "/gain2.so", folders.b + "/gai.so");
    fs::copy_file(folders.b + "/gain2.so", folders.b + "/ga.so");
    CVSTPluginFileChecker checker((folders.a + "/gain.so").c_str(), value.GetPluginID());
    EXPECT_TRUE(checker.Check(folders.b.c_str(), "gain2.so"));
    EXPECT_TRUE(checker.Check(folders.b.c_str(), "gai.so"));
    EXPECT_FALSE(checker.Check(folders.b.c_str(), "ga.so"));
}

// The test gain copied into folder A, which the preferences list, and the record it saves from
// there (its first parameter set to param0 when one is given).
struct CSavedGain
{
    bool Save(float param0 = -1.0f)
    {
        fs::copy_file(TestVSTModule("gain"), module);
        CVSTPluginPropertyValue value;
        value.ConnectPreferences(&preferences);
        if (!value.LoadPlugin(module.c_str(), 0))
            return false;
        if (param0 >= 0.0f)
            SetParam(value, 0, param0);
        return value.SerializeTo(record);
    }

    CFolders folders;
    const std::string module = folders.a + "/gain.so";
    CFolderPreferences preferences{folders.a};
    Serialization::CMemDataObject record;
};

TEST(VSTPluginPropertyValue, MissingModuleKeepsEverythingAndUnsafePathsLoadNothing)
{
    CSavedGain gain;
    ASSERT_TRUE(gain.Save(0.875f));
    CFolders& folders = gain.folders;
    const std::string& module = gain.module;
    CFolderPreferences& preferences = gain.preferences;
    Serialization::CMemDataObject& record = gain.record;
    fs::remove(module);
    CVSTPluginPropertyValue missing;
    missing.ConnectPreferences(&preferences);
    EXPECT_TRUE(missing.DeSerializeFrom(record));
    EXPECT_FALSE(missing.GetPlugin());
    EXPECT_TRUE(missing.HasHeldState());
    EXPECT_STREQ(missing.GetPluginName().GetString(), "Test Gain");
    EXPECT_STRNE(missing.GetLoadError(), "");
    Serialization::CMemDataObject again;
    missing.SerializeTo(again);
    for (const char* name : {"path", "pluginName"}) {
        char* before = nullptr;
        char* after = nullptr;
        record.ReadString(name, &before);
        again.ReadString(name, &after);
        EXPECT_STREQ(before, after) << name;
        delete[] before;
        delete[] after;
    }
    const std::string key = "plugin" + std::to_string(uint32_t(missing.GetPluginID()));
    CVSTStateData kept;
    ASSERT_TRUE(again.ReadObject(key.c_str(), kept));
    double p0 = 0.0;
    EXPECT_TRUE(kept.GetData().ReadDouble("p0", &p0));
    EXPECT_EQ(p0, 0.875);

    // Put back, the next load of the same state brings the plug-in back with its state.
    fs::copy_file(TestVSTModule("gain"), module);
    CVSTPluginPropertyValue back;
    back.ConnectPreferences(&preferences);
    EXPECT_TRUE(back.DeSerializeFrom(again));
    ASSERT_TRUE(back.GetPlugin());
    EXPECT_EQ(Param(back, 0), 0.875f);

    // Paths that name no module file load nothing, say why and are saved back as written.
    fs::create_directories(folders.a + "/dir.so");
    for (std::string bad : {std::string("/etc/passwd"), folders.a + "/dir", std::string("relative/none"),
                            std::string("../../project/none")}) {
        SCOPED_TRACE(bad);
        Serialization::CMemDataObject unsafe;
        unsafe.WriteString("path", bad.c_str());
        unsafe.WriteInt("pluginID", 5);
        unsafe.WriteBool("savedState", false);
        CVSTPluginPropertyValue value;
        value.ConnectPreferences(&preferences);
        value.DeSerializeFrom(unsafe);
        EXPECT_FALSE(value.GetPlugin());
        EXPECT_STRNE(value.GetLoadError(), "");
        Serialization::CMemDataObject saved;
        ASSERT_TRUE(value.SerializeTo(saved));
        char* path = nullptr;
        ASSERT_TRUE(saved.ReadString("path", &path));
        EXPECT_STREQ(path, bad.c_str());
        delete[] path;
        bool hasState = true;
        EXPECT_TRUE(saved.ReadBool("savedState", &hasState));
        EXPECT_FALSE(hasState);
    }
}

// A slot naming a module that is not there is looked for in the plug-in folders: each search
// counts against the restore's bound as a load does (a project of such slots searched without
// bound), so the gain after the bound's worth of them stays missing and says why; the folders are
// walked once for all of them.
TEST(VSTPluginPropertyValue, SearchesForMissingModulesCountAgainstTheRestoresBound)
{
    CSavedGain gain;
    ASSERT_TRUE(gain.Save());
    for (int i = 0; i < 100; ++i)
        std::ofstream(gain.folders.a + "/other " + std::to_string(i) + ".txt");
    CFolderPreferences& preferences = gain.preferences;
    long walked = PluginHost::CPluginFolderIndex::GetEntriesWalked();
    { // one walk, as a restore makes it
        const PluginHost::CPluginFolderIndex index({gain.folders.a}, {true, 0});
    }
    const long oneWalk = PluginHost::CPluginFolderIndex::GetEntriesWalked() - walked;
    ASSERT_GT(oneWalk, 100);
    walked = PluginHost::CPluginFolderIndex::GetEntriesWalked();
    std::vector<CVSTPluginPropertyValue> slots(PluginHost::kMaxHostedPluginsPerRestore + 1);
    {
        const PluginHost::CHostedRestoreScope restore(PluginHost::CHostedRestoreScope::EKind::Instance);
        for (std::size_t i = 0; i + 1 < slots.size(); ++i) {
            Serialization::CMemDataObject absent;
            absent.WriteString("path", ("absent " + std::to_string(i)).c_str());
            absent.WriteInt("pluginID", 7);
            absent.WriteBool("savedState", false);
            slots[i].ConnectPreferences(&preferences);
            slots[i].DeSerializeFrom(absent);
            EXPECT_EQ(std::string(slots[i].GetLoadError()).find("64 hosted plug-ins"), std::string::npos)
                << i;
        }
        slots.back().ConnectPreferences(&preferences);
        slots.back().DeSerializeFrom(gain.record);
    }
    EXPECT_EQ(PluginHost::CPluginFolderIndex::GetEntriesWalked() - walked, oneWalk);
    EXPECT_FALSE(slots.back().GetPlugin());
    EXPECT_NE(std::string(slots.back().GetLoadError()).find("64 hosted plug-ins"), std::string::npos)
        << slots.back().GetLoadError();
}

// A state's module path outside the VST folders is a hint: the module beside a project is not
// opened; the plug-in is found by its ID in the folders, or used where the user picked it here.
TEST(VSTPluginPropertyValue, AStateOpensModulesOnlyInTheFoldersOrWhereTheUserPickedThem)
{
    CFolders folders;
    const Audio::PluginHost::Testing::CScratchPickedModules picks(folders.root + "/picks");
    fs::create_directories(folders.root + "/project");
    const std::string beside = folders.root + "/project/gain.so";
    fs::copy_file(TestVSTModule("gain"), beside);
    CFolderPreferences preferences(folders.a);
    Serialization::CMemDataObject record;
    {
        CVSTPluginPropertyValue value;
        ASSERT_TRUE(value.LoadPlugin(beside.c_str(), 0));
        value.SerializeTo(record);
    }
    CVSTPluginPropertyValue refused;
    refused.ConnectPreferences(&preferences);
    refused.DeSerializeFrom(record);
    EXPECT_FALSE(refused.GetPlugin());
    EXPECT_NE(std::string(refused.GetLoadError()).find("outside the VST folders"), std::string::npos)
        << refused.GetLoadError();

    fs::copy_file(TestVSTModule("gain"), folders.a + "/X/gain.so");
    CVSTPluginPropertyValue found;
    found.ConnectPreferences(&preferences);
    found.DeSerializeFrom(record);
    ASSERT_TRUE(found.GetPlugin()) << found.GetLoadError();
    EXPECT_EQ(std::string(found.GetPath()), folders.a + "/X/gain.so");
    fs::remove(folders.a + "/X/gain.so");

    Audio::PluginHost::AddUserPickedModule(beside.c_str());
    CVSTPluginPropertyValue picked;
    picked.ConnectPreferences(&preferences);
    picked.DeSerializeFrom(record);
    ASSERT_TRUE(picked.GetPlugin()) << picked.GetLoadError();
    EXPECT_EQ(std::string(picked.GetPath()), beside);
}

TEST(VSTPluginPropertyValue, ReloadKeepsStateAndClonesShareThePlugin)
{
    auto value = std::make_unique<CVSTPluginPropertyValue>();
    ASSERT_TRUE(value->LoadPlugin(TestVSTModule("gain").c_str(), 0));
    SetParam(*value, 2, 0.375f);
    value->ReloadPlugin();
    ASSERT_TRUE(value->GetPlugin());
    EXPECT_EQ(Param(*value, 2), 0.375f);
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> clone(value->Clone());
    auto* copy = dynamic_cast<CVSTPluginPropertyValue*>(clone.get());
    value.reset();
    ASSERT_TRUE(copy->GetPlugin());
    EXPECT_EQ(Param(*copy, 2), 0.375f);

    // Another ID from the module drops the kept state and the saved name.
    CVSTPluginPropertyValue shell;
    EXPECT_TRUE(shell.LoadPlugin(TestVSTModule("shell").c_str(), 1003));
    EXPECT_EQ(shell.GetPluginID(), 1003);
    EXPECT_FALSE(shell.Relocate(TestVSTModule("gain").c_str()));
    EXPECT_EQ(shell.GetPluginID(), 1003);
}

// The auto-scale switch is kept and saved, but changing it, by hand or from a record, does not
// reopen the plug-in: there is no DPI awareness here for it to change.
TEST(VSTPluginPropertyValue, TheAutoScaleSwitchIsKeptWithoutReopeningThePlugin)
{
    CVSTPluginPropertyValue value;
    ASSERT_TRUE(value.LoadPlugin(TestVSTModule("gain").c_str(), 0));
    DSP::AudioInitInfo info;
    info.sampleRate = 48000.0;
    info.maxBlockSize = 256;
    value.Init(info);
    // The copy keeps the first instance alive, so a reopened one cannot take its address.
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> first(value.Clone());
    const Plugin::IAudioPlugin* opened = value.GetPlugin()->Get();

    value.SetAutoScaleEditor(true);
    EXPECT_TRUE(value.GetAutoScaleEditor());
    EXPECT_EQ(value.GetPlugin()->Get(), opened);

    Serialization::CMemDataObject record;
    ASSERT_TRUE(value.SerializeTo(record));
    bool saved = false;
    EXPECT_TRUE(record.ReadBool("autoScaleEditor", &saved));
    EXPECT_TRUE(saved);
    record.WriteBool("autoScaleEditor", false);
    EXPECT_TRUE(value.DeSerializeFrom(record));
    EXPECT_FALSE(value.GetAutoScaleEditor());
    EXPECT_EQ(value.GetPlugin()->Get(), opened);
}

// A plug-in that throws while the value lets it go is told as load errors are: the value's load
// error names the plug-in and the call.
TEST(VSTPluginPropertyValue, AThrowWhileThePluginIsLetGoIsTheValuesLoadError)
{
    CVSTPluginPropertyValue value;
    ASSERT_TRUE(value.LoadPlugin(TestVSTModule("gain").c_str(), 0));
    EXPECT_STREQ(value.GetLoadError(), "");
    setenv("ORLO_TEST_VST_THROW", std::to_string(Vst2::effClose).c_str(), 1);
    value.SetPlugin(nullptr, value.GetPath(), value.GetPluginID());
    unsetenv("ORLO_TEST_VST_THROW");
    EXPECT_NE(std::string(value.GetLoadError()).find("\"Test Gain\" threw an exception in effClose"),
              std::string::npos)
        << value.GetLoadError();

    // When the load that lets it go fails, the reason of that failure is the load error.
    ASSERT_TRUE(value.LoadPlugin(TestVSTModule("gain").c_str(), 0));
    setenv("ORLO_TEST_VST_THROW", std::to_string(Vst2::effClose).c_str(), 1);
    EXPECT_FALSE(value.LoadPlugin("/nonexistent/orlo-missing-effect.so", 0));
    unsetenv("ORLO_TEST_VST_THROW");
    EXPECT_STRNE(value.GetLoadError(), "");
    EXPECT_EQ(std::string(value.GetLoadError()).find("effClose"), std::string::npos) << value.GetLoadError();
}

// An effect that throws on the state the value carries over a reload is let go: the value goes
// missing with that state kept as it was, and its load error names the call.
TEST(VSTPluginPropertyValue, AnEffectThatThrowsOnTheKeptStateIsLetGoWithTheStateKept)
{
    CVSTPluginPropertyValue value;
    ASSERT_TRUE(value.LoadPlugin(TestVSTModule("chunk").c_str(), 0));
    Serialization::CMemDataObject before;
    ASSERT_TRUE(value.GetPlugin()->Get()->SerializeTo(before));
    setenv("ORLO_TEST_VST_THROW", std::to_string(Vst2::effSetChunk).c_str(), 1);
    value.ReloadPlugin();
    unsetenv("ORLO_TEST_VST_THROW");
    EXPECT_FALSE(value.GetPlugin());
    EXPECT_TRUE(value.HasHeldState());
    EXPECT_NE(std::string(value.GetLoadError()).find("\"Test Gain\" threw an exception in effSetChunk"),
              std::string::npos)
        << value.GetLoadError();
    Serialization::CMemDataObject kept;
    ASSERT_TRUE(value.SerializeTo(kept));
    const std::string key = "plugin" + std::to_string(uint32_t(value.GetPluginID()));
    CVSTStateData state;
    ASSERT_TRUE(kept.ReadObject(key.c_str(), state));
    Serialization::CMemDataObject& record = state.GetData();
    for (const char* name : before.GetSortedNames())
        EXPECT_TRUE(record.HasValue(name)) << name;
    EXPECT_EQ(record.GetCount(), before.GetCount());
    const auto chunk = [](Serialization::CMemDataObject& from) {
        void* data = nullptr;
        size_t size = 0;
        EXPECT_TRUE(from.ReadData("chunk", &data, &size));
        std::string bytes(static_cast<const char*>(data), size);
        Serialization::ReleaseData(data);
        return bytes;
    };
    EXPECT_EQ(chunk(record), chunk(before));

    value.ReloadPlugin();
    EXPECT_TRUE(value.GetPlugin()) << value.GetLoadError();
}

// A kept state belongs to its plug-in: a failed load of another one must not carry it over to
// that one's record or to that plug-in once its module is found.
TEST(VSTPluginPropertyValue, AFailedLoadOfAnotherPluginDropsTheKeptState)
{
    CVSTPluginPropertyValue value;
    ASSERT_TRUE(value.LoadPlugin(TestVSTModule("gain").c_str(), 0));
    SetParam(value, 0, 0.875f);
    value.SetPlugin(nullptr, value.GetPath(), value.GetPluginID()); // the module went missing
    ASSERT_TRUE(value.HasHeldState());
    Serialization::CMemDataObject missing;
    value.SerializeTo(missing);
    CVSTStateData gain;
    ASSERT_TRUE(missing.ReadObject(("plugin" + std::to_string(uint32_t(value.GetPluginID()))).c_str(), gain));
    ASSERT_TRUE(gain.GetData().HasValue("p0"));

    EXPECT_FALSE(value.LoadPlugin("/nonexistent/other.so", 1003));
    EXPECT_EQ(value.GetPluginID(), 1003);
    Serialization::CMemDataObject record;
    value.SerializeTo(record);
    CVSTStateData kept;
    EXPECT_FALSE(record.ReadObject("plugin1003", kept) && kept.GetData().HasValue("p0"));
}

struct CDialogs
{
    static inline int errors = 0;
    static inline std::string text;
    static inline int answer = -1;
    static inline std::vector<Core::CCharString> offered;
    CDialogs()
    {
        errors = 0;
        offered.clear();
        PluginHost::PluginDialogFunctions functions;
        functions.showError = [](Win32::HWND, const char* shown, const char*) {
            ++errors;
            text = shown;
        };
        functions.choose = [](Win32::HWND, const char*, const char*,
                              const std::vector<Core::CCharString>& names) {
            offered = names;
            return answer;
        };
        previous = PluginHost::SetPluginDialogFunctions(functions);
    }
    ~CDialogs() { PluginHost::SetPluginDialogFunctions(previous); }
    PluginHost::PluginDialogFunctions previous;
};

TEST(VSTPluginPropertyValue, IsRegisteredUnderItsClassIds)
{
    using DataModel::Objects::IDynamicPropertyValue;
    using DataModel::Objects::IDynamicPropertyValueLoader;
    std::unique_ptr<IDynamicPropertyValue> value(static_cast<IDynamicPropertyValue*>(Runtime::CreateObject(
        CVSTPluginPropertyValue::kClassId, Runtime::TInterfaceTraits<IDynamicPropertyValue>::kInterfaceId)));
    ASSERT_TRUE(value);
    EXPECT_STREQ(value->GetTypeId(), CVSTPluginPropertyValue::kClassId);
    // The editor scaling is asked for by its published id.
    EXPECT_NE(value->GetInterface("{14377BD3-DEBC-4D60-BB7D-88B3D99E4930}"), nullptr);
    std::unique_ptr<IDynamicPropertyValueLoader> loader(static_cast<IDynamicPropertyValueLoader*>(
        Runtime::CreateObject(CVSTPluginPropertyLoader::kClassId,
                              Runtime::TInterfaceTraits<IDynamicPropertyValueLoader>::kInterfaceId)));
    EXPECT_TRUE(loader);
}

TEST(VSTPluginPropertyLoader, OffersAShellsPluginsAndReportsFailures)
{
    CDialogs dialogs;
    const PluginHost::Testing::CScratchPickedModules picks(PluginHost::Testing::ScratchPicksFolder() + "/loader test picks");
    CVSTPluginPropertyLoader loader;
    CDialogs::answer = 1;
    // A module outside the plug-in folders that the user did not pick (a skin's file action may
    // name any file it reads) is refused with the reason, and nothing of it is run.
    EXPECT_FALSE(loader.Load(TestVSTModule("shell").c_str()));
    EXPECT_TRUE(CDialogs::offered.empty());
    EXPECT_EQ(CDialogs::errors, 1);
    EXPECT_NE(CDialogs::text.find("not picked by the user"), std::string::npos) << CDialogs::text;
    CDialogs::errors = 0;
    // Picked in the plug-in menu's dialog, which records the pick before it loads.
    for (const char* module : {"shell", "nulleffect", "absurd"})
        PluginHost::AddUserPickedModule(TestVSTModule(module).c_str());
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> value(
        loader.Load(TestVSTModule("shell").c_str()));
    ASSERT_TRUE(value);
    EXPECT_EQ(CDialogs::offered.size(), 3u);
    EXPECT_EQ(dynamic_cast<CVSTPluginPropertyValue*>(value.get())->GetPluginID(), 1002);
    CDialogs::answer = -1;
    EXPECT_FALSE(loader.Load(TestVSTModule("shell").c_str()));
    EXPECT_EQ(CDialogs::errors, 0);
    EXPECT_FALSE(loader.Load(TestVSTModule("nulleffect").c_str()));
    EXPECT_EQ(CDialogs::errors, 1);
    EXPECT_NE(CDialogs::text.find("\"nulleffect\""), std::string::npos);
    EXPECT_NE(CDialogs::text.find("returned no plug-in"), std::string::npos) << CDialogs::text;
    // A module that lists its plug-in but whose record is unusable names that cause.
    EXPECT_FALSE(loader.Load(TestVSTModule("absurd").c_str()));
    EXPECT_NE(CDialogs::text.find("impossible number"), std::string::npos) << CDialogs::text;
}

// The menu's load runs the module's entry once to list it (the shell chooser) and once for the
// instance, where it also listed it once before the chooser did.
TEST(VSTPluginPropertyLoader, RunsTheEntryOnceToListAndOnceForTheInstance)
{
    CDialogs dialogs;
    const PluginHost::Testing::CScratchPickedModules picks(PluginHost::Testing::ScratchPicksFolder() +
                                                           "/entry count picks");
    const std::string path = TestVSTModule("gain");
    PluginHost::AddUserPickedModule(path.c_str());
    // Held across the load, so that its count runs on from here.
    const PluginHost::ModuleHandle module = PluginHost::LoadPluginModule(path.c_str());
    ASSERT_NE(module, nullptr);
    const auto calls = reinterpret_cast<int (*)()>(PluginHost::GetModuleSymbol(module, "TestVstEntryCalls"));
    ASSERT_NE(calls, nullptr);
    const int before = calls();
    CVSTPluginPropertyLoader loader;
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> value(loader.Load(path.c_str()));
    ASSERT_TRUE(value);
    EXPECT_TRUE(CDialogs::offered.empty()); // one plug-in: no chooser
    EXPECT_EQ(calls() - before, 2);
    value.reset();
    PluginHost::ReleasePluginModule(module);
}

} // namespace
} // namespace Orlo::Audio::VSTHost
