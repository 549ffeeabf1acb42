#include "audio/pluginhost/plugin_folder_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/system/temp_folder.h"

namespace Orlo::Audio::PluginHost {
namespace {

namespace fs = std::filesystem;

// The folders given may name one real folder more than once: through a link, or as a folder that
// lies inside another given one. Each is walked once, whether the format follows links or not.
TEST(PluginFolderIndex, WalksEachRealFolderOnceHoweverItIsGiven)
{
    CTempFolder temp;
    const fs::path plugins = fs::path(temp.Path()) / "plugins";
    fs::create_directories(plugins / "sub");
    for (const fs::path& file : {plugins / "a.so", plugins / "b.so", plugins / "sub" / "c.so"})
        std::ofstream{file};
    fs::create_directory_symlink(plugins, fs::path(temp.Path()) / "same");
    const std::vector<std::string> folders{plugins.string(), temp / "same", (plugins / "sub").string(),
                                           plugins.string()};
    for (const CPluginFolderRules rules : {CPluginFolderRules{false, 8}, CPluginFolderRules{true, 0}}) {
        SCOPED_TRACE(rules.followFolderLinks ? "links followed" : "links not followed");
        const long before = CPluginFolderIndex::GetEntriesWalked();
        const CPluginFolderIndex index(folders, rules);
        EXPECT_EQ(CPluginFolderIndex::GetEntriesWalked() - before, 4); // a.so, b.so, sub, c.so
        EXPECT_EQ(index.FindName("c.so", true), (plugins / "sub" / "c.so").string());
        EXPECT_FALSE(index.IsCut());
    }
}

} // namespace
} // namespace Orlo::Audio::PluginHost
