/*
 * Checks the path functions, first as pure text and then against real folders, and ends with the
 * list of root folders. Functions that edit a path in place run through tables by way of
 * ExpectInPlace; those that return a new string go through Take, which frees it. Tests that need
 * files build them in a CTempFolder of their own. The root list tests share a fixture with two
 * roots, so the returned index tells which root answered, and a failed lookup must leave the path
 * as it was.
 */
#include "system/paths.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

using Orlo::Core::CCharString;
namespace Sys = Orlo::System;

namespace {

struct PathCase
{
    const char* input;
    const char* expected;
};

// Gives the operation a fresh copy of each input and compares what it left there. The quotes in
// the trace make an empty input visible.
template <class Operation> void ExpectInPlace(const PathCase* cases, size_t count, Operation operation)
{
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::Message() << '"' << cases[i].input << '"');
        CCharString path(cases[i].input);
        operation(path);
        EXPECT_STREQ(path.GetString(), cases[i].expected);
    }
}

// Takes ownership of a new[] array and frees it with delete[]. Null becomes "(null)", since a
// std::string must not be built from null and the result should differ from an empty one.
std::string Take(char* text)
{
    std::unique_ptr<char[]> owned(text);
    return owned ? std::string(owned.get()) : std::string("(null)");
}

} // namespace

// A ".." removes the name before it, if there is one. In "a/../../b" the first takes back "a" and
// the second finds nothing, so it stays and gives "../b"; after a leading '/' it is dropped
// instead. Runs of separators shrink to one, even at the start, and a path that cancels out
// becomes "" and not ".".
constexpr PathCase kNormalizeCases[] = {
    {"a/b/c", "a/b/c"},     // nothing to resolve
    {"a\\b\\c\\", "a/b/c"}, // Windows separators, trailing separator
    {"C:/a/./b/../c/", "C:/a/c"},
    {"a/../../b", "../b"}, // an unresolvable ".." stays
    {"../x/../../y", "../../y"},
    {"/a/./b", "/a/b"}, // an absolute path keeps its '/'
    {"//server/share/../x", "/server/x"},
    {"/..", "/"}, // nothing above the root
    {"/../x", "/x"},
    {"/", "/"},
    {"///", "/"},
    {"a//b", "a/b"},
    {"./a", "a"},
    {".", ""},
    {"a/..", ""},
    {"", ""},
    {"x.y/z", "x.y/z"},
};

TEST(NormalizePath, ResolvesSeparatorsDotsAndParents)
{
    ExpectInPlace(kNormalizeCases, std::size(kNormalizeCases), [](CCharString& p) { Sys::NormalizePath(p); });
    // Each ".." takes back its own name, however many there are (a skin may hand over megabytes).
    std::string deep;
    // 200000 names meet 200001 parents, so exactly one ".." is left over and the result is "../x".
    // The input has about 1.4 million characters, so moving the rest of the text at each ".."
    // would cost quadratic time.
    for (int i = 0; i < 200000; ++i)
        deep += "a/./";
    for (int i = 0; i < 200001; ++i)
        deep += "../";
    CCharString path((deep + "x").c_str());
    Sys::NormalizePath(path);
    EXPECT_STREQ(path.GetString(), "../x");
}

// The root stays the root. A single name does not shrink to nothing but gets "/.." added, and that
// result is not normalised again, or "a/.." would become "". With "a/b/.." normalising comes first
// and gives "a", which then climbs to "a/..".
constexpr PathCase kRemoveLastCases[] = {
    {"a/b", "a"},       {"/x", "/"}, {"/", "/"},
    {"a", "a/.."},                                       // nothing left to remove: go up instead
    {"..", "../.."},    {"", ".."},  {"a/b/..", "a/.."}, // normalised to "a" first
    {"a\\b\\c", "a/b"},
};

TEST(RemoveLastPathComponent, GivesTheParentOrClimbs)
{
    ExpectInPlace(kRemoveLastCases, std::size(kRemoveLastCases),
                  [](CCharString& p) { Sys::RemoveLastPathComponent(p); });
}

TEST(PathEditing, TrimsAppendsAndInserts)
{
    // Trailing separators of both kinds go, but a lone "/" stays, because without it the root
    // would turn into an empty path.
    constexpr PathCase kTrim[] = {{"a//", "a"}, {"/", "/"}, {"a\\", "a"}, {"", ""}};
    ExpectInPlace(kTrim, std::size(kTrim), [](CCharString& p) { Sys::TrimTrailingBackslashes(p); });

    // A separator is added only where one is needed. An empty path gets none, or "b" would turn
    // into the absolute "/b".
    constexpr PathCase kAppend[] = {{"/a", "/a/b"}, {"/a/", "/a/b"}, {"", "b"}};
    ExpectInPlace(kAppend, std::size(kAppend), [](CCharString& p) { Sys::AppendToPath(p, "b"); });

    // Without an extension there is no place to insert, so the path is left alone and the text is
    // not appended.
    constexpr PathCase kInsert[] = {
        {"/p/file.txt", "/p/file_1.txt"},
        {"/v1.2/file", "/v1.2/file"}, // a dot in a folder name is no extension
        {"file", "file"},
    };
    ExpectInPlace(kInsert, std::size(kInsert), [](CCharString& p) { Sys::InsertBeforeExtension(p, "_1"); });

    CCharString windows("a\\b");
    Sys::ToForwardSlashes(windows);
    EXPECT_STREQ(windows.GetString(), "a/b");
}

TEST(PathSplitting, TakesTheFileNameItsExtensionAndItsFolder)
{
    struct SplitCase
    {
        const char* path;
        const char* extension;
        const char* name;
        const char* stem;
        const char* folder;
    };
    // Only the last dot of the file name starts the extension, so "b.tar.gz" has the stem "b.tar".
    // The folder keeps its final separator as written. For "/a/b/" the two functions differ: the
    // name skips the trailing separator, while the folder is the whole path.
    constexpr SplitCase kCases[] = {
        {"/a/b.tar.gz", ".gz", "b.tar.gz", "b.tar", "/a/"},
        {"/ver1.2/file", "", "file", "file", "/ver1.2/"}, // the last dot of the path is in a folder
        {"/a/b/", "", "b", "b", "/a/b/"},                 // a trailing separator names the folder
        {"name", "", "name", "name", ""},
        {"a\\b.txt", ".txt", "b.txt", "b", "a\\"},
        {"", "", "", "", ""},
    };
    for (const SplitCase& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Take(Sys::GetFileExtension(c.path)), c.extension);
        EXPECT_EQ(Take(Sys::GetFileName(c.path)), c.name);
        EXPECT_EQ(Take(Sys::GetFileNameWithoutExtension(c.path)), c.stem);
        EXPECT_EQ(Take(Sys::GetFolderPath(c.path)), c.folder);
    }
    // Null is read as an empty path: the result is an allocated empty string, since Take would
    // turn null into "(null)".
    EXPECT_EQ(Take(Sys::GetFileName(nullptr)), "");
}

TEST(IsAbsolutePath, RequiresALeadingSeparator)
{
    EXPECT_TRUE(Sys::IsAbsolutePath("/x"));
    EXPECT_TRUE(Sys::IsAbsolutePath("/"));
    EXPECT_TRUE(Sys::IsAbsolutePath("\\x"));
    EXPECT_FALSE(Sys::IsAbsolutePath("x/y"));
    // A drive letter does not count; only a separator in first place does.
    EXPECT_FALSE(Sys::IsAbsolutePath("C:\\x"));
    EXPECT_FALSE(Sys::IsAbsolutePath(""));
    EXPECT_FALSE(Sys::IsAbsolutePath(nullptr));
}

TEST(MakeAbsolutePath, JoinsRelativePathsToTheBase)
{
    CCharString relative("b/./c");
    // The result tells whether the path was relative, not whether it changed. The base may end in
    // a separator without doubling it.
    EXPECT_TRUE(Sys::MakeAbsolutePath(relative, "/a/"));
    EXPECT_STREQ(relative.GetString(), "/a/b/c");

    CCharString absolute("/x/../y");
    // An absolute path ignores the base and returns false, yet it is still normalised from
    // "/x/../y" to "/y".
    EXPECT_FALSE(Sys::MakeAbsolutePath(absolute, "/a"));
    EXPECT_STREQ(absolute.GetString(), "/y");

    CCharString noBase("b");
    // A null base adds nothing, but the call still returns true because the path was relative.
    EXPECT_TRUE(Sys::MakeAbsolutePath(noBase, nullptr));
    EXPECT_STREQ(noBase.GetString(), "b");
}

TEST(MakeRelativePath, StripsAContainingFolderByWholeComponents)
{
    struct RelativeCase
    {
        const char* path;
        const char* base;
        bool expected;
        const char* result;
    };
    // Both sides are normalised before they are compared, so "\\Data\\" works as a base.
    // "/Database/a" starts with the letters of "/Data", but the match must end at a separator. A
    // refused path is still normalised, as "/Data/a/" shows by losing its last separator.
    constexpr RelativeCase kCases[] = {
        {"/Data/Skins/a.xml", "/Data", true, "Skins/a.xml"},
        {"/Data/Skins/a.xml", "\\Data\\", true, "Skins/a.xml"},
        {"/Data/../Data/x", "/Data/", true, "x"},
        {"/Data/Skins/a.xml", "/data", false, "/Data/Skins/a.xml"}, // the file system tells case
        {"/Database/a", "/Data", false, "/Database/a"},
        {"/Data/a/", "", false, "/Data/a"},
    };
    for (const RelativeCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.path << " against " << c.base);
        CCharString path(c.path);
        EXPECT_EQ(Sys::MakeRelativePath(path, c.base), c.expected);
        EXPECT_STREQ(path.GetString(), c.result);
    }
}

TEST(CreateFolderPath, CreatesEveryMissingFolder)
{
    CTempFolder temp;
    const std::string deep = temp / "a/b/c";
    EXPECT_TRUE(Sys::CreateFolderPath(deep.c_str()));
    EXPECT_TRUE(Sys::IsFolder(deep.c_str()));
    EXPECT_TRUE(Sys::CreateFolderPath(deep.c_str())); // already there

    temp.MakeFile("file");
    // A regular file stands where a folder is needed, so the call fails, and the next two lines
    // check that the file was not replaced.
    EXPECT_FALSE(Sys::CreateFolderPath((temp / "file/sub").c_str()));
    EXPECT_TRUE(Sys::FileExists((temp / "file").c_str()));
    EXPECT_FALSE(Sys::IsFolder((temp / "file").c_str()));
    EXPECT_FALSE(Sys::FileExists((temp / "missing").c_str()));
    EXPECT_FALSE(Sys::IsFolder(nullptr));
}

TEST(CreateFolderPath, MakesTheFoldersTheSeparatorsAndParentsName)
{
    CTempFolder temp;
    // A backslash separates, so these are two nested folders, not one named with a backslash.
    EXPECT_TRUE(Sys::CreateFolderPath((temp.Path() + "\\w\\x").c_str()));
    EXPECT_TRUE(Sys::IsFolder((temp / "w/x").c_str()));
    // A backslash is an ordinary character in a POSIX file name, so creating the text as it stands
    // would have left a single folder with both backslashes in its name.
    EXPECT_FALSE(Sys::FileExists((temp.Path() + "\\w\\x").c_str()));

    // ".." is resolved in the text: the missing folder before it is not needed.
    EXPECT_TRUE(Sys::CreateFolderPath((temp / "missing/../y/z").c_str()));
    EXPECT_TRUE(Sys::IsFolder((temp / "y/z").c_str()));
    EXPECT_FALSE(Sys::FileExists((temp / "missing").c_str()));
}

TEST(CreateFolder, AcceptsAnExistingFolder)
{
    CTempFolder temp;
    EXPECT_TRUE(Sys::CreateFolder((temp / "x").c_str()));
    EXPECT_TRUE(Sys::CreateFolder((temp / "x").c_str()));
    // Makes one level only: unlike CreateFolderPath it fails when the parent does not exist.
    EXPECT_FALSE(Sys::CreateFolder((temp / "missing/x").c_str()));
}

namespace {

// Decides matches in place of FindFile's own name comparison and remembers the folder it was last
// asked about.
class CAcceptName final : public Sys::IFindFileCheck
{
public:
    explicit CAcceptName(const char* name) : m_name(name) {}
    bool Check(const char* folder, const char* name) override
    {
        // Copied into a string, so the test can read it after FindFile has returned, whatever
        // becomes of the pointer.
        m_lastFolder = folder;
        return m_name == name;
    }
    std::string m_name;
    std::string m_lastFolder;
};

} // namespace

TEST(FindFile, SearchesTheTreeDepthFirst)
{
    CTempFolder temp;
    temp.MakeFolder("root/a/deep");
    temp.MakeFolder("root/b");
    temp.MakeFile("root/a/deep/target.txt");
    temp.MakeFile("root/b/other.txt");
    const std::string root = temp / "root";

    char* found = reinterpret_cast<char*>(1);
    ASSERT_TRUE(Sys::FindFile(root.c_str(), "target.txt", found, nullptr));
    EXPECT_EQ(Take(found), root + "/a/deep/target.txt");

    CAcceptName check("other.txt");
    // found still holds the address that Take has freed, so FindFile must overwrite it without
    // reading or freeing it.
    ASSERT_TRUE(Sys::FindFile(root.c_str(), "ignored by the check", found, &check));
    EXPECT_EQ(Take(found), root + "/b/other.txt");
    EXPECT_EQ(check.m_lastFolder, root + "/b");

    // Starts from a value other than null, so the check below proves that a failed search sets the
    // pointer to null.
    found = reinterpret_cast<char*>(1);
    EXPECT_FALSE(Sys::FindFile(root.c_str(), "deep", found, nullptr)); // folders are not matches
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(Sys::FindFile((temp / "missing").c_str(), "x", found, nullptr));
}

TEST(FindFile, EntersAFolderReachedThroughALinkLoopOnce)
{
    CTempFolder temp;
    temp.MakeFolder("root/a");
    // The link points back to root, so root/a/loop/a/loop and so on names the same folders again.
    // Looking for an absent name forces a full walk, which must enter each real folder once.
    ASSERT_EQ(::symlink((temp / "root").c_str(), (temp / "root/a/loop").c_str()), 0);
    char* found = nullptr;
    EXPECT_FALSE(Sys::FindFile((temp / "root").c_str(), "missing", found, nullptr));
    EXPECT_EQ(found, nullptr);
}

TEST(RootPathList, AddsNormalisedNonEmptyFolders)
{
    Sys::CRootPathList list;
    EXPECT_TRUE(list.IsEmpty());
    // The fallback to the first folder needs a first folder; an empty list gives null.
    EXPECT_EQ(list.GetFolder(0), nullptr);
    // Five pieces, three folders: the empty piece and "./", which normalises to nothing, are
    // skipped.
    list.AddFolders("/x;;/y/;./;\\z", ';');
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_STREQ(list.GetFolder(0), "/x");
    EXPECT_STREQ(list.GetFolder(1), "/y");
    EXPECT_STREQ(list.GetFolder(2), "/z");
    EXPECT_STREQ(list.GetFolder(7), "/x"); // out of range reads the first
    EXPECT_STREQ(list.GetFolder(-1), "/x");
}

class RootPathListFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_temp.MakeFolder("one");
        m_temp.MakeFolder("two/sub");
        m_temp.MakeFile("two/f.txt");
        m_temp.MakeFile("two/sub/deep.txt");
        // The operator / binds before +, so this joins two full paths with the ';' that ends the
        // first.
        m_list.AddFolders((m_temp / "one;" + m_temp / "two").c_str(), ';');
    }

    CTempFolder m_temp;
    Sys::CRootPathList m_list;
};

TEST_F(RootPathListFixture, ResolvePathTriesThePreferredFolderFirst)
{
    CCharString path("f.txt");
    // With -1 no folder is preferred. The existence check passes over "one" and stops at "two".
    EXPECT_EQ(m_list.ResolvePath(path, true, -1), 1);
    EXPECT_EQ(std::string(path.GetString()), m_temp / "two/f.txt");

    CCharString unchecked("f.txt");
    EXPECT_EQ(m_list.ResolvePath(unchecked, false, 1), 1);
    // The assignment restores the relative name, because the call before has made the path
    // absolute. Without a check the first folder is taken, though "one" holds no such file.
    EXPECT_EQ(m_list.ResolvePath(unchecked = "f.txt", false, 5), 0); // out of range: list order
    EXPECT_EQ(std::string(unchecked.GetString()), m_temp / "one/f.txt");
}

TEST_F(RootPathListFixture, ResolvePathLeavesUnresolvedAndAbsolutePathsAlone)
{
    CCharString missing("missing.txt");
    EXPECT_EQ(m_list.ResolvePath(missing, true, 0), -1);
    EXPECT_STREQ(missing.GetString(), "missing.txt");

    CCharString absolute("/etc/f.txt");
    // Unchecked, a relative path would take the first folder, so -1 shows that absolute paths are
    // turned away beforehand.
    EXPECT_EQ(m_list.ResolvePath(absolute, false, 0), -1);
    EXPECT_STREQ(absolute.GetString(), "/etc/f.txt");
}

TEST_F(RootPathListFixture, FindContainingFolderMakesThePathRelative)
{
    CCharString path((m_temp / "two/sub/deep.txt").c_str());
    EXPECT_EQ(m_list.FindContainingFolder(path), 1);
    EXPECT_STREQ(path.GetString(), "sub/deep.txt");

    CCharString outside("/elsewhere/x");
    EXPECT_EQ(m_list.FindContainingFolder(outside), -1);
    EXPECT_STREQ(outside.GetString(), "/elsewhere/x");
}

TEST_F(RootPathListFixture, FindFileInRootsSearchesEachTreeForTheFileName)
{
    CCharString path("old/place/deep.txt");
    // Only the file name "deep.txt" is searched for, and "old/place" is dropped. Root 0 comes
    // first and has no such file, so the answer comes from root 1, and the path becomes the full
    // one.
    EXPECT_EQ(m_list.FindFileInRoots(path, 0, false, nullptr), 1);
    EXPECT_EQ(std::string(path.GetString()), m_temp / "two/sub/deep.txt");

    CCharString missing("x/none.txt");
    EXPECT_EQ(m_list.FindFileInRoots(missing, -1, false, nullptr), -1);
    EXPECT_STREQ(missing.GetString(), "x/none.txt");

    CCharString folderOnly("x/"); // names the folder x, which no root holds as a file
    EXPECT_EQ(m_list.FindFileInRoots(folderOnly, -1, false, nullptr), -1);
    CCharString empty("");
    // An empty path has no file name to search for, so no root can answer.
    EXPECT_EQ(m_list.FindFileInRoots(empty, -1, false, nullptr), -1);
}
