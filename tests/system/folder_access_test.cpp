#include "system/folder_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/replacing_file.h"
#include "tests/system/temp_folder.h"

using namespace Orlo::System;

TEST(FolderAccess, PathsCountAfterNormalisingAndResolvingLinks)
{
    CTempFolder root;
    root.MakeFolder("skin/sub");
    root.MakeFolder("skin2");
    root.MakeFolder("other");
    root.MakeFile("other/secret", "s");
    std::filesystem::create_directory_symlink(root / "other", root / "skin/link");
    std::filesystem::create_directory_symlink(root / "skin/sub", root / "inward");

    CAllowedFolders allowed;
    allowed.Add((root / "skin").c_str());
    allowed.Add((root / "skin/").c_str()); // kept once
    allowed.Add("");
    EXPECT_EQ(allowed.GetFolders().size(), 1u);

    const struct
    {
        std::string path;
        bool allowed;
    } cases[] = {
        {root / "skin", true},
        {root / "skin/sub/new.txt", true},
        {root / "skin/missing/../sub/x", true},
        {root / "skin/../other/secret", false},
        {root / "skin/sub/../../other/secret", false},
        {root / "skin/link/secret", false},
        {root / "skin2/x", false},
        {root / "inward/x", true},
        {root / "skin\\sub\\x", true},
        {"", false},
        // No file has a name past NAME_MAX or a path of PATH_MAX bytes: refused before resolving.
        {root / ("skin/sub/" + std::string(255, 'n')), true},
        {root / ("skin/sub/" + std::string(256, 'n')), false},
        {root / ("skin/sub\\" + std::string(256, 'n')), false},
        {root / ("skin/sub/" + std::string(256, '/') + "x"), true}, // only names count
        {[&] {
             std::string deep = root / "skin";
             while (deep.size() < 4096)
                 deep += "/d/..";
             return deep;
         }(),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allowed.IsAllowed(c.path.c_str()), c.allowed) << c.path.substr(0, 300);
    EXPECT_TRUE(IsPathInFolder((root / "skin/sub").c_str(), (root / "skin").c_str()));
    EXPECT_FALSE(IsPathInFolder((root / "skin2").c_str(), (root / "skin").c_str()));

    // A folder the user picked for the skin joins it, and only it.
    AddUserPickedFolder((root / "skin").c_str(), (root / "other").c_str());
    EXPECT_TRUE(allowed.IsAllowed((root / "skin/link/secret").c_str()));
    CAllowedFolders elsewhere;
    elsewhere.Add((root / "skin2").c_str());
    EXPECT_FALSE(elsewhere.IsAllowed((root / "other/secret").c_str()));
}

namespace {

std::string ReadAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FileGate, ReachesOnlyItsFoldersAndWritesOnlyWhereItMay)
{
    CTempFolder root;
    root.MakeFolder("skin/images");
    root.MakeFolder("outside");
    root.MakeFile("skin/images/a.png", "png");
    root.MakeFile("outside/secret", "s");
    std::filesystem::create_directory_symlink(root / "outside", root / "skin/link");
    std::filesystem::create_symlink(root / "outside/secret", root / "skin/file_link");
    ::mkfifo((root / "skin/fifo").c_str(), 0600);

    CFileGate gate;
    gate.SetSkinFolder((root / "skin").c_str());
    gate.SetDataFolder((root / "data/skin").c_str());
    const std::string temp = gate.GetTempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(std::filesystem::status(temp).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    const struct
    {
        std::string path;
        EFileAccess access;
        bool reached;
    } cases[] = {
        {root / "skin/images/a.png", EFileAccess::kRead, true},
        {root / "skin/images/../images/a.png", EFileAccess::kRead, true},
        {root / "skin/images/a.png", EFileAccess::kWrite, false}, // the skin's folder is read only
        {root / "skin/link/secret", EFileAccess::kRead, false},
        {root / "skin/file_link", EFileAccess::kRead, false},
        {root / "skin/../outside/secret", EFileAccess::kRead, false},
        {root / "skin/fifo", EFileAccess::kRead, false},
        {root / "outside/secret", EFileAccess::kWrite, false},
        {root / "data/skin/sub/new.xml", EFileAccess::kWrite, true},
        {temp + "/scratch", EFileAccess::kWrite, true},
        {std::filesystem::temp_directory_path().string() + "/elsewhere", EFileAccess::kWrite, false},
        {"", EFileAccess::kRead, false},
        {root / ("skin/images/" + std::string(256, 'n')), EFileAccess::kRead, false},
        {root / ("data/skin/" + std::string(256, 'n')), EFileAccess::kWrite, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 300));
        CGatedPath reached;
        EXPECT_EQ(gate.Reach(c.path.c_str(), c.access, reached), c.reached);
        EXPECT_EQ(reached.IsOpen(), c.reached);
        EXPECT_EQ(gate.IsAllowed(c.path.c_str(), c.access),
                  c.reached || c.path.find("fifo") != std::string::npos);
    }

    // What was reached is what by-name code opens.
    {
        CGatedPath reached;
        ASSERT_TRUE(gate.Reach((root / "skin/images/a.png").c_str(), EFileAccess::kRead, reached));
        EXPECT_EQ(ReadAll(reached.GetPath()), "png");
        CGatedPath written;
        ASSERT_TRUE(gate.Reach((root / "data/skin/sub/new.xml").c_str(), EFileAccess::kWrite, written));
        std::ofstream(written.GetPath()) << "saved";
        EXPECT_TRUE(written.Commit());
    }
    EXPECT_EQ(ReadAll((root / "data/skin/sub/new.xml").c_str()), "saved");
    EXPECT_EQ(ReadAll((root / "outside/secret").c_str()), "s");

    // A folder or file the user picked in the skin's dialogs joins it, writable.
    root.MakeFolder("picked");
    root.MakeFile("picked/file", "f");
    gate.AddUserPick((root / "picked/file").c_str());
    CGatedPath pickedFile;
    EXPECT_TRUE(gate.Reach((root / "picked/file").c_str(), EFileAccess::kRead, pickedFile));
    EXPECT_EQ(ReadAll(pickedFile.GetPath()), "f");
    EXPECT_FALSE(gate.IsAllowed((root / "picked/other").c_str(), EFileAccess::kRead));
    gate.AddUserPick((root / "outside").c_str());
    CGatedPath picked;
    EXPECT_TRUE(gate.Reach((root / "outside/secret").c_str(), EFileAccess::kWrite, picked));

    // The developer's switch lets everything through.
    SetAnyFileAllowed(true);
    CGatedPath any;
    EXPECT_TRUE(gate.Reach("/etc/hostname", EFileAccess::kRead, any));
    EXPECT_STREQ(any.GetPath(), "/etc/hostname");
    SetAnyFileAllowed(false);
}

// A write is checked, then done by code that opens names (and follows links). Whatever the
// checked path became in between (a link to a file outside put at its name, its folder moved and
// a link to outside put in its place) the bytes land in the checked folder and nowhere else.
TEST(FileGate, AWriteLandsInTheCheckedFolderWhateverItsPathBecameSince)
{
    CTempFolder root;
    root.MakeFolder("outside");
    root.MakeFile("outside/secret", "s");
    CFileGate gate;
    gate.SetDataFolder((root / "data").c_str());
    const auto write = [](const CGatedPath& reached, const std::string& text) {
        return Orlo::CoreUtilities::ReplaceFileContents(
            reached.GetPath(), text.data(), text.size(),
            Orlo::CoreUtilities::CWritePlaces().AddFile(reached.GetPath()));
    };

    CGatedPath linked;
    ASSERT_TRUE(gate.Reach((root / "data/p.xml").c_str(), EFileAccess::kWrite, linked));
    std::filesystem::create_symlink(root / "outside/secret", root / "data/p.xml");
    ASSERT_TRUE(write(linked, "saved"));
    EXPECT_TRUE(linked.Commit());
    EXPECT_EQ(ReadAll((root / "outside/secret").c_str()), "s");
    EXPECT_FALSE(std::filesystem::is_symlink(root / "data/p.xml"));
    EXPECT_EQ(ReadAll((root / "data/p.xml").c_str()), "saved");

    CGatedPath moved;
    ASSERT_TRUE(gate.Reach((root / "data/sub/q.xml").c_str(), EFileAccess::kWrite, moved));
    std::filesystem::rename(root / "data/sub", root / "data/was_sub");
    std::filesystem::create_directory_symlink(root / "outside", root / "data/sub");
    ASSERT_TRUE(write(moved, "q"));
    EXPECT_TRUE(moved.Commit());
    EXPECT_FALSE(std::filesystem::exists(root / "outside/q.xml"));
    EXPECT_EQ(ReadAll((root / "data/was_sub/q.xml").c_str()), "q");

    // Nothing is written without a commit, nor when the writer wrote nothing; an existing file
    // keeps its access rights.
    ::chmod((root / "data/p.xml").c_str(), 0640);
    {
        CGatedPath dropped;
        ASSERT_TRUE(gate.Reach((root / "data/p.xml").c_str(), EFileAccess::kWrite, dropped));
        ASSERT_TRUE(write(dropped, "dropped"));
        CGatedPath empty;
        ASSERT_TRUE(gate.Reach((root / "data/p.xml").c_str(), EFileAccess::kWrite, empty));
        EXPECT_FALSE(empty.Commit());
        CGatedPath kept;
        ASSERT_TRUE(gate.Reach((root / "data/p.xml").c_str(), EFileAccess::kWrite, kept));
        ASSERT_TRUE(write(kept, "again"));
        EXPECT_TRUE(kept.Commit());
    }
    EXPECT_EQ(ReadAll((root / "data/p.xml").c_str()), "again");
    EXPECT_EQ(std::filesystem::status(root / "data/p.xml").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "data"),
                            std::filesystem::directory_iterator()),
              3); // p.xml, sub, was_sub: no temporary left behind

    // A file written in place (appended, updated) is the checked one, never what a link names.
    std::filesystem::create_symlink(root / "outside/secret", root / "data/log.txt");
    CGatedPath refused;
    EXPECT_FALSE(gate.ReachInPlace((root / "data/log.txt").c_str(), true, refused));
    CGatedPath missing;
    EXPECT_FALSE(gate.ReachInPlace((root / "data/new.txt").c_str(), false, missing));
    CGatedPath appended;
    ASSERT_TRUE(gate.ReachInPlace((root / "data/new.txt").c_str(), true, appended));
    std::ofstream(appended.GetPath(), std::ios::app) << "line";
    EXPECT_EQ(ReadAll((root / "data/new.txt").c_str()), "line");
    EXPECT_EQ(ReadAll((root / "outside/secret").c_str()), "s");
}

// Entries are made, removed and moved through the folder that holds them: a link is the entry
// itself, never what it names, and nothing is made on the way.
// The skin's data and temporary folders together hold at most the quota: a write that would pass
// it is refused, a file replaced frees its own size, and user picks do not count.
TEST(FileGate, WritesIntoTheSkinsFoldersStayWithinTheQuota)
{
    CTempFolder root;
    CFileGate gate;
    gate.SetDataFolder((root / "data").c_str());
    gate.SetWriteQuota(5 * CFileGate::kEntryBytes);
    const auto save = [&](const std::string& path, size_t size) {
        CGatedPath reached;
        if (!gate.Reach(path.c_str(), EFileAccess::kWrite, reached))
            return false;
        std::ofstream(reached.GetPath()) << std::string(size, 'x');
        return reached.Commit();
    };
    testing::internal::CaptureStderr();
    EXPECT_TRUE(save(root / "data/a", 4096));                   // 2 entries' worth
    EXPECT_TRUE(save(gate.GetTempFolder() + "/t", 100));        // 3 and a bit
    EXPECT_FALSE(save(root / "data/b", 4096));                  // would make 5 and a bit
    EXPECT_TRUE(save(root / "data/a", 2000));                   // replaces: 2.5 and a bit
    EXPECT_TRUE(gate.MakeFolder((root / "data/sub").c_str()));  // 3.5 and a bit
    EXPECT_TRUE(gate.MakeFolder((root / "data/sub2").c_str())); // 4.5 and a bit
    EXPECT_FALSE(gate.MakeFolder((root / "data/sub3").c_str()));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(root / "data/b"));
    EXPECT_EQ(std::filesystem::file_size(root / "data/a"), 2000u);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 2) << messages;
    EXPECT_NE(messages.find("quota"), std::string::npos);

    gate.SetWriteQuota(CFileGate::kDefaultWriteQuota);
    EXPECT_GT(gate.GetWriteRoom(), CFileGate::kDefaultWriteQuota - 8 * CFileGate::kEntryBytes);
}

// A new entry counts when it is made, before anything lands: a file opened in place, the folders
// made on the way to a write (which go again when the write is refused), a copy's known size
// and what moves in from a folder the user picked.
TEST(FileGate, NewEntriesCountWhenMadeAndARefusedWriteLeavesNothing)
{
    CTempFolder root;
    root.MakeFolder("data");
    root.MakeFolder("picked");
    root.MakeFile("picked/big", std::string(3 * CFileGate::kEntryBytes, 'x'));
    CFileGate gate;
    gate.SetDataFolder((root / "data").c_str());
    gate.AddFolder((root / "picked").c_str(), true);
    gate.SetWriteQuota(3 * CFileGate::kEntryBytes);
    testing::internal::CaptureStderr();
    const auto inPlace = [&](const std::string& path) {
        CGatedPath reached;
        return gate.ReachInPlace(path.c_str(), true, reached);
    };
    EXPECT_TRUE(inPlace(root / "data/a"));
    EXPECT_TRUE(inPlace(root / "data/a")); // there already: nothing new
    EXPECT_TRUE(inPlace(root / "data/b"));
    EXPECT_FALSE(gate.Move((root / "picked/big").c_str(), (root / "data/big").c_str()));
    EXPECT_FALSE(inPlace(root / "data/sub/c")); // a folder and a file: one entry too many
    CGatedPath staged;
    EXPECT_FALSE(gate.Reach((root / "data/deep/er/d").c_str(), EFileAccess::kWrite, staged));
    EXPECT_TRUE(inPlace(root / "data/c"));
    EXPECT_FALSE(inPlace(root / "data/d"));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::exists(root / "picked/big"));
    for (const char* gone : {"data/d", "data/sub", "data/deep", "data/big"})
        EXPECT_FALSE(std::filesystem::exists(root / gone)) << gone;
    EXPECT_NE(messages.find("quota"), std::string::npos);

    // Room for the folders but not for what is written: the write is refused at its commit, or
    // before the first byte when its size is known, and the folders made for it go.
    gate.SetWriteQuota(8 * CFileGate::kEntryBytes);
    testing::internal::CaptureStderr();
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known);
        CGatedPath reached;
        ASSERT_TRUE(gate.Reach((root / "data/x/y/z").c_str(), EFileAccess::kWrite, reached));
        EXPECT_TRUE(std::filesystem::is_directory(root / "data/x/y"));
        if (known) {
            EXPECT_FALSE(reached.HasRoomFor(CFileGate::kDefaultWriteQuota));
        } else {
            std::ofstream(reached.GetPath()) << std::string(4 * CFileGate::kEntryBytes, 'x');
            EXPECT_FALSE(reached.Commit());
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(root / "data/x"));
    {
        CGatedPath reached;
        ASSERT_TRUE(gate.Reach((root / "data/x/y/z").c_str(), EFileAccess::kWrite, reached));
        std::ofstream(reached.GetPath()) << "z";
        EXPECT_TRUE(reached.HasRoomFor(1));
        EXPECT_TRUE(reached.Commit());
    }
    EXPECT_TRUE(std::filesystem::exists(root / "data/x/y/z"));
}

TEST(FileGate, EntryOperationsActOnTheEntriesThemselves)
{
    CTempFolder root;
    root.MakeFolder("data/sub");
    root.MakeFile("data/sub/kept", "k");
    std::filesystem::create_symlink(root / "data/sub/kept", root / "data/link");
    CFileGate gate;
    gate.SetDataFolder((root / "data").c_str());

    EXPECT_TRUE(gate.Remove((root / "data/link").c_str(), false));
    EXPECT_FALSE(std::filesystem::is_symlink(root / "data/link"));
    EXPECT_EQ(ReadAll((root / "data/sub/kept").c_str()), "k");
    EXPECT_FALSE(gate.MakeFolder((root / "data/a/b").c_str())); // no folder made on the way
    EXPECT_FALSE(std::filesystem::exists(root / "data/a"));
    EXPECT_TRUE(gate.MakeFolder((root / "data/a").c_str()));
    EXPECT_TRUE(gate.Move((root / "data/sub/kept").c_str(), (root / "data/a/moved").c_str()));
    EXPECT_EQ(ReadAll((root / "data/a/moved").c_str()), "k");
    EXPECT_FALSE(gate.Remove((root / "data/a").c_str(), true)); // not empty
    EXPECT_TRUE(gate.Remove((root / "data/sub").c_str(), true));
    EXPECT_FALSE(gate.MakeFolder((root / "elsewhere").c_str()));
    EXPECT_FALSE(gate.Move((root / "data/a/moved").c_str(), (root / "moved").c_str()));
    EXPECT_FALSE(std::filesystem::exists(root / "elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(root / "moved"));
}

// Writes staged at once count each other (their stage folders lie outside the skin's folders):
// of two of 3 entries' worth, each within the room of 5 alone, the first cannot land beside the
// other, which lands once the first went.
TEST(FileGate, WritesStagedTogetherShareTheQuota)
{
    CTempFolder root;
    CFileGate gate;
    gate.SetDataFolder((root / "data").c_str());
    gate.SetWriteQuota(5 * CFileGate::kEntryBytes);
    CGatedPath first, second;
    ASSERT_TRUE(gate.Reach((root / "data/a").c_str(), EFileAccess::kWrite, first));
    ASSERT_TRUE(gate.Reach((root / "data/b").c_str(), EFileAccess::kWrite, second));
    std::ofstream(first.GetPath()) << std::string(2 * CFileGate::kEntryBytes, 'x');
    std::ofstream(second.GetPath()) << std::string(2 * CFileGate::kEntryBytes, 'x');
    EXPECT_EQ(first.GetRoom(), CFileGate::kEntryBytes);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(first.Commit());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("quota"), std::string::npos);
    EXPECT_TRUE(second.Commit());
    EXPECT_FALSE(std::filesystem::exists(root / "data/a"));
    EXPECT_EQ(std::filesystem::file_size(root / "data/b"), 2 * CFileGate::kEntryBytes);
}

// A nested skin's gate takes its enclosing skin's quota: the temporary folder and the quota's
// size are the same for both, and the folder stays while either gate lives.
TEST(FileGate, CopiedFoldersShareTheQuotaAndTheTemporaryFolder)
{
    std::string temp;
    {
        auto outer = std::make_unique<CFileGate>();
        outer->SetWriteQuota(8 * CFileGate::kEntryBytes);
        CFileGate nested;
        nested.CopyFolders(*outer);
        temp = outer->GetTempFolder();
        EXPECT_EQ(nested.GetTempFolder(), temp);
        std::ofstream(temp + "/held") << std::string(CFileGate::kEntryBytes, 'x');
        EXPECT_EQ(nested.GetWriteRoom(), 6 * CFileGate::kEntryBytes);
        outer.reset();
        EXPECT_TRUE(std::filesystem::exists(temp + "/held"));
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(FileGate, TheTemporaryFolderGoesWithTheGate)
{
    std::string temp;
    {
        CFileGate gate;
        temp = gate.GetTempFolder();
        std::ofstream(temp + "/x") << "x";
        CFileGate other;
        EXPECT_NE(other.GetTempFolder(), temp);
        EXPECT_FALSE(other.IsAllowed((temp + "/x").c_str(), EFileAccess::kRead));
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
}
