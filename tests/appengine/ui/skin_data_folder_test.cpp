#include "appengine/ui/skin_data_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/system/temp_folder.h"

using Orlo::AppEngine::FindSkinDataFolder;
using Orlo::AppEngine::SSkinsFolders;

namespace {

namespace fs = std::filesystem;

// The user's data with its skins folder, the product's factory skins, and a folder elsewhere.
class SkinDataFolder : public testing::Test
{
protected:
    SkinDataFolder()
    {
        for (const char* folder : {"user/Skins/Good/deeper", "user/Skins/Evil/Good", "data/Skins", "elsewhere/Good",
                                   "elsewhere/Mine", "other/Mine"})
            m_root.MakeFolder(folder);
        fs::create_directory_symlink(m_root / "user/Skins/Good", m_root / "elsewhere/linked");
        m_root.MakeFile("data/Skins/default.xml", "<SKIN/>");
    }
    // The data folder of the skin file (made when missing), relative to the user's data.
    std::string Find(const std::string& file) const
    {
        if (file.back() != '/' && !fs::exists(m_root / file)) {
            fs::create_directories(fs::path(m_root / file).parent_path());
            m_root.MakeFile(file, "<SKIN/>");
        }
        const std::string found = FindSkinDataFolder(m_root / "user", (m_root / file).c_str(), m_skins);
        const std::string base = m_root / "user/";
        return found.rfind(base, 0) == 0 ? found.substr(base.size()) : found;
    }
    // A token kept by a skin under the older layout.
    void KeepOld(const std::string& folder, const std::string& text = "secret") const
    {
        m_root.MakeFolder("user/Skin Data/" + folder);
        m_root.MakeFile("user/Skin Data/" + folder + "/token.txt", text);
    }
    std::string Token(const std::string& folder) const
    {
        std::ifstream file(m_root / ("user/" + folder + "/token.txt"));
        std::string text;
        file >> text;
        return text;
    }

    CTempFolder m_root;
    SSkinsFolders m_skins{m_root / "data/Skins/", m_root / "user/Skins/"};
};

// Every file of an installed skin, at any depth, shares the skin's folder; no file name or
// sub-folder leads into another skin's.
TEST_F(SkinDataFolder, IsTheInstalledSkins)
{
    const struct
    {
        const char* file;
        const char* folder;
    } cases[] = {
        {"user/Skins/Good/skin.xml", "Skin Storage/User/Good"},
        {"user/Skins/Good/alt.xml", "Skin Storage/User/Good"},
        {"user/Skins/Good/deeper/skin.xml", "Skin Storage/User/Good"},
        {"user/Skins/Evil/Good/skin.xml", "Skin Storage/User/Evil"},
        {"user/Skins/Evil/Good/../../Good/x/../skin.xml", "Skin Storage/User/Good"},
        {"user/Skins/Loose.xml", "Skin Storage/User/Loose.xml"},
        {"user/Skins/...xml", "Skin Storage/User/...xml"},
        {"data/Skins/default.xml", "Skin Storage/Factory/default.xml"},
        // Followed to where it lies: the skin's files are read from there.
        {"elsewhere/linked/skin.xml", "Skin Storage/User/Good"},
        {"user/Skins/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Find(c.file), c.folder) << c.file;
}

TEST_F(SkinDataFolder, IsOneDigestPerFolderElsewhere)
{
    const std::string mine = Find("elsewhere/Mine/skin.xml");
    EXPECT_EQ(mine.rfind("Skin Storage/Other/", 0), 0u) << mine;
    EXPECT_EQ(mine.size(), std::string("Skin Storage/Other/").size() + 64);
    EXPECT_EQ(Find("elsewhere/Mine/alt.xml"), mine);
    EXPECT_NE(Find("other/Mine/skin.xml"), mine);
    EXPECT_NE(Find("elsewhere/Good/skin.xml"), mine);
}

// A data folder of the older layout moves to its skin once, unless another skin could have used
// it too or the new folder holds something already.
TEST_F(SkinDataFolder, OfTheOlderLayoutIsFoundAgain)
{
    KeepOld("Good/skin");
    KeepOld("Skins/default");
    KeepOld("Mine/skin");
    // A skin file of another installed skin, in a folder of an installed skin's name, takes none.
    Find("user/Skins/Evil/Good/skin.xml");
    Find("elsewhere/Good/skin.xml");
    EXPECT_EQ(Token("Skin Data/Good/skin"), "secret");
    EXPECT_EQ(Token("Skin Storage/User/Evil"), "");
    EXPECT_EQ(Token("Skin Storage/User/Good"), "");

    Find("user/Skins/Good/skin.xml");
    EXPECT_EQ(Token("Skin Storage/User/Good"), "secret");
    EXPECT_FALSE(fs::exists(m_root / "user/Skin Data/Good/skin"));
    Find("data/Skins/default.xml");
    EXPECT_EQ(Token("Skin Storage/Factory/default.xml"), "secret");
    const std::string mine = Find("elsewhere/Mine/skin.xml");
    EXPECT_EQ(Token(mine), "secret");

    // What is at the new place already wins; the older folder stays.
    KeepOld("Good/alt", "older");
    Find("user/Skins/Good/alt.xml");
    EXPECT_EQ(Token("Skin Storage/User/Good"), "secret");
    EXPECT_EQ(Token("Skin Data/Good/alt"), "older");
}

// A folder named like the skins folder held the older data of the files lying in it: a user skin
// named "Skins" with a "default.xml" could have used the factory skin's, so neither takes it.
TEST_F(SkinDataFolder, NobodyTakesDataTwoSkinsCouldHaveUsed)
{
    KeepOld("Skins/default");
    m_root.MakeFolder("user/Skins/Skins");
    Find("user/Skins/Skins/default.xml");
    Find("data/Skins/default.xml");
    EXPECT_EQ(Token("Skin Data/Skins/default"), "secret");
    EXPECT_EQ(Token("Skin Storage/User/Skins"), "");
    EXPECT_EQ(Token("Skin Storage/Factory/default.xml"), "");
}

} // namespace
