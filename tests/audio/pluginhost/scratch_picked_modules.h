#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "audio/pluginhost/module_loading.h"

// Modules the tests pick (dialog loaders, relocations) are remembered in a scratch file of the
// test program, never in the user's own list under ~/.config: a program that includes this
// header starts with that file, and a test that wants a list of its own takes a
// CScratchPickedModules scope, which hands the program's file back when it ends.
namespace Orlo::Audio::PluginHost::Testing {

// The program's scratch folder, made on first use and removed when the program ends.
inline const std::string& ScratchPicksFolder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "orlo_picks_XXXXXX").string();
        return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }();
    return folder;
}

inline std::string ProgramPicksFile()
{
    return ScratchPicksFolder() + "/picked plug-in modules";
}

class CScratchPicksEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_FALSE(ScratchPicksFolder().empty());
        SetUserPickedModulesFile(ProgramPicksFile().c_str());
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(ScratchPicksFolder(), error);
    }
};

inline ::testing::Environment* const kScratchPicksEnvironment =
    ::testing::AddGlobalTestEnvironment(new CScratchPicksEnvironment);

// A list of picks of the test's own in file, for the length of the scope.
class CScratchPickedModules final
{
public:
    explicit CScratchPickedModules(const std::string& file) { SetUserPickedModulesFile(file.c_str()); }
    ~CScratchPickedModules() { SetUserPickedModulesFile(ProgramPicksFile().c_str()); }
    CScratchPickedModules(const CScratchPickedModules&) = delete;
    CScratchPickedModules& operator=(const CScratchPickedModules&) = delete;
};

} // namespace Orlo::Audio::PluginHost::Testing
