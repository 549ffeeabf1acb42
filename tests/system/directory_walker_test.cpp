#include "system/directory_walker.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Sys = Orlo::System;

namespace {

struct Entry
{
    std::string name;
    bool isFolder;
    bool operator==(const Entry&) const = default;
};

template <class Walker> std::vector<Entry> Walk(Walker& walker)
{
    std::vector<Entry> entries;
    for (walker.First(); !walker.IsDone(); walker.Next())
        entries.push_back({walker.GetValue(), walker.IsFolder()});
    return entries;
}

std::vector<std::string> Names(const std::vector<Entry>& entries)
{
    std::vector<std::string> names;
    for (const Entry& e : entries)
        names.push_back(e.name);
    return names;
}

} // namespace

TEST(DirectoryWalker, ListsEveryEntryWithDotsAndFolderFlags)
{
    CTempFolder temp;
    temp.MakeFolder("sub");
    temp.MakeFile("file.txt");
    temp.MakeFile(".hidden"); // listed like any other entry
    Sys::CDirectoryWalker walker(temp.Path().c_str());
    EXPECT_TRUE(walker.IsDone()); // nothing before First

    std::vector<Entry> entries = Walk(walker);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    const std::vector<Entry> expected{
        {".", true}, {"..", true}, {".hidden", false}, {"file.txt", false}, {"sub", true}};
    EXPECT_EQ(entries, expected);

    walker.First();
    ASSERT_FALSE(walker.IsDone());
    walker.Reset();
    EXPECT_TRUE(walker.IsDone());
    walker.Next(); // no effect while done
    EXPECT_TRUE(walker.IsDone());
}

TEST(DirectoryWalker, AMissingFolderIsDoneAtOnce)
{
    CTempFolder temp;
    Sys::CDirectoryWalker walker((temp / "missing").c_str());
    walker.First();
    EXPECT_TRUE(walker.IsDone());
    Sys::CSortedDirectoryWalker sorted((temp / "missing").c_str(), 1);
    sorted.First();
    EXPECT_TRUE(sorted.IsDone());
}

TEST(CompareBaseNames, OrdersByBaseNameThenShorterBase)
{
    struct CompareCase
    {
        const char* a;
        const char* b;
        int sign;
    };
    constexpr CompareCase kCases[] = {
        {"b.txt", "b2.txt", -1},                             // equal over the shorter base, which comes first
        {"a.wav", "b.txt", -1},       {"x.txt", "x.wav", 0}, // same base: equal, listing order decides
        {"a.txt", "a.b.txt", -1},                            // bases "a" and "a.b"
        {"a.b.txt", "b.txt", -1},     {"b", "b.txt", -1},    // no dot in one: whole names
        {"Zeta", "alpha", -1},                               // bytes: upper case first
        {"\xC3\xA9.txt", "z.txt", 1},
    };
    for (const CompareCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        const int forward = Sys::CompareBaseNames(c.a, c.b);
        const int backward = Sys::CompareBaseNames(c.b, c.a);
        EXPECT_EQ((forward > 0) - (forward < 0), c.sign);
        EXPECT_EQ((backward > 0) - (backward < 0), -c.sign);
    }
}

TEST(SortedDirectoryWalker, SortsByBaseNameInModeOne)
{
    CTempFolder temp;
    for (const char* name : {"b.txt", "a.b.txt", "a.txt", "b2.txt"})
        temp.MakeFile(name);
    temp.MakeFolder("c");
    Sys::CSortedDirectoryWalker walker(temp.Path().c_str(), 1);
    EXPECT_TRUE(walker.IsDone());
    const std::vector<Entry> expected{{".", true},        {"..", true},     {"a.txt", false},
                                      {"a.b.txt", false}, {"b.txt", false}, {"b2.txt", false},
                                      {"c", true}};
    EXPECT_EQ(Walk(walker), expected);
}

TEST(SortedDirectoryWalker, SortsWholeNamesAsBytesInOtherModes)
{
    CTempFolder temp;
    for (const char* name : {"alpha", "Zeta", "b.txt", "b2.txt", "B", ".hidden"})
        temp.MakeFile(name);
    temp.MakeFolder("a");
    temp.MakeFile("a/inside"); // sub-folders are listed, not entered
    Sys::CSortedDirectoryWalker walker(temp.Path().c_str(), 0);
    const std::vector<std::string> expected{".", "..",    ".hidden", "B",     "Zeta",
                                            "a", "alpha", "b.txt",   "b2.txt"};
    EXPECT_EQ(Names(Walk(walker)), expected);
}

TEST(SortedDirectoryWalker, EqualBaseNamesKeepTheirListingOrder)
{
    CTempFolder temp;
    for (const char* name : {"x.txt", "x.wav", "x.aif", "y.a"})
        temp.MakeFile(name);
    Sys::CDirectoryWalker plain(temp.Path().c_str());
    std::vector<std::string> listed;
    for (const Entry& e : Walk(plain)) {
        if (e.name[0] == 'x')
            listed.push_back(e.name);
    }
    Sys::CSortedDirectoryWalker sorted(temp.Path().c_str(), 1);
    std::vector<std::string> names = Names(Walk(sorted));
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n[0] != 'x'; }),
                names.end());
    EXPECT_EQ(names, listed);
}

TEST(SortedDirectoryWalker, ResetKeepsTheSnapshotAndFirstReadsAgain)
{
    CTempFolder temp;
    temp.MakeFile("a.txt");
    Sys::CSortedDirectoryWalker walker(temp.Path().c_str(), 1);
    walker.First();
    temp.MakeFile("b.txt");
    std::vector<std::string> seen;
    for (; !walker.IsDone(); walker.Next())
        seen.push_back(walker.GetValue());
    EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "a.txt"})); // a snapshot

    walker.Reset();
    EXPECT_TRUE(walker.IsDone());
    EXPECT_EQ(Names(Walk(walker)), (std::vector<std::string>{".", "..", "a.txt", "b.txt"}));
}

TEST(DirectoryWalker, TellsLinksFromWhatTheyPointTo)
{
    CTempFolder temp;
    temp.MakeFolder("sub");
    temp.MakeFile("file.txt");
    std::filesystem::create_directory_symlink(temp / "sub", temp / "toSub");
    std::filesystem::create_symlink(temp / "file.txt", temp / "toFile");
    std::filesystem::create_symlink(temp / "gone", temp / "dangling");
    struct Kind
    {
        bool folder;
        bool link;
        bool operator==(const Kind&) const = default;
    };
    const std::map<std::string, Kind> expected{{"sub", {true, false}},     {"file.txt", {false, false}},
                                               {"toSub", {true, true}},    {"toFile", {false, true}},
                                               {"dangling", {false, true}}};
    Sys::CDirectoryWalker walker(temp.Path().c_str());
    Sys::CSortedDirectoryWalker sorted(temp.Path().c_str(), 1);
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        if (auto found = expected.find(walker.GetValue()); found != expected.end()) {
            EXPECT_EQ((Kind{walker.IsFolder(), walker.IsLink()}), found->second) << walker.GetValue();
        }
    }
    for (sorted.First(); !sorted.IsDone(); sorted.Next()) {
        if (auto found = expected.find(sorted.GetValue()); found != expected.end()) {
            EXPECT_EQ((Kind{sorted.IsFolder(), sorted.IsLink()}), found->second) << sorted.GetValue();
        }
    }
}

TEST(TreeWalkLimit, EntersAFolderOnceHoweverReachedAndStopsAtTheBound)
{
    CTempFolder temp;
    temp.MakeFolder("a");
    std::filesystem::create_directory_symlink(temp / "a", temp / "link");
    Sys::CTreeWalkLimit limit("test walk", 3);
    EXPECT_TRUE(limit.Enter((temp / "a").c_str()));
    EXPECT_FALSE(limit.Enter((temp / "a").c_str()));
    EXPECT_FALSE(limit.Enter((temp / "link").c_str())); // the same folder
    EXPECT_FALSE(limit.Enter((temp / "missing").c_str()));
    EXPECT_TRUE(limit.Enter(temp.Path().c_str()));

    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limit.Count());
    EXPECT_FALSE(limit.IsReached());
    EXPECT_FALSE(limit.Count());
    EXPECT_FALSE(limit.Count());
    EXPECT_TRUE(limit.IsReached());
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "warning: test walk: the walk stopped after 3 entries\n");
}

// The sorted walker counts each entry it reads against a walk's bound and reads no further:
// the snapshot of a huge folder stays within the bound, and a later folder reads nothing. A walk
// without a name tells nothing: its caller tells the user.
TEST(TreeWalkLimit, BoundsWhatTheSortedWalkerReads)
{
    CTempFolder temp;
    for (const char* name : {"a", "b", "c", "d", "e"})
        temp.MakeFile(name);
    Sys::CTreeWalkLimit limit(nullptr, 4);
    testing::internal::CaptureStderr();
    Sys::CSortedDirectoryWalker walker(temp.Path().c_str(), 1, &limit);
    // ".", ".." and two files of the listing, sorted.
    EXPECT_EQ(Walk(walker).size(), 4u);
    EXPECT_TRUE(limit.IsReached());
    Sys::CSortedDirectoryWalker later(temp.Path().c_str(), 1, &limit);
    EXPECT_TRUE(Walk(later).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
