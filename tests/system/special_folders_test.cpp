/*
 * Checks how folder paths are found: the data folder beside a module, the file of the module
 * holding an address, the user's documents and settings folders, and the program folders. The
 * folder functions hand back text the caller must free, so their results pass through one helper
 * that owns and copies them. The user folder tests point HOME or XDG_CONFIG_HOME into a temporary
 * folder before the calls, because those calls also create the folders they name.
 */
#include "system/special_folders.h"

#include "system/paths.h"
#include "temp_folder.h"

#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

namespace Sys = Orlo::System;

namespace {

// Takes ownership of the text and frees it with delete[]. A null becomes "(null)", so a comparison
// can tell it from an empty text.
std::string Take(char* text)
{
    std::unique_ptr<char[]> owned(text);
    return owned ? std::string(owned.get()) : std::string("(null)");
}

std::string ExecutablePath()
{
    // The link is resolved to the real path, the form the module lookups are expected to return.
    return std::filesystem::canonical("/proc/self/exe").string();
}

void FunctionInTheTestBinary() {}

} // namespace

TEST(ModuleDataFolder, IsTheModuleNameWithoutExtensionPlusData)
{
    struct DataCase
    {
        const char* module;
        const char* folder;
    };
    constexpr DataCase kCases[] = {
        {"/usr/lib/vst3/Pellow.so", "/usr/lib/vst3/Pellow data"},
        {"/opt/x/Pellow Wah.vst3", "/opt/x/Pellow Wah data"},
        {"/opt/libwah.so.1", "/opt/libwah.so data"}, // only the last extension goes
        {"/opt/tool", "/opt/tool data"},
        {"tool.so", "tool data"},
    };
    for (const DataCase& c : kCases) {
        SCOPED_TRACE(c.module);
        EXPECT_EQ(Take(Sys::GetModuleDataFolderPath(c.module)), c.folder);
    }
    // No module name gives null, not a bare " data".
    EXPECT_EQ(Sys::GetModuleDataFolderPath(""), nullptr);
    EXPECT_EQ(Sys::GetModuleDataFolderPath(nullptr), nullptr);
}

// Adding " data" to the whole path matches only while the test binary's name has no extension,
// since the function would strip one.
TEST(ModuleDataFolder, OfThisCodeSitsBesideTheTestBinary)
{
    // The system library is linked into the test executable, so that is the module.
    EXPECT_EQ(Take(Sys::GetModuleDataFolderPath()), ExecutablePath() + " data");
}

TEST(ModuleFileInfo, FindsTheFileOfTheModuleHoldingAnAddress)
{
    const Sys::CModuleFileInfo self(reinterpret_cast<const void*>(&FunctionInTheTestBinary));
    EXPECT_NE(self.GetHandle(), nullptr);
    EXPECT_EQ(std::string(self.GetPath()), ExecutablePath());

    // A null address stands for the executable itself, so path and handle must equal those found
    // through a function inside it.
    const Sys::CModuleFileInfo executable(nullptr);
    EXPECT_EQ(std::string(executable.GetPath()), ExecutablePath());
    EXPECT_EQ(executable.GetHandle(), self.GetHandle());

    // A shared library: its canonical path, whatever name it was loaded by. (A function the
    // sanitizers do not intercept, so the address is really inside the C library.)
    const Sys::CModuleFileInfo libc(reinterpret_cast<const void*>(&::gnu_get_libc_version));
    const std::string path = libc.GetPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("libc"), std::string::npos) << path;
    EXPECT_EQ(std::filesystem::canonical(path).string(), path);

    // A stack address lies in no loaded module: the handle is null, but the path is still an empty
    // string, not null.
    int onTheStack = 0;
    const Sys::CModuleFileInfo none(&onTheStack);
    EXPECT_EQ(none.GetHandle(), nullptr);
    EXPECT_STREQ(none.GetPath(), "");
}

TEST(UserFolders, DocumentsFollowTheUserDirsFileAndAreCreated)
{
    CTempFolder temp;
    temp.MakeFolder("config");
    // Once C++ has read the literal, the file holds $HOME/My \"Docs\" between quotes. The parser
    // must undo those inner escapes, giving a folder named My "Docs".
    temp.MakeFile("config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                           "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                           "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n");
    CScopedEnvironment home("HOME", temp.Path().c_str());
    CScopedEnvironment config("XDG_CONFIG_HOME", (temp / "config").c_str());

    char* folder = nullptr;
    EXPECT_EQ(Sys::GetUserDocumentsFolder(&folder), 0);
    const std::string documents = Take(folder);
    EXPECT_EQ(documents, temp / "My \"Docs\"");
    EXPECT_TRUE(Sys::IsFolder(documents.c_str()));

    EXPECT_EQ(Sys::GetUserAppDataFolder(&folder), 0);
    EXPECT_EQ(Take(folder), temp / "config");
}

TEST(UserFolders, FallBackToTheHomeFolder)
{
    CTempFolder temp;
    CScopedEnvironment home("HOME", temp.Path().c_str());
    // A relative XDG_CONFIG_HOME counts as unset, so the settings folder becomes .config under
    // HOME. There is no user-dirs.dirs there either, which leaves Documents under HOME as the
    // fallback.
    CScopedEnvironment config("XDG_CONFIG_HOME", "relative/is/ignored");

    char* folder = nullptr;
    EXPECT_EQ(Sys::GetUserAppDataFolder(&folder), 0);
    EXPECT_EQ(Take(folder), temp / ".config");
    EXPECT_TRUE(Sys::IsFolder((temp / ".config").c_str()));

    EXPECT_EQ(Sys::GetUserDocumentsFolder(&folder), 0);
    EXPECT_EQ(Take(folder), temp / "Documents");
    EXPECT_TRUE(Sys::IsFolder((temp / "Documents").c_str()));

    EXPECT_NE(Sys::GetUserDocumentsFolder(nullptr), 0);
}

TEST(UserFolders, AFolderThatCannotBeCreatedGivesAnEmptyTextAndAnError)
{
    CTempFolder temp;
    // A regular file stands where a parent folder is needed, so creating blocker/config must fail
    // whatever rights the test runs with.
    temp.MakeFile("blocker");
    CScopedEnvironment config("XDG_CONFIG_HOME", (temp / "blocker/config").c_str());
    char* folder = nullptr;
    EXPECT_NE(Sys::GetUserAppDataFolder(&folder), 0);
    // The output is set on failure too: an allocated empty text, which the caller still frees. A
    // null would read "(null)" here.
    EXPECT_EQ(Take(folder), "");
}

TEST(ProgramFolders, AreTheLocalLibraryFolder)
{
    EXPECT_EQ(Take(Sys::GetProgramFilesFolder()), "/usr/local/lib");
    EXPECT_EQ(Take(Sys::GetProgramFilesX64Folder()), "/usr/local/lib");
    EXPECT_EQ(Take(Sys::GetProgramFilesX86Folder()), "/usr/local/lib");
}

#include "system/platform/user_folders.h"

// The home folder is passed in as an argument, so these cases need neither the environment nor a
// file.
TEST(UserDirsFile, ReadsHomeRelativeAndAbsoluteEntries)
{
    struct EntryCase
    {
        const char* text;
        const char* expected;
    };
    // An entry counts only if the name matches in full, the value is quoted and closed, and the
    // path is absolute or starts with $HOME as a whole word; $HOMEX is refused. Otherwise the
    // result is empty. A trailing slash is dropped, so "/data/docs/" gives /data/docs.
    constexpr EntryCase kCases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/home/u/Docs"},
        {"  XDG_DOCUMENTS_DIR=\"/data/docs/\"  # comment\n", "/data/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", "/home/u/B"}, // the last wins
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/u"},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", ""},
        {"XDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n", ""},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", ""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", ""},
        {"XDG_DOCUMENTS_DIRX=\"$HOME/x\"\n", ""},
        {"# XDG_DOCUMENTS_DIR=\"$HOME/x\"\n", ""},
        {"", ""},
    };
    for (const EntryCase& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Orlo::System::Platform::ParseUserDirsEntry(c.text, "XDG_DOCUMENTS_DIR", "/home/u"),
                  c.expected);
    }
}
