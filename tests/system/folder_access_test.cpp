#include "system/folder_access.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    };
    for (const auto& c : cases)
        EXPECT_EQ(allowed.IsAllowed(c.path.c_str()), c.allowed) << c.path;
    EXPECT_TRUE(IsPathInFolder((root / "skin/sub").c_str(), (root / "skin").c_str()));
    EXPECT_FALSE(IsPathInFolder((root / "skin2").c_str(), (root / "skin").c_str()));

    // A folder the user picked for the skin joins it, and only it.
    AddUserPickedFolder((root / "skin").c_str(), (root / "other").c_str());
    EXPECT_TRUE(allowed.IsAllowed((root / "skin/link/secret").c_str()));
    CAllowedFolders elsewhere;
    elsewhere.Add((root / "skin2").c_str());
    EXPECT_FALSE(elsewhere.IsAllowed((root / "other/secret").c_str()));
}
