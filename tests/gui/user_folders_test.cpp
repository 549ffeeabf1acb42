/*
 * Checks how folder paths are joined, when the folders are created, and that null comes back if
 * the base folder cannot be made. Two of the tests point HOME and XDG_CONFIG_HOME into a temporary
 * folder, so the real user folders stay untouched.
 */
#include "gui/user_folders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../system/temp_folder.h"

using namespace Orlo::GUI;

namespace {

// Takes ownership of an array made with new[] and frees it. Null becomes the text "<null>", so a
// missing path can be compared like any other.
std::string Take(char* text)
{
    const std::unique_ptr<char[]> owned(text);
    return owned ? owned.get() : "<null>";
}

// Sets an environment variable for the scope and puts the old value back.
class CScopedVariable
{
public:
    // The old value is copied, because setenv may invalidate what getenv returned. The name is
    // kept as a pointer and must outlive the object.
    CScopedVariable(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~CScopedVariable()
    {
        // A variable that was unset is removed again, which is not the same as leaving it empty.
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    CScopedVariable(const CScopedVariable&) = delete;
    CScopedVariable& operator=(const CScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(UserFolders, JoinsWithSingleSeparatorsAndCreatesOnlyWhenAsked)
{
    // An empty and a null middle part both drop that level, and a slash at the end of the base is
    // not doubled.
    const struct
    {
        const char* base;
        const char* sub;
        const char* expected;
    } cases[] = {
        {"/base", "", "/base/leaf"},
        {"/base", nullptr, "/base/leaf"},
        {"/base/", "Maker", "/base/Maker/leaf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Take(BuildFolderPath(c.base, c.sub, "leaf", false)), c.expected);

    CTempFolder temp;
    const std::string built = Take(BuildFolderPath(temp.Path().c_str(), "Tarvo Audio", "Presets", false));
    EXPECT_FALSE(std::filesystem::exists(built));
    EXPECT_EQ(Take(BuildFolderPath(temp.Path().c_str(), "Tarvo Audio", "Presets", true)), built);
    EXPECT_TRUE(std::filesystem::is_directory(built));
}

TEST(UserFolders, ModuleFoldersLieUnderTheUsersDataAndDocuments)
{
    // Declared before the variables, so they are restored before the folder goes.
    CTempFolder temp;
    const CScopedVariable home("HOME", temp.Path());
    const CScopedVariable config("XDG_CONFIG_HOME", temp / "config");
    EXPECT_EQ(Take(GetUserDocumentsSubFolder("Tarvo Audio", "Skins", true)), temp / "Documents/Tarvo Audio/Skins");
    EXPECT_TRUE(std::filesystem::is_directory(temp / "Documents/Tarvo Audio/Skins"));
    // The module holding this code is the test program itself.
    EXPECT_EQ(Take(GetUserAppDataModuleFolder("Tarvo Audio", false)), temp / "config/Tarvo Audio/gui_tests");
    // A null maker name leaves out its level.
    EXPECT_EQ(Take(GetUserDocumentsModuleFolder(nullptr, false)), temp / "Documents/gui_tests");
}

TEST(UserFolders, NoPathWithoutTheUsersBaseFolder)
{
    // A file where the folders should be: neither base folder can be made.
    CTempFolder temp;
    const std::string blocker = temp / "file";
    std::FILE* file = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const CScopedVariable home("HOME", blocker);
    const CScopedVariable config("XDG_CONFIG_HOME", blocker + "/config");
    EXPECT_EQ(Take(GetUserAppDataModuleFolder("Tarvo Audio", true)), "<null>");
    EXPECT_EQ(Take(GetUserDocumentsModuleFolder(nullptr, false)), "<null>");
    EXPECT_EQ(Take(GetUserDocumentsSubFolder("Tarvo Audio", "Skins", false)), "<null>");
    // Nothing made relative to the working folder.
    const bool strayFolder = std::filesystem::exists("Tarvo Audio");
    // Removed before the check, so a failing run leaves no folder that would fail the next run
    // too.
    std::filesystem::remove_all("Tarvo Audio");
    EXPECT_FALSE(strayFolder);
}
