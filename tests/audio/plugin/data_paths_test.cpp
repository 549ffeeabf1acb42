#include "audio/plugin/data_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/plugin/package_info.h"
#include "system/paths.h"
#include "tests/system/temp_folder.h"

namespace {

using Orlo::Audio::Plugin::CAudioPluginDllFilePaths;
using Orlo::Audio::Plugin::CPackageInfo;

TEST(DataPaths, EveryPathFollowsTheModuleVendorAndProduct)
{
    CTempFolder temp;
    const std::string root = temp.Path();
    const CPackageInfo package("Tarvo Audio", "Tarvo's Pellow Wah", "");
    const CAudioPluginDllFilePaths paths(&package, (root + "/lib/Pellow Wah.so").c_str(),
                                         (root + "/config").c_str(), (root + "/docs").c_str());
    const std::string data = root + "/lib/Pellow Wah data";
    const std::string settings = root + "/config/Tarvo Audio/Pellow Wah/";
    const std::string user = root + "/docs/Tarvo Audio/Tarvo's Pellow Wah/";
    const std::pair<const char*, std::string> expected[] = {
        {paths.GetModelFile(), data + "/Model/model.model"},
        {paths.GetSharedModelFile(), data + "/Model/shared.model"},
        {paths.GetGlobalModelFile(), data + "/Model/global.model"},
        {paths.GetManualFile(), data + "/manual.pdf"},
        {paths.GetAboutFile(), data + "/About/about.xml"},
        {paths.GetDefaultSkinFile(), data + "/Skins/default.xml"},
        {paths.GetDataFolder(), data},
        {paths.GetFactoryPresetsFolderPath(), data + "/Presets/"},
        {paths.GetFactorySkinsFolder(), data + "/Skins/"},
        {paths.GetLegalFolder(), data + "/Legal/"},
        {paths.GetGlobalSettingsFile(), settings + "global.pref"},
        {paths.GetUserSettingsFolder(), settings},
        {paths.GetUserDataFolder(), user},
        {paths.GetUserPresetsFolderPath(), user + "Presets/"},
        {paths.GetUserSkinsFolder(), user + "Skins/"},
        {paths.GetProductKey(), "Tarvo Audio_Tarvo's Pellow Wah_"},
    };
    for (const auto& [actual, wanted] : expected)
        EXPECT_EQ(actual, wanted);
    // The per-user folders exist; the read-only data folder is never made.
    for (const std::string& folder : {settings, user + "Presets/", user + "Skins/"})
        EXPECT_TRUE(Orlo::System::IsFolder(folder.c_str())) << folder;
    EXPECT_FALSE(Orlo::System::FileExists(data.c_str()));
}

TEST(DataPaths, MissingPackageFieldsFallBackToTheVendorAndModuleTitle)
{
    CTempFolder temp;
    const std::string root = temp.Path();
    const CPackageInfo noNames("", "", "Extra");
    const CAudioPluginDllFilePaths paths(&noNames, (root + "/Wah.so").c_str(), (root + "/config").c_str(),
                                         (root + "/docs").c_str());
    EXPECT_EQ(std::string(paths.GetUserDataFolder()), root + "/docs/Tarvo Audio/Wah/Extra/");
    EXPECT_EQ(std::string(paths.GetUserPresetsFolderPath()), root + "/docs/Tarvo Audio/Wah/Extra/Presets/");
    EXPECT_EQ(std::string(paths.GetUserSettingsFolder()), root + "/config/Tarvo Audio/Wah/");
    EXPECT_EQ(std::string(paths.GetProductKey()), "Tarvo Audio__Extra");

    const CAudioPluginDllFilePaths none(nullptr, (root + "/Wah.so").c_str(), (root + "/config").c_str(),
                                        (root + "/docs").c_str());
    EXPECT_EQ(std::string(none.GetUserDataFolder()), root + "/docs/Tarvo Audio/Wah/");
    EXPECT_EQ(std::string(none.GetProductKey()), "Tarvo Audio__");
}

TEST(DataPaths, WithoutUserFoldersNothingIsCreatedInTheWorkingFolder)
{
    CTempFolder temp;
    const CAudioPluginDllFilePaths paths(nullptr, (temp.Path() + "/Wah.so").c_str(), "", "");
    EXPECT_STREQ(paths.GetGlobalSettingsFile(), "");
    EXPECT_STREQ(paths.GetUserPresetsFolderPath(), "");
    EXPECT_FALSE(Orlo::System::FileExists("Tarvo Audio"));
}

} // namespace
