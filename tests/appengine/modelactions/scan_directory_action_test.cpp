#include "appengine/modelactions/scan_directory_action.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/command.h"
#include "core/scope_tree.h"
#include "tests/appengine/modelactions/model_actions_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using ModelActions::CScanDirectoryAction;
using Strings = std::vector<std::string>;

namespace {

// A tree:  root/ a.wav  b.WAV  c.aif  noext  sub/ d.wav  deep/ e.wav   other.x/
struct ScanDirectory : testing::Test, ModelActionsTest::SModelHarness
{
    ScanDirectory()
    {
        tree.MakeFile("a.wav");
        tree.MakeFile("b.WAV");
        tree.MakeFile("c.aif");
        tree.MakeFile("noext");
        tree.MakeFolder("sub/deep");
        tree.MakeFile("sub/d.wav");
        tree.MakeFile("sub/deep/e.wav");
        tree.MakeFolder("other.x");
        model.AddCollection("files", &files, nullptr, 0);
        model.AddCollection("dirs", &dirs, nullptr, 0);
        model.AddString("dir", new DataModel::Objects::CCaptureString(""), nullptr, 1);
    }
    ~ScanDirectory() override { model.Clear(); }

    // Parses one scan action "scan" with the given attributes over the tree and runs it once.
    // Without a files collection the link fails, and the scan still runs.
    void Scan(const std::string& attributes, bool linked = true)
    {
        const std::string id = "scan" + std::to_string(++scans);
        ASSERT_EQ(Parse("<ACTION type='ScanDirectory' id='" + id + "' root_path='" + tree.Path() + "' " +
                        attributes + "/>"),
                  linked)
            << testing::PrintToString(Messages(0));
        Action(id.c_str())->Execute();
        invoker.Pump();
    }

    CTempFolder tree;
    int scans = 0;
    ModelActionsTest::CStringsCollection files;
    ModelActionsTest::CStringsCollection dirs;
};

} // namespace

TEST_F(ScanDirectory, ListsFilesAndFoldersByTheirFilters)
{
    struct Case
    {
        const char* attributes;
        Strings files;
        Strings dirs;
    };
    const Case cases[] = {
        {"files_collection_id='files'", {"a", "b", "c", "noext"}, {}},
        // "*.*" is no filter: files without an extension stay.
        {"files_collection_id='files' wildcards='*.*'", {"a", "b", "c", "noext"}, {}},
        // Wildcards compare letters without case; file types compare exactly.
        {"files_collection_id='files' wildcards='*.WAV'", {"a", "b"}, {}},
        {"files_collection_id='files' file_types='*.wav;*.aif'", {"a", "c"}, {}},
        {"files_collection_id='files' recursive='true' file_types='*.wav'", {"a", "d", "e"}, {}},
        {"files_collection_id='files' recursive='1' wildcards='sub\\*'", {"d", "e"}, {}},
        {"files_collection_id='files' dirs_collection_id='dirs'", {"a", "b", "c", "noext"}, {"other", "sub"}},
        // A folder that fails the wildcards is not listed but still searched.
        {"files_collection_id='files' dirs_collection_id='dirs' recursive='true' wildcards='*deep*'",
         {"e"},
         {"deep"}},
        {"files_collection_id='files' dirs_collection_id='dirs' file_extensions='true' file_types='*.aif'",
         {"c.aif"},
         {"other.x", "sub"}},
        // One collection for both: walk order, folders and files interleaved.
        {"files_collection_id='files' dirs_collection_id='files'",
         {"a", "b", "c", "noext", "other", "sub"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        files.SetCount(0);
        dirs.SetCount(0);
        Scan(c.attributes);
        EXPECT_EQ(files.Column("name"), c.files);
        EXPECT_EQ(dirs.Column("name"), c.dirs);
    }
}

TEST_F(ScanDirectory, FillsThePathsOfEachItem)
{
    model.GetObjects();
    FindStringById(model.GetObjects(), "dir", false)->SetValue("sub");
    Scan("files_collection_id='files' directory_string_id='dir' recursive='true' file_extensions='true'");
    ASSERT_EQ(files.Column("name"), (Strings{"d.wav", "e.wav"}));
    EXPECT_EQ(files.Column("relative_path"), (Strings{"d.wav", "deep/e.wav"}));
    EXPECT_EQ(files.Column("absolute_path"), (Strings{tree / "sub/d.wav", tree / "sub/deep/e.wav"}));
    EXPECT_EQ(files.Column("path"), (Strings{"sub/d.wav", "sub/deep/e.wav"}));
}

// Every file is matched against each wildcard: 1,000 files and a list of 6 MB held the host
// for a minute. A list past the bounds is refused with one warning, the collection as it was.
TEST_F(ScanDirectory, ListsPastTheirBoundsAreRefusedWithOneWarning)
{
    const auto list = [](size_t pieces, const std::string& last) {
        std::string text;
        for (size_t i = 1; i < pieces; ++i)
            text += "x;";
        return text + last;
    };
    struct Case
    {
        std::string attributes;
        Strings files;
        bool warned;
    };
    const Case cases[] = {
        {"wildcards='" + list(100000, "*.wav") + "'", {"c"}, true},
        {"wildcards='" + list(CScanDirectoryAction::kMaxListPieces + 1, "*.wav") + "'", {"c"}, true},
        {"wildcards='" + list(CScanDirectoryAction::kMaxListPieces, "*.wav") + "'", {"a", "b"}, false},
        {"wildcards='" + std::string(CScanDirectoryAction::kMaxListBytes + 1, '*') + "'", {"c"}, true},
        {"file_types='" + list(100000, "*.wav") + "'", {"c"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes.substr(0, 40));
        Scan("files_collection_id='files' file_types='*.aif'");
        testing::internal::CaptureStderr();
        Scan("files_collection_id='files' " + c.attributes);
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(files.Column("name"), c.files);
        const size_t first = warnings.find("ScanDirectory: the ");
        EXPECT_EQ(first != std::string::npos, c.warned) << warnings;
        if (c.warned) {
            EXPECT_EQ(warnings.find("ScanDirectory: the ", first + 1), std::string::npos);
        }
    }
}

TEST_F(ScanDirectory, OnlyAFoldersCollectionListsNoFiles)
{
    Scan("dirs_collection_id='dirs' recursive='true'", false);
    EXPECT_EQ(dirs.Column("name"), (Strings{"other", "sub", "deep"}));
    EXPECT_EQ(files.GetCount(), 0);
}

// Links (to the folder itself, its parent, a file) are neither listed nor walked into.
TEST_F(ScanDirectory, LinksAreNeitherListedNorEntered)
{
    ASSERT_EQ(::symlink(".", (tree / "sub/self").c_str()), 0);
    ASSERT_EQ(::symlink("..", (tree / "sub/deep/up").c_str()), 0);
    ASSERT_EQ(::symlink((tree / "sub/d.wav").c_str(), (tree / "sub/linked.wav").c_str()), 0);
    Scan("files_collection_id='files' dirs_collection_id='dirs' recursive='true' file_types='*.wav'");
    EXPECT_EQ(files.Column("name"), (Strings{"a", "d", "e"}));
    EXPECT_EQ(dirs.Column("relative_path"), (Strings{"other.x", "sub", "sub/deep"}));
}

TEST_F(ScanDirectory, ConnectNeedsTheFilesCollection)
{
    EXPECT_FALSE(Parse(
        "<ACTION type='ScanDirectory' id='scan' files_collection_id='nope' dirs_collection_id='dir'/>"));
    EXPECT_EQ(Messages(0), (Strings{"nope: Unknown identifier (object does not exist).",
                                    "dir: Unknown collection identifier (wrong object type).",
                                    "Fatal error: model parsing failed"}));
    folder.MakeFile("p.xml",
                    "<MODEL><ACTION type='ScanDirectory' id='s2' files_collection_id='list'/></MODEL>");
    ASSERT_TRUE(factory.PreParseModel((folder / "p.xml").c_str()));
    for (const char* id :
         {"list", "list[].name", "list[].path", "list[].relative_path", "list[].absolute_path"})
        EXPECT_TRUE(model.GetWantedIds().IsIdExposed(id)) << id;
}

// A skin that rescans when an item changes runs the action again while it fills: the newer scan
// wins and the older one writes nothing more over it.
TEST_F(ScanDirectory, AScanRunAgainWhileItFillsEndsTheFirstFill)
{
    ASSERT_TRUE(Parse("<ACTION type='ScanDirectory' id='scan' files_collection_id='files' "
                      "directory_string_id='dir' root_path='" +
                      tree.Path() + "'/>"));
    files.SetCount(1);
    auto* name = Runtime::GetInterface<Runtime::ICaptureStringObject>(
        *Orlo::TestLookups::GetItemObject(files.GetItem(0), "name"));
    bool rescanned = false;
    const auto rescan = Core::MakeCommand([&] {
        if (std::exchange(rescanned, true))
            return;
        FindStringById(model.GetObjects(), "dir", false)->SetValue("sub");
        Action("scan")->Execute();
    });
    name->GetValueChangedEvent()->Connect(rescan.get());
    Action("scan")->Execute();
    EXPECT_TRUE(rescanned);
    EXPECT_EQ(files.Column("name"), (Strings{"d"}));
    EXPECT_EQ(files.Column("relative_path"), (Strings{"d.wav"}));
}

TEST_F(ScanDirectory, AThreadedScanPublishesOnTheModelThread)
{
    ASSERT_TRUE(Parse("<ACTION type='ScanDirectory' id='scan' threaded='true' recursive='true' root_path='" +
                      tree.Path() + "' files_collection_id='files' file_types='*.wav'/>"));
    Action("scan")->Execute();
    ASSERT_TRUE(invoker.WaitForPost());
    EXPECT_EQ(files.GetCount(), 0);
    invoker.Pump();
    EXPECT_EQ(files.Column("name"), (Strings{"a", "d", "e"}));

    // A second run started while the first is still queued drops the first one's results.
    files.SetCount(0);
    Action("scan")->Execute();
    ASSERT_TRUE(invoker.WaitForPost());
    tree.MakeFile("z.wav");
    Action("scan")->Execute();
    model.DisconnectAll();
    invoker.Pump();
    EXPECT_EQ(files.GetCount(), 0);
}

// A threaded scan of a collection item retired in the turn that started it publishes nothing,
// neither when the walk was still going nor when its result was already on its way; stopped, the
// scan does not run. Back, it publishes.
TEST_F(ScanDirectory, AThreadedScanOfAStoppedScopePublishesNothing)
{
    Core::CScope item;
    {
        const Core::CBuildingScope building(&item);
        ASSERT_TRUE(Parse("<ACTION type='ScanDirectory' id='scan' threaded='true' recursive='true' root_path='" +
                          tree.Path() + "' files_collection_id='files' file_types='*.wav'/>"));
    }
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued);
        Action("scan")->Execute();
        if (queued) {
            ASSERT_TRUE(invoker.WaitForPost());
        }
        item.Suspend();
        invoker.WaitForPost(std::chrono::milliseconds(200));
        invoker.Pump();
        EXPECT_EQ(files.GetCount(), 0);
        Action("scan")->Execute();
        EXPECT_FALSE(invoker.WaitForPost(std::chrono::milliseconds(200)));
        item.Resume();
    }
    Action("scan")->Execute();
    ASSERT_TRUE(invoker.WaitForPost());
    invoker.Pump();
    EXPECT_EQ(files.Column("name"), (Strings{"a", "d", "e"}));
}

// A large tree: Disconnect stops the walk between entries and returns; nothing is published.
TEST_F(ScanDirectory, DisconnectStopsALongThreadedScan)
{
    for (int i = 0; i < 40; ++i) {
        const std::string sub = "big/f" + std::to_string(i);
        tree.MakeFolder(sub);
        for (int j = 0; j < 40; ++j)
            tree.MakeFile(sub + "/x" + std::to_string(j) + ".wav");
    }
    ASSERT_TRUE(Parse("<ACTION type='ScanDirectory' id='scan' threaded='true' recursive='true' root_path='" +
                      tree.Path() + "' files_collection_id='files'/>"));
    for (int round = 0; round < 3; ++round) {
        Action("scan")->Execute();
        std::this_thread::sleep_for(std::chrono::milliseconds(round));
    }
    model.DisconnectAll();
    invoker.Pump();
    EXPECT_EQ(files.GetCount(), 0);
}
