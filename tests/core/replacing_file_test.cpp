#include "core/replacing_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/bounded_file.h"
#include "tests/system/temp_folder.h"

namespace Orlo::CoreUtilities {
namespace {

std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

mode_t KindOf(const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// A regular file is replaced whole; a link is followed and stays a link; a FIFO and a character
// device are written directly and stay what they are; anything else is refused and untouched.
TEST(ReplacingFile, ReplacesOnlyRegularFilesAndWritesFifosAndDevicesDirectly)
{
    CTempFolder folder;
    folder.MakeFile("old.txt", "old");
    folder.MakeFile("target.txt", "target");
    ASSERT_EQ(::symlink("target.txt", (folder / "link").c_str()), 0);
    ASSERT_EQ(::symlink("nothing.txt", (folder / "dangling").c_str()), 0);
    folder.MakeFolder("folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    struct Case
    {
        const char* name;
        bool written;
        const char* failure;
    };
    const Case cases[] = {
        {"new.txt", true, ""},
        {"old.txt", true, ""},
        {"link", true, ""},
        {"dangling", false, "a symbolic link to nothing"},
        {"folder", false, "is a folder"},
        {"fifo", false, "nobody reads"}, // without a reader it is refused, not waited on
        {"missing/new.txt", false, "No such file"},
        {"old.txt/new.txt", false, "a folder that is a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.name;
        const mode_t kind = KindOf(path);
        std::string failure;
        EXPECT_EQ(ReplaceFileContents(path.c_str(), "data", 4, CWritePlaces::Anywhere(), &failure),
                  c.written);
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        EXPECT_EQ(KindOf(path), kind ? kind : S_IFREG * c.written);
        if (c.written) {
            EXPECT_EQ(Contents(path), "data");
        }
    }
    EXPECT_EQ(Contents(folder / "target.txt"), "data");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 7)
        << "no temporary file is left";

    // With a reader the FIFO takes the bytes and stays a FIFO.
    const std::string fifo = folder / "fifo";
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(ReplaceFileContents(fifo.c_str(), "piped", 5, CWritePlaces::Anywhere()));
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 5);
    EXPECT_STREQ(got, "piped");
    ::close(reader);
    EXPECT_EQ(KindOf(fifo), S_IFIFO);
}

// A write lands only in its places, judged where the path resolves: a link in the folder to a
// file outside (a preset pack's link to the user's keys) is replaced by the file itself and what
// it pointed to stays; a link inside is followed; a path whose text lies in the folder but
// resolves out of it (through a linked folder or "..") is refused and nothing is written.
TEST(ReplacingFile, WritesOnlyWhereThePathResolvesInItsPlaces)
{
    CTempFolder root;
    root.MakeFolder("presets");
    root.MakeFolder("home/.ssh");
    root.MakeFolder("presets/sub");
    root.MakeFile("home/.ssh/authorized_keys", "keys");
    root.MakeFile("home/recent.xbel", "recent");
    root.MakeFile("presets/Plain.preset", "old");
    root.MakeFile("presets/Target.preset", "target");
    root.MakeFile("picked.preset", "picked");
    const std::string presets = root / "presets";
    ASSERT_EQ(::symlink("../home/.ssh/authorized_keys", (root / "presets/Default.preset").c_str()), 0);
    ASSERT_EQ(::symlink("../home/recent.xbel", (root / "presets/p Pack.preset").c_str()), 0);
    ASSERT_EQ(::symlink("Target.preset", (root / "presets/Alias.preset").c_str()), 0);
    ASSERT_EQ(::symlink("../../home/recent.xbel", (root / "presets/sub/deep.preset").c_str()), 0);
    ASSERT_EQ(::symlink("../home", (root / "presets/Linked").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere.preset", (root / "presets/Dangling.preset").c_str()), 0);
    ASSERT_EQ(::symlink("../home/recent.xbel", (root / "picked link.preset").c_str()), 0);
    CWritePlaces places;
    places.AddFolder(presets.c_str())
        .AddFile((root / "picked.preset").c_str())
        .AddFile((root / "picked link.preset").c_str());

    struct Case
    {
        const char* name; // under root
        bool written;
        const char* landsAt; // what holds the bytes afterwards ("" when refused)
        bool staysLink;
    };
    const Case cases[] = {
        {"presets/Plain.preset", true, "presets/Plain.preset", false},
        {"presets/New.preset", true, "presets/New.preset", false},
        {"presets/Default.preset", true, "presets/Default.preset", false},
        {"presets/p Pack.preset", true, "presets/p Pack.preset", false},
        {"presets/sub/deep.preset", true, "presets/sub/deep.preset", false},
        {"presets/Alias.preset", true, "presets/Target.preset", true},
        {"presets/Dangling.preset", true, "presets/Dangling.preset", false},
        {"picked.preset", true, "picked.preset", false},
        {"picked link.preset", true, "picked link.preset", false},
        {"presets/Linked/recent.xbel", false, "", false},
        {"presets/Linked/new.preset", false, "", false},
        {"presets/../home/recent.xbel", false, "", false},
        {"other.preset", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root / c.name;
        std::string failure;
        EXPECT_EQ(ReplaceFileContents(path.c_str(), "data", 4, places, &failure), c.written) << failure;
        if (c.written) {
            EXPECT_EQ(Contents(root / c.landsAt), "data");
            EXPECT_EQ(KindOf(path), c.staysLink ? S_IFLNK : S_IFREG);
        } else {
            EXPECT_NE(failure.find("outside"), std::string::npos) << failure;
        }
    }
    EXPECT_EQ(Contents(root / "home/.ssh/authorized_keys"), "keys");
    EXPECT_EQ(Contents(root / "home/recent.xbel"), "recent");
    EXPECT_FALSE(std::filesystem::exists(root / "home/new.preset"));
    EXPECT_FALSE(std::filesystem::exists(root / "other.preset"));
    EXPECT_FALSE(std::filesystem::exists(root / "presets/nowhere.preset"));

    // Allows says beforehand what a write would do.
    EXPECT_TRUE(places.Allows((root / "presets/p Pack.preset").c_str()));
    EXPECT_TRUE(places.Allows((root / "presets/Alias.preset").c_str()));
    EXPECT_FALSE(places.Allows((root / "presets/Linked/recent.xbel").c_str()));
    EXPECT_FALSE(places.Allows((root / "other.preset").c_str()));
    // Nowhere refuses everything.
    EXPECT_FALSE(ReplaceFileContents((root / "presets/Plain.preset").c_str(), "x", 1, CWritePlaces()));
}

// A folder swapped for a link after the write opened never leads it elsewhere: the file lands in
// the folder that was judged.
TEST(ReplacingFile, ASwappedFolderDoesNotMoveTheWrite)
{
    CTempFolder root;
    root.MakeFolder("presets");
    root.MakeFolder("elsewhere");
    const std::string presets = root / "presets";
    CReplacingFile file((presets + "/x.preset").c_str(), CWritePlaces().AddFolder(presets.c_str()));
    std::FILE* stream = file.Open();
    ASSERT_NE(stream, nullptr) << file.GetFailure();
    std::fputs("whole", stream);
    std::filesystem::rename(presets, root / "moved");
    ASSERT_EQ(::symlink("elsewhere", presets.c_str()), 0);
    ASSERT_TRUE(file.Commit()) << file.GetFailure();
    EXPECT_EQ(Contents(root / "moved/x.preset"), "whole");
    EXPECT_FALSE(std::filesystem::exists(root / "elsewhere/x.preset"));
}

// A link inside the places is followed, and the folder it leads to is judged by what was opened:
// a folder on its way swapped for a link out between the link's resolving and the open (another
// process racing the save) leads the write nowhere outside.
TEST(ReplacingFile, AFolderSwappedOnALinksWayDoesNotLeadTheWriteOut)
{
    CTempFolder root;
    root.MakeFolder("presets/sub");
    root.MakeFolder("outside");
    const std::string presets = root / "presets";
    std::ofstream(root / "presets/sub/keys") << "decoy";
    std::ofstream(root / "outside/keys") << "ORIGINAL";
    ASSERT_EQ(::symlink("../outside", (presets + "/subl").c_str()), 0);
    ASSERT_EQ(::symlink("sub/keys", (presets + "/Default.preset").c_str()), 0);
    const std::string sub = presets + "/sub";
    bool swapped = false;
    // Just before the followed link's folder is opened, it becomes the link out.
    WatchPathCalls(sub.c_str(), [&](const char* path) {
        if (swapped || std::string(path) != sub)
            return;
        swapped = true;
        std::filesystem::rename(sub, presets + "/subx");
        std::filesystem::rename(presets + "/subl", sub);
    });
    std::string failure;
    const bool written =
        ReplaceFileContents((presets + "/Default.preset").c_str(), "preset", 6,
                            CWritePlaces().AddFolder(presets.c_str()), &failure);
    WatchPathCalls("");
    EXPECT_TRUE(swapped);
    EXPECT_FALSE(written);
    EXPECT_NE(failure.find("outside the folders"), std::string::npos) << failure;
    EXPECT_EQ(Contents(root / "outside/keys"), "ORIGINAL");
    // Without a swap the link inside is followed and stays.
    std::filesystem::rename(sub, presets + "/subl");
    std::filesystem::rename(presets + "/subx", sub);
    EXPECT_TRUE(ReplaceFileContents((presets + "/Default.preset").c_str(), "preset", 6,
                                    CWritePlaces().AddFolder(presets.c_str()), &failure))
        << failure;
    EXPECT_EQ(Contents(root / "presets/sub/keys"), "preset");
    EXPECT_TRUE(std::filesystem::is_symlink(presets + "/Default.preset"));
    EXPECT_EQ(Contents(root / "outside/keys"), "ORIGINAL");
}

// The file written is unnamed until Commit; a named one that a process ended before it could
// remove it (SIGKILL on a file system without unnamed files) is removed by the next write of the
// target, and only once its process is gone.
TEST(ReplacingFile, LeavesNoNamedFileWhileWritingAndRemovesAbandonedOnes)
{
    CTempFolder folder;
    const std::string target = folder / "out.wav";
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string abandoned = target + ".tmp" + std::to_string(gone) + "-3";
    const std::string running = target + ".tmp" + std::to_string(::getppid()) + "-0";
    const std::string other = folder / "other.wav.tmp" + std::to_string(gone) + "-0";
    for (const std::string& path : {abandoned, running, other})
        std::ofstream(path) << "half";
    CReplacingFile file(target.c_str(), CWritePlaces::Anywhere());
    std::FILE* stream = file.Open();
    ASSERT_NE(stream, nullptr) << file.GetFailure();
    EXPECT_TRUE(file.GetTemporaryPath().empty());
    std::fputs("whole", stream);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {std::filesystem::path(other).filename().string(),
                                               std::filesystem::path(running).filename().string()};
    EXPECT_EQ(names, expected);
    ASSERT_TRUE(file.Commit()) << file.GetFailure();
    EXPECT_EQ(Contents(target), "whole");
}

// /dev/stdout when the output goes into a pipe: a link to "pipe:[...]", which is no path.
TEST(ReplacingFile, WritesAPipeThroughItsProcLink)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0); // a failed write must not leave the read waiting
    const std::string link = "/proc/self/fd/" + std::to_string(ends[1]);
    std::string failure;
    EXPECT_TRUE(ReplaceFileContents(link.c_str(), "piped", 5, CWritePlaces::Anywhere(), &failure)) << failure;
    char got[8] = {};
    EXPECT_EQ(::read(ends[0], got, sizeof got), 5);
    EXPECT_STREQ(got, "piped");
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(ReplacingFile, WritesCharacterDevicesInPlaceAndReportsTheirErrors)
{
    std::string failure;
    EXPECT_TRUE(ReplaceFileContents("/dev/null", "data", 4, CWritePlaces::Anywhere(), &failure)) << failure;
    EXPECT_EQ(KindOf("/dev/null"), S_IFCHR);
    EXPECT_FALSE(ReplaceFileContents("/dev/full", "data", 4, CWritePlaces::Anywhere(), &failure));
    EXPECT_NE(failure.find("No space left"), std::string::npos) << failure;
    EXPECT_EQ(KindOf("/dev/full"), S_IFCHR);

    // A copy of /dev/null's node, where this user may make one.
    CTempFolder folder;
    const std::string node = folder / "null";
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    EXPECT_TRUE(ReplaceFileContents(node.c_str(), "data", 4, CWritePlaces::Anywhere(), &failure)) << failure;
    EXPECT_EQ(KindOf(node), S_IFCHR);
}

// Only regular files are read, their size is checked before reading, and the reason is given.
TEST(BoundedFile, ReadsOnlyRegularFilesWithinTheLimitAndSaysWhy)
{
    CTempFolder folder;
    folder.MakeFile("ten.txt", "0123456789");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case
    {
        std::string path;
        size_t limit;
        const char* failure; // null: read
    };
    const Case cases[] = {
        {folder / "ten.txt", 10, nullptr},
        {folder / "ten.txt", 9, "is larger than 9 bytes"},
        {folder / "missing", 10, "No such file"},
        {folder.Path(), 10, "is a folder"},
        {folder / "fifo", 10, "is a FIFO"},             // never waits for a writer
        {"/dev/zero", size_t(16) << 20, "is a device"}, // never reads without end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string content = "before";
        std::string reason;
        EXPECT_EQ(ReadBoundedFile(c.path.c_str(), c.limit, content, &reason), c.failure == nullptr);
        if (c.failure) {
            EXPECT_NE(reason.find(c.failure), std::string::npos) << reason;
        } else {
            EXPECT_EQ(content, "0123456789");
        }
    }
}

} // namespace
} // namespace Orlo::CoreUtilities
