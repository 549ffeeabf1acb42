#include "audio/plugin/presets_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "audio/pluginhost/module_loading.h"
#include "core/message_log.h"
#include "core/replacing_file.h"
#include "core/xml_data_object.h"
#include "products/wah/pellow_wah.h"
#include "tests/audio/plugin/plugin_test_support.h"

namespace Orlo::Audio::Plugin {
namespace {

using Testing::CParamObjects;
using Testing::CTestEnvironment;
using Testing::CTestFilter;
using Testing::MakeInternals;

// A preset of the small test filter that sets "Slow" (input 1) to slow.
std::string PresetText(double slow)
{
    return "<?xml version=\"1.0\"?><Preset version=\"4\"><inputParams count=\"3\" p1=\"" + std::to_string(slow) +
           "\"/></Preset>";
}

// Preset folders filled before an instance scans them. F: factory folder, U: user folder.
class CPresetsFixture : public testing::Test
{
protected:
    void AddFactory(const std::string& relative, double slow = 1.0)
    {
        Write(m_environment.DataFolder() + "/Presets/" + relative, PresetText(slow));
    }
    void AddUser(const std::string& relative, double slow = 1.0)
    {
        Write(std::string(m_environment.GetPaths().GetUserPresetsFolderPath()) + relative, PresetText(slow));
    }
    static void Write(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    void Build()
    {
        m_internals = MakeInternals(new CTestFilter, m_environment.GetSettings());
        m_params = std::make_unique<CParamObjects>(m_internals->GetInputParamsInfo());
        m_internals->ConnectParamObjects(m_params.get(), nullptr);
    }
    CPresetsManager& Presets() { return m_internals->GetPresetsManager(); }
    double Slow() const { return m_params->GetAt(1)->GetValue(); }
    std::string Name(int program) { return Presets().GetProgramName(program).GetString(); }

    CTestEnvironment m_environment;
    std::unique_ptr<CParamObjects> m_params;
    std::unique_ptr<CAudioPluginInternals> m_internals;

    void TearDown() override
    {
        m_internals.reset();
        m_params.reset();
    }
};

TEST_F(CPresetsFixture, UserSubFoldersAndLoosePresetsFormBanksAfterTheFactoryBank)
{
    for (const char* name : {"f1", "f2", "f3", "f4", "f5"})
        AddFactory(std::string(name) + ".preset");
    AddUser("A/a1.preset", 11);
    AddUser("A/a2.preset", 12);
    AddUser("B/b1.preset", 21);
    AddUser("loose.preset", 31);
    AddUser("Shout.PRESET"); // capital letters: not a preset
    AddUser("notes.txt");
    Build();

    ASSERT_EQ(Presets().GetProgramCount(), 9);
    EXPECT_EQ(Presets().GetUserPresets()->bankStarts, (std::vector<int>{5, 7, 8}));
    EXPECT_EQ(Presets().GetBankCount(), 4);
    const std::pair<int, int> banks[] = {{0, 0}, {4, 0}, {5, 1}, {6, 1}, {7, 2}, {8, 3}, {9, -1}, {-1, -1}};
    for (const auto& [program, bank] : banks)
        EXPECT_EQ(Presets().GetBankOfProgram(program), bank) << program;
    EXPECT_EQ(Name(5), "a1");
    EXPECT_EQ(Name(8), "loose");
    const CPresetFolder& root = Presets().GetUserPresets()->root;
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(std::string(root.children[0].name.GetString()), "A");
    EXPECT_EQ(root.items, (std::vector<int>{3}));

    // A MIDI program change in bank 2 picks the first preset of "B"; one past its end, nothing.
    EXPECT_TRUE(Presets().SelectProgram(2, 0));
    EXPECT_EQ(Presets().GetCurrentProgram(), 7);
    EXPECT_EQ(Slow(), 21);
    EXPECT_EQ(Presets().GetCurrentBank(), 2);
    EXPECT_FALSE(Presets().SelectProgram(2, 5));
    EXPECT_FALSE(Presets().SelectProgram(-1, 0));
    EXPECT_EQ(Presets().GetCurrentProgram(), 7);
    EXPECT_EQ(std::string(Presets().GetCurrentPresetName().GetString()), "b1");
}

// A pack unpacked with its links: its folder links to itself three times and to a sibling. The
// scan enters each real folder once, so it ends at once and lists each preset once, under the
// folder the scan met first.
TEST_F(CPresetsFixture, LinkedFoldersListEachPresetOnce)
{
    AddUser("Other/o1.preset");
    AddUser("Pack/p1.preset");
    AddUser("Pack/p2.preset");
    const std::filesystem::path user = m_environment.GetPaths().GetUserPresetsFolderPath();
    for (const char* name : {"again1", "again2", "again3"})
        std::filesystem::create_directory_symlink(user / "Pack", user / "Pack" / name);
    std::filesystem::create_directory_symlink(user / "Other", user / "Pack" / "toOther");
    Build();

    std::vector<std::string> names;
    for (int program = 0; program < Presets().GetProgramCount(); ++program)
        names.push_back(Name(program));
    EXPECT_EQ(names, (std::vector<std::string>{"o1", "p1", "p2"}));
    const CPresetFolder& root = Presets().GetUserPresets()->root;
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(std::string(root.children[0].name.GetString()), "Other");
    EXPECT_EQ(std::string(root.children[1].name.GetString()), "Pack");
    EXPECT_TRUE(root.children[1].children.empty()) << "no folder for the links";
}

// Links to one preset file (relative, absolute, from another folder) list it once, under its own
// name; what is no regular file (a FIFO, a device, a dangling link, a loop of links, a folder)
// is not listed as a preset.
TEST_F(CPresetsFixture, EachPresetFileIsListedOnceAndOnlyRegularFiles)
{
    AddUser("Pack/Real.preset");
    AddUser("Pack/Sub/Deep.preset");
    AddUser("Pack/Zed.preset");
    const std::filesystem::path pack = std::filesystem::path(m_environment.GetPaths().GetUserPresetsFolderPath()) / "Pack";
    std::filesystem::create_symlink("Real.preset", pack / "Link1.preset");
    std::filesystem::create_symlink(pack / "Real.preset", pack / "Link2.preset");
    std::filesystem::create_symlink("../Zed.preset", pack / "Sub" / "Alias.preset");
    std::filesystem::create_symlink("/dev/zero", pack / "Zero.preset");
    std::filesystem::create_symlink("/nonexistent", pack / "Dangling.preset");
    std::filesystem::create_symlink("LoopB.preset", pack / "LoopA.preset");
    std::filesystem::create_symlink("LoopA.preset", pack / "LoopB.preset");
    std::filesystem::create_directory(pack / "Folder.preset");
    ASSERT_EQ(::mkfifo((pack / "Fifo.preset").c_str(), 0600), 0);
    Build();

    std::vector<std::string> names;
    for (int program = 0; program < Presets().GetProgramCount(); ++program)
        names.push_back(Name(program));
    // A folder's own files are taken before its sub-folders are scanned: Zed under its own name.
    EXPECT_EQ(names, (std::vector<std::string>{"Deep", "Real", "Zed"}));
}

// Until a preset loads, the program is named as the instance's own settings.
TEST_F(CPresetsFixture, BeforeAnyPresetTheProgramIsTheDefaultSettings)
{
    Build();
    EXPECT_EQ(std::string(Presets().GetCurrentPresetName().GetString()), "Default Settings");
    EXPECT_EQ(Presets().GetCurrentProgram(), -1);
}

TEST_F(CPresetsFixture, StepsWrapAroundTheCatalogueOrInsideTheBank)
{
    for (const char* name : {"f1", "f2"})
        AddFactory(std::string(name) + ".preset");
    AddUser("A/a1.preset", 11);
    AddUser("A/a2.preset", 12);
    Build();

    ASSERT_TRUE(Presets().LoadProgram(3));
    Presets().SelectNextPreset();
    EXPECT_EQ(Presets().GetCurrentProgram(), 0);
    Presets().SelectPreviousPreset();
    EXPECT_EQ(Presets().GetCurrentProgram(), 3);
    EXPECT_EQ(Slow(), 12);

    m_internals->GetCyclePresetsInBank().SetValue(true);
    Presets().SelectNextPreset();
    EXPECT_EQ(Presets().GetCurrentProgram(), 2); // first of bank "A"
    Presets().StepPreset(1, 1);
    EXPECT_EQ(Presets().GetCurrentProgram(), 0); // the factory bank wraps on itself

    // Bank steps go to the first preset of the next bank, and around.
    Presets().StepBank(0, 1);
    EXPECT_EQ(Presets().GetCurrentProgram(), 2);
    Presets().StepBank(2, 1);
    EXPECT_EQ(Presets().GetCurrentProgram(), 0);
}

TEST_F(CPresetsFixture, TheDefaultPresetIsTheUsersOrTheLastFactoryOne)
{
    AddFactory("Factory Presets/Default.preset", 100);
    AddFactory("Other/Default.preset", 200);
    Build();
    EXPECT_EQ(m_internals->GetDefaultPresetMode(), 0); // the last "Default" lies outside "Factory..."
    EXPECT_TRUE(m_internals->LoadInitialState());
    EXPECT_EQ(Slow(), 200);
    EXPECT_EQ(Presets().GetCurrentProgram(), 1);

    // The user's own default wins once saved, and is written as the "Init" context.
    m_params->GetAt(1)->SetValue(300);
    ASSERT_TRUE(Presets().SavePresetFile(
        (std::string(m_environment.GetPaths().GetUserPresetsFolderPath()) + "Default.preset").c_str(), nullptr));
    Serialization::CXmlDataObject saved("Preset");
    ASSERT_TRUE(saved.LoadFile(
        (std::string(m_environment.GetPaths().GetUserPresetsFolderPath()) + "Default.preset").c_str()));
    EXPECT_TRUE(saved.HasValue("progName"));
    m_params->GetAt(1)->SetValue(0);
    EXPECT_TRUE(m_internals->LoadInitialState());
    EXPECT_EQ(Slow(), 300);

    Presets().RemoveUserDefault();
    EXPECT_TRUE(m_internals->LoadInitialState());
    EXPECT_EQ(Slow(), 200);
}

TEST_F(CPresetsFixture, ADefaultUnderAFactoryFolderSetsTheDefaultPresetMode)
{
    AddFactory("Factory Presets/Default.preset", 100);
    Build();
    EXPECT_EQ(m_internals->GetDefaultPresetMode(), 1);
}

TEST_F(CPresetsFixture, FailuresToLoadOrSaveAreReported)
{
    Write(std::string(m_environment.GetPaths().GetUserPresetsFolderPath()) + "Default.preset", "not xml <");
    Build();
    m_params->GetAt(1)->SetValue(42);
    EXPECT_FALSE(m_internals->LoadInitialState());
    EXPECT_EQ(Slow(), 42);
    EXPECT_EQ(Presets().GetCurrentProgram(), -1);

    EXPECT_FALSE(Presets().LoadPresetFile((m_environment.Root() + "/missing.preset").c_str(), nullptr));
    // Each picked by the user ("Save As..."), so that only what is in the way fails.
    for (const char* name : {"/taken.preset", "/no/such/folder/x.preset", "/Saved.preset"})
        m_internals->GetDefaultSettings().AddChosenPresetFile((m_environment.Root() + name).c_str());
    // A folder in the way of the file.
    std::filesystem::create_directories(m_environment.Root() + "/taken.preset");
    EXPECT_FALSE(Presets().SavePresetFile((m_environment.Root() + "/taken.preset").c_str(), nullptr));
    EXPECT_FALSE(Presets().SavePresetFile((m_environment.Root() + "/no/such/folder/x.preset").c_str(), nullptr));
    // A save that failed leaves the current preset as it was.
    const std::string saved = m_environment.Root() + "/Saved.preset";
    ASSERT_TRUE(Presets().SavePresetFile(saved.c_str(), nullptr));
    EXPECT_FALSE(Presets().SavePresetFile((m_environment.Root() + "/taken.preset").c_str(), nullptr));
    EXPECT_STREQ(Presets().GetCurrentPresetName().GetString(), "Saved");
    EXPECT_STREQ(Presets().GetCurrentPresetFilePath().GetString(), saved.c_str());
}

// "Save" writes over the current preset, so a path given as current (by a skin) names a ".preset"
// file in the presets folders; anything else is refused and the current path stays.
TEST_F(CPresetsFixture, ACurrentPathOutsideThePresetsFoldersIsRefused)
{
    AddFactory("Warm.preset");
    AddUser("Mine.preset");
    Build();
    const std::string factory = m_environment.DataFolder() + "/Presets/Warm.preset";
    const std::string user = std::string(m_environment.GetPaths().GetUserPresetsFolderPath()) + "Mine.preset";
    const std::string userFolder = m_environment.GetPaths().GetUserPresetsFolderPath();
    struct Case
    {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {user, true},
        {factory, true}, // current, though the editor never saves over it
        {userFolder + "New.preset", true},
        {"", true},
        {m_environment.Root() + "/home/.bashrc", false},
        {m_environment.Root() + "/home/x.preset", false},
        {userFolder + "../../x.preset", false},
        {userFolder + "notes.txt", false},
        {userFolder + "Shout.PRESET", false},
        {"Mine.preset", false}, // relative: would land in the working folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(Presets().SetCurrentPresetFilePath(user.c_str()));
        EXPECT_EQ(Presets().SetCurrentPresetFilePath(c.path.c_str()), c.accepted);
        EXPECT_EQ(std::string(Presets().GetCurrentPresetFilePath().GetString()), c.accepted ? c.path : user);
    }
}

// A file the user picked outside the presets folders (Save As...) stays the current preset
// through undo and redo: the instance's own steps are not refused as a host's state would be.
TEST_F(CPresetsFixture, UndoAndRedoKeepAPresetFileTheUserPickedOutsideThePresetsFolders)
{
    Build();
    Serialization::CIncrementalHistoryManager& history = m_internals->GetUndoHistory();
    history.UpdateCurrentState();
    const std::string picked = m_environment.Root() + "/Elsewhere/Mine.preset";
    std::filesystem::create_directories(m_environment.Root() + "/Elsewhere");
    m_internals->GetDefaultSettings().AddChosenPresetFile(picked.c_str());
    ASSERT_TRUE(Presets().SavePresetFile(picked.c_str(), nullptr));
    history.AddState();
    testing::internal::CaptureStderr();
    history.Undo();
    EXPECT_EQ(std::string(Presets().GetCurrentPresetFilePath().GetString()), "");
    history.Redo();
    EXPECT_EQ(std::string(Presets().GetCurrentPresetFilePath().GetString()), picked);
    EXPECT_EQ(std::string(Presets().GetCurrentPresetName().GetString()), "Mine");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// "Load...", the presets menu and program changes all refuse what is not a preset of these
// plug-ins, and every value stays as it was (reading one would reset them to their defaults).
TEST_F(CPresetsFixture, FilesThatAreNotPresetsAreRefusedAndChangeNothing)
{
    AddFactory("Factory Presets/A.preset", 7);
    Write(m_environment.DataFolder() + "/Presets/Factory Presets/B Other.preset", "<Foo/>");
    Build();
    const std::string root = m_environment.Root();
    Write(root + "/other.xml", "<?xml version=\"1.0\"?><Foo><inputParams count=\"3\" p1=\"3\"/></Foo>");
    Write(root + "/unversioned.preset", "<Preset><inputParams count=\"3\" p1=\"3\"/></Preset>");
    // Another program's XML with a "version" (the desktop's recently-used list) is no preset.
    Write(root + "/recent.preset",
          "<?xml version=\"1.0\"?><xbel version=\"1.0\"><inputParams count=\"3\" p1=\"3\"/></xbel>");
    std::filesystem::create_directories(root + "/folder.preset");
    ASSERT_EQ(::mkfifo((root + "/fifo.preset").c_str(), 0600), 0);
    // Larger than any XML file is read: sparse, so it costs no disk.
    Write(root + "/huge.preset", PresetText(3));
    std::filesystem::resize_file(root + "/huge.preset", (size_t(16) << 20) + 1);
    ASSERT_TRUE(Presets().LoadProgram(0));
    m_params->GetAt(1)->SetValue(42);
    const std::string path = Presets().GetCurrentPresetFilePath().GetString();
    for (const char* name : {"other.xml", "unversioned.preset", "recent.preset", "folder.preset",
                             "fifo.preset", "huge.preset"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Presets().LoadPresetFile((root + "/" + name).c_str(), nullptr));
        EXPECT_EQ(Slow(), 42);
        EXPECT_EQ(Presets().GetCurrentPresetFilePath().GetString(), path);
        EXPECT_EQ(Presets().GetCurrentProgram(), 0);
    }
    // The factory bank's second program is the foreign file.
    ASSERT_EQ(Name(1), "B Other");
    EXPECT_FALSE(Presets().LoadProgram(1));
    Presets().SelectProgram(0, 1, 0);
    EXPECT_EQ(Slow(), 42);
    EXPECT_EQ(Presets().GetCurrentProgram(), 0);
}

// A pack unpacked into the user folder with links named like presets to files of the user's
// elsewhere (its "Default.preset" to the keys, a preset to the desktop's recently-used list, a
// folder linked out): the menu lists none of them, and "Save" or "Save As User Default" over one
// writes the preset as a file of its own in its place; what the link pointed to stays as it was.
// A link inside the presets folders is a preset as any other, and a plain preset is saved.
TEST_F(CPresetsFixture, APacksLinksOutOfThePresetsFoldersAreNotListedNorWrittenThrough)
{
    const std::string root = m_environment.Root();
    const std::string keys = root + "/home/.ssh/authorized_keys";
    const std::string recent = root + "/home/.local/share/recently-used.xbel";
    Write(keys, "ssh-ed25519 AAAA user@host\n");
    Write(recent, "<?xml version=\"1.0\"?><xbel version=\"1.0\"><inputParams count=\"3\" p1=\"3\"/></xbel>");
    Write(root + "/home/away/Far.preset", PresetText(5));
    AddFactory("Warm.preset", 6);
    AddUser("Pack/real.preset", 7);
    AddUser("Plain.preset", 8);
    const std::filesystem::path user = m_environment.GetPaths().GetUserPresetsFolderPath();
    std::filesystem::create_symlink(keys, user / "Default.preset");
    std::filesystem::create_symlink(recent, user / "Pack" / "p Pack.preset");
    std::filesystem::create_symlink(m_environment.DataFolder() + "/Presets/Warm.preset",
                                    user / "Inside.preset");
    std::filesystem::create_directory_symlink(root + "/home/away", user / "Away");
    Build();

    std::vector<std::string> names;
    for (int i = 0; i < Presets().GetProgramCount(); ++i)
        names.push_back(Name(i));
    EXPECT_EQ(names, (std::vector<std::string>{"Warm", "real", "Inside", "Plain"}));
    // The pack's "Default" is no user default: the state starts from the parameters' defaults.
    m_params->GetAt(1)->SetValue(42);
    EXPECT_TRUE(m_internals->LoadInitialState());
    EXPECT_NE(Slow(), 42);
    // Chosen by name (a skin's LoadPresetFile, "Load..."), the list is no preset either.
    EXPECT_FALSE(Presets().LoadPresetFile((user / "Pack" / "p Pack.preset").c_str(), nullptr));

    const std::string pack = (user / "Pack" / "p Pack.preset").string();
    EXPECT_TRUE(Presets().MaySavePresetFile(pack.c_str()));
    m_params->GetAt(1)->SetValue(3);
    ASSERT_TRUE(Presets().SavePresetFile(pack.c_str(), nullptr));
    ASSERT_TRUE(Presets().SaveUserDefault());
    ASSERT_TRUE(Presets().SavePresetFile((user / "Plain.preset").c_str(), nullptr));
    std::ifstream keysFile(keys);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keysFile), {}), "ssh-ed25519 AAAA user@host\n");
    std::ifstream recentFile(recent);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(recentFile), {}).substr(0, 45),
              "<?xml version=\"1.0\"?><xbel version=\"1.0\"><inp");
    for (const std::filesystem::path& saved :
         {user / "Pack" / "p Pack.preset", user / "Default.preset", user / "Plain.preset"}) {
        SCOPED_TRACE(saved.string());
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(saved)));
        Serialization::CXmlDataObject document("Preset");
        ASSERT_TRUE(document.LoadFile(saved.c_str()));
        EXPECT_STREQ(document.GetElementName(), "Preset");
    }
    // Through the linked folder the save would land outside: refused, nothing written there.
    EXPECT_FALSE(Presets().MaySavePresetFile((user / "Away" / "Far.preset").c_str()));
    EXPECT_FALSE(Presets().SavePresetFile((user / "Away" / "New.preset").c_str(), nullptr));
    EXPECT_FALSE(std::filesystem::exists(root + "/home/away/New.preset"));
    // Outside the presets folders only a file the user picked on this computer is written.
    const std::string outside = root + "/home/Mine.preset";
    EXPECT_FALSE(Presets().SavePresetFile(outside.c_str(), nullptr));
    EXPECT_FALSE(std::filesystem::exists(outside));
    m_internals->GetDefaultSettings().AddChosenPresetFile(outside.c_str());
    EXPECT_TRUE(Presets().SavePresetFile(outside.c_str(), nullptr));
}

// Every file the plug-in writes, each with a link planted at its name that leads to a file of
// the user's elsewhere: what the link pointed to is never written. The writes through the
// replacing file put the file in the link's place; the appending ones (a log, the list of
// picked modules) refuse to open through a link.
TEST_F(CPresetsFixture, EveryWriteOfThePlugInLandsWhereItsNameResolves)
{
    Build();
    const std::string root = m_environment.Root();
    const std::string user = m_environment.GetPaths().GetUserPresetsFolderPath();
    const std::string settings = m_environment.GetPaths().GetGlobalSettingsFile();
    const std::string elsewhere = root + "/home/victim";
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    std::filesystem::create_directories(root + "/logs");
    std::filesystem::create_directories(root + "/picked");
    struct Case
    {
        const char* name;
        std::string target;
        std::function<bool()> write;
        bool written; // the write succeeds (as a file in the link's place)
    };
    const std::string modules = root + "/picked/picked plug-in modules";
    const std::string log = root + "/logs/skin-load.log";
    const std::string hosted = root + "/picked/Bank.vstpreset";
    Case cases[] = {
        {"preset", user + "Linked.preset",
         [&] { return Presets().SavePresetFile((user + "Linked.preset").c_str(), nullptr); }, true},
        {"user default", user + "Default.preset", [&] { return Presets().SaveUserDefault(); }, true},
        {"global settings", settings, [&] { return m_internals->GetDefaultSettings().Save(); }, true},
        {"hosted plug-in preset (a dialog's pick)", hosted,
         [&] {
             return CoreUtilities::ReplaceFileContents(hosted.c_str(), "bank", 4,
                                                       CoreUtilities::CWritePlaces().AddFile(hosted.c_str()));
         },
         true},
        {"load report", log,
         [&] {
             CoreUtilities::CFileMessageLog file(log.c_str(), true);
             file.Log(0, "a line", 0);
             return true;
         },
         true},
        {"picked modules", modules,
         [&] {
             PluginHost::SetUserPickedModulesFile(modules.c_str());
             PluginHost::AddUserPickedModule((root + "/picked/some.so").c_str());
             PluginHost::SetUserPickedModulesFile("");
             return true;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(elsewhere, "the user's own");
        std::filesystem::remove(c.target);
        std::filesystem::create_symlink(elsewhere, c.target);
        EXPECT_EQ(c.write(), c.written);
        std::ifstream victim(elsewhere);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "the user's own");
    }
}

TEST_F(CPresetsFixture, PrepareLoadsTheInitialStateWhenTheSetupAsks)
{
    AddFactory("Factory Presets/Default.preset", 100);
    Build();
    ProcessSetup setup;
    setup.maxBlockSize = 64;
    EXPECT_TRUE(m_internals->Prepare(48000.0, setup));
    EXPECT_EQ(Slow(), 100);
    EXPECT_FALSE(m_internals->GetLastSetup().loadInitialState);

    // Not asked: the values stay.
    m_params->GetAt(1)->SetValue(5);
    setup.loadInitialState = false;
    EXPECT_TRUE(m_internals->Prepare(48000.0, setup));
    EXPECT_EQ(Slow(), 5);

    // A default preset that cannot be read is reported.
    Write(m_environment.DataFolder() + "/Presets/Factory Presets/Default.preset", "<Preset");
    setup.loadInitialState = true;
    EXPECT_FALSE(m_internals->Prepare(48000.0, setup));
    EXPECT_EQ(Slow(), 5);
}

TEST_F(CPresetsFixture, ARescanNeverFreesPresetsAReaderHolds)
{
    AddUser("one.preset");
    Build();
    const CPresetCatalogueRef before = Presets().GetUserPresets();
    AddUser("two.preset");
    Presets().RescanUserPresets();
    ASSERT_EQ(before->GetCount(), 1);
    EXPECT_STREQ(before->presets[0]->GetName(), "one");
    EXPECT_EQ(Presets().GetUserPresets()->GetCount(), 2);

    // Readers on another thread while this one rescans (TSan and ASan watch).
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const CPresetCatalogueRef user = Presets().GetUserPresets();
            for (const auto& preset : user->presets)
                EXPECT_NE(preset->GetName()[0], '\0');
            Presets().GetProgramName(1);
        }
    });
    for (int i = 0; i < 50; ++i)
        Presets().RescanUserPresets();
    stop.store(true);
    reader.join();
}

// The factory presets the product ships with load into a wah and write back the same bytes.
// ORLO_WRITE_GOLDEN=1 writes them from this table.
struct FactoryPreset
{
    const char* name;
    std::vector<std::pair<int, double>> values; // input index (Bypass 0) and value
};

const FactoryPreset kFactoryPresets[] = {
    {"Default", {{3, 50}, {10, 0.5}, {11, 12}, {14, 0.5}, {15, 12}}},
    {"Auto Wah", {{4, 1}, {5, 80}, {6, 60}, {7, 5}, {8, 200}, {9, 350}, {10, 0.4}, {11, 15}, {13, 2500}, {14, 0.4}, {15, 15}}},
    {"Slow LFO", {{4, 1}, {5, 100}, {10, 0.5}, {11, 12}, {14, 0.5}, {15, 12}, {17, 1}, {18, 0.5}}},
    {"Synced Sweep", {{4, 1}, {5, 100}, {10, 0.5}, {11, 12}, {14, 0.5}, {15, 12}, {17, 1}, {21, 1}}},
    {"Half Pedal", {{3, 50}, {10, 0.3}, {11, 18}, {14, 0.3}, {15, 18}}},
};

TEST(FactoryPresets, ShippedPresetsLoadIntoTheWahAndWriteBackTheSameBytes)
{
    CTestEnvironment environment;
    LinkShippedDataFolder(environment);

    auto internals = MakeInternals(new DSP::Filters::CStereoPellowWah, environment.GetSettings());
    CParamObjects params(internals->GetInputParamsInfo());
    Testing::CShutdownAtEnd shutdownAtEnd(internals);
    internals->ConnectParamObjects(&params, nullptr);
    CPresetsManager& presets = internals->GetPresetsManager();
    const std::string folder = std::string(presets.GetFactoryFolder()) + "Factory Presets/";
    for (const FactoryPreset& preset : kFactoryPresets) {
        SCOPED_TRACE(preset.name);
        const std::string path = folder + preset.name + ".preset";
        if (std::getenv("ORLO_WRITE_GOLDEN")) {
            internals->ResetParamsToDefaults();
            for (const auto& [index, value] : preset.values)
                params.GetAt(index)->SetValue(value);
            internals->GetDefaultSettings().AddChosenPresetFile(path.c_str());
            ASSERT_TRUE(presets.SavePresetFile(path.c_str(), "Preset"));
        }
        std::ifstream file(path, std::ios::binary);
        std::stringstream original;
        original << file.rdbuf();
        ASSERT_TRUE(presets.LoadPresetFile(path.c_str(), nullptr));
        for (const auto& [index, value] : preset.values)
            EXPECT_EQ(params.GetAt(index)->GetValue(), value) << index;
        CTempFolder temp;
        // As "Save As..." picks it.
        internals->GetDefaultSettings().AddChosenPresetFile((temp / "copy.preset").c_str());
        ASSERT_TRUE(presets.SavePresetFile((temp / "copy.preset").c_str(), "Preset"));
        std::ifstream copy(temp / "copy.preset", std::ios::binary);
        std::stringstream written;
        written << copy.rdbuf();
        EXPECT_EQ(written.str(), original.str());
    }
    internals->ConnectParamObjects(nullptr, nullptr);

    // A new instance scans them and starts from "Default".
    auto fresh = MakeInternals(new DSP::Filters::CStereoPellowWah, environment.GetSettings());
    CParamObjects freshParams(fresh->GetInputParamsInfo());
    fresh->ConnectParamObjects(&freshParams, nullptr);
    EXPECT_EQ(fresh->GetDefaultPresetMode(), 1);
    EXPECT_EQ(fresh->GetPresetsManager().GetProgramCount(), int(std::size(kFactoryPresets)));
    EXPECT_TRUE(fresh->LoadInitialState());
    EXPECT_EQ(std::string(fresh->GetPresetsManager().GetCurrentPresetName().GetString()), "Default");
    EXPECT_EQ(freshParams.GetAt(11)->GetValue(), 12);
    fresh->ConnectParamObjects(nullptr, nullptr);
}

} // namespace
} // namespace Orlo::Audio::Plugin
