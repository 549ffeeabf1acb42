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
        EXPECT_EQ(ReplaceFileContents(path.c_str(), "data", 4, &failure), c.written);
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
    EXPECT_TRUE(ReplaceFileContents(fifo.c_str(), "piped", 5));
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 5);
    EXPECT_STREQ(got, "piped");
    ::close(reader);
    EXPECT_EQ(KindOf(fifo), S_IFIFO);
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
    CReplacingFile file(target.c_str());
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
    EXPECT_TRUE(ReplaceFileContents(link.c_str(), "piped", 5, &failure)) << failure;
    char got[8] = {};
    EXPECT_EQ(::read(ends[0], got, sizeof got), 5);
    EXPECT_STREQ(got, "piped");
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(ReplacingFile, WritesCharacterDevicesInPlaceAndReportsTheirErrors)
{
    std::string failure;
    EXPECT_TRUE(ReplaceFileContents("/dev/null", "data", 4, &failure)) << failure;
    EXPECT_EQ(KindOf("/dev/null"), S_IFCHR);
    EXPECT_FALSE(ReplaceFileContents("/dev/full", "data", 4, &failure));
    EXPECT_NE(failure.find("No space left"), std::string::npos) << failure;
    EXPECT_EQ(KindOf("/dev/full"), S_IFCHR);

    // A copy of /dev/null's node, where this user may make one.
    CTempFolder folder;
    const std::string node = folder / "null";
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    EXPECT_TRUE(ReplaceFileContents(node.c_str(), "data", 4, &failure)) << failure;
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
