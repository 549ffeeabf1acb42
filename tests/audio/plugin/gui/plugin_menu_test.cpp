#include "audio/plugin/gui/plugin_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/plugin/data_paths.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/plugin_internals.h"
#include "gui/menus.h"
#include "tests/audio/plugin/gui/editor_fixture.h"
#include "tests/audio/plugin/gui/menu_lines.h"
#include "win32/window_driver.h"

namespace Orlo::Audio::Plugin {
namespace {

using Testing::Describe;
using Testing::Lines;
using Testing::TopPosition;

class PluginMenuFixture : public Testing::CEditorFixture
{
protected:
    static void Touch(const std::string& path)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "<SKIN/>";
    }
    std::string FactorySkins() const { return Folder(m_environment.GetPaths().GetFactorySkinsFolder()); }
    std::string UserSkins() const { return Folder(m_environment.GetPaths().GetUserSkinsFolder()); }
    // Without a closing separator, as the scan joins names to it.
    static std::string Folder(std::string path)
    {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }
    Lines ShowMenu()
    {
        GUI::CPopupMenu menu;
        std::function<void()> skinCommand;
        FillPluginMenu(m_gui, menu, skinCommand);
        Lines lines;
        Describe(menu.GetHandle(), "", lines);
        return lines;
    }
    // The "Preset Skin" sub-menu's lines, one level of indent removed.
    Lines SkinLines()
    {
        const Lines lines = ShowMenu();
        Lines skins;
        auto at = std::find(lines.begin(), lines.end(), "Preset Skin >");
        if (at == lines.end())
            return skins;
        for (++at; at != lines.end() && at->rfind("  ", 0) == 0; ++at)
            skins.push_back(at->substr(2));
        return skins;
    }
    // Picks the item at position of "Preset Skin" through the real menu.
    void ChooseSkinItem(int position)
    {
        Win32::Testing::ScriptMenuChoice({TopPosition(ShowMenu(), "Preset Skin >"), position});
        OpenPluginMenu(m_gui);
    }
};

TEST_F(PluginMenuFixture, ListsFactorySkinsFlatAndUserSkinsOneLevelDeep)
{
    Touch(FactorySkins() + "/blue.xml");
    Touch(FactorySkins() + "/Upper.XML");
    Touch(FactorySkins() + "/notes.txt");
    Touch(FactorySkins() + "/nested/inner.xml");
    Touch(FactorySkins() + "/cyan.xml/inner.txt"); // a folder named as a skin is listed as one
    Touch(UserSkins() + "/Dark/only.xml");
    Touch(UserSkins() + "/pack/p2.xml");
    Touch(UserSkins() + "/pack/p1.xml");
    Touch(UserSkins() + "/pack/deeper/p3.xml");
    std::filesystem::create_directories(UserSkins() + "/Empty");
    Touch(UserSkins() + "/zed.xml");
    Build();
    EXPECT_EQ(SkinLines(),
              (Lines{"Blue", "Cyan", "-", "Pack >", "  P1", "  P2", "Dark", "Zed", "-",
                     "[x] Use Global Skin (grey)", "Load...", "-", "Save As Global Skin (grey)"}));

    CSkinFolder user;
    EXPECT_EQ(ScanSkinFolder(UserSkins().c_str(), user, true), 4);
    ASSERT_EQ(user.files.size(), 2u);
    EXPECT_EQ(std::string(user.files[0].path.GetString()), UserSkins() + "/Dark/only.xml");
}

// The menu is built while the host waits: a skins folder of thousands of files or folders shows
// a bounded part of them, and one greyed line says that more are left out.
TEST_F(PluginMenuFixture, ListsABoundedPartOfAFolderOfManySkins)
{
    const struct
    {
        const char* name;
        int folders;      // sub-folders of the user skins folder
        int filesEach;    // skin files in each sub-folder (the files of the folder itself if none)
        bool lastListed;  // whether "zz.xml", last by name in the user folder, is listed
    } cases[] = {
        {"files", 0, 300, false},
        {"folders of two skins", 120, 2, false},
        {"empty folders", 600, 0, false},
        {"a few", 3, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(UserSkins());
        char name[32];
        if (c.folders == 0) {
            for (int i = 0; i < c.filesEach; ++i) {
                std::snprintf(name, sizeof name, "/k%05d.xml", i);
                Touch(UserSkins() + name);
            }
        }
        for (int f = 0; f < c.folders; ++f) {
            std::snprintf(name, sizeof name, "/f%05d", f);
            const std::string folder = UserSkins() + name;
            std::filesystem::create_directories(folder);
            for (int i = 0; i < c.filesEach; ++i)
                Touch(folder + "/k" + std::to_string(i) + ".xml");
        }
        Touch(UserSkins() + "/zz.xml");
        if (!m_internals)
            Build();
        const Lines lines = SkinLines();
        const auto listed = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find('K') != std::string::npos;
        });
        EXPECT_LE(listed, CSkinScanLimit::kMaxListed);
        const bool more = std::find(lines.begin(), lines.end(), "Not all skins are listed: use Load... (grey)") !=
                          lines.end();
        EXPECT_EQ(more, !c.lastListed);
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "Zz") != lines.end(), c.lastListed);
    }
}

TEST_F(PluginMenuFixture, WithoutSkinFilesOnlyTheFixedItemsRemain)
{
    Build();
    const Lines lines = ShowMenu();
    EXPECT_EQ(lines[0], "Presets >");
    EXPECT_EQ(SkinLines(),
              (Lines{"[x] Use Global Skin (grey)", "Load...", "-", "Save As Global Skin (grey)"}));
    // The tail: undo and redo, the settings, then help without a manual or a legal folder; the
    // maker's product offers updates even without a page to open (the item is greyed then).
    const auto undo = std::find(lines.begin(), lines.end(), "Undo (grey)");
    ASSERT_NE(undo, lines.end());
    EXPECT_EQ(Lines(undo, lines.end()),
              (Lines{"Undo (grey)", "Redo (grey)", "-", "Preset Settings...", "Global Settings...", "-",
                     "Check for Updates (grey)", "-", "About"}));
}

TEST_F(PluginMenuFixture, TheManualAndLegalItemsFollowTheFilesOnDisk)
{
    Touch(m_environment.GetPaths().GetManualFile());
    std::filesystem::create_directories(m_environment.GetPaths().GetLegalFolder());
    Build();
    const Lines lines = ShowMenu();
    EXPECT_EQ(Lines(lines.end() - 5, lines.end()),
              (Lines{"User Manual", "Check for Updates (grey)", "-", "Legal Information", "About"}));
}

TEST_F(PluginMenuFixture, ASkinItemBecomesThePresetsSkinAsOneUndoStep)
{
    Touch(FactorySkins() + "/blue.xml");
    Build();
    ASSERT_TRUE(m_gui.IsUsingGlobalSkin());
    const int steps = m_internals->GetUndoHistory().GetCount();
    ChooseSkinItem(0);
    EXPECT_FALSE(m_gui.IsUsingGlobalSkin());
    EXPECT_EQ(std::string(m_gui.GetSkinFilePath().GetString()), FactorySkins() + "/blue.xml");
    EXPECT_TRUE(m_gui.IsPresetModified());
    EXPECT_EQ(m_internals->GetUndoHistory().GetCount(), steps + 1);
    EXPECT_EQ(SkinLines(), (Lines{"Blue", "-", "Use Global Skin", "Load...", "-", "Save As Global Skin"}))
        << "no check mark on skin items, the global commands enabled";

    // Back to the global skin: checked and greyed again.
    m_gui.SetPresetModified(false);
    ChooseSkinItem(2);
    EXPECT_TRUE(m_gui.IsUsingGlobalSkin());
    EXPECT_TRUE(m_gui.IsPresetModified());
    Core::CCharString global;
    m_gui.GetDefaultSkinPath(global);
    EXPECT_EQ(m_gui.GetSkinFilePath(), global);
    EXPECT_EQ(SkinLines()[2], "[x] Use Global Skin (grey)");
}

TEST_F(PluginMenuFixture, SaveAsGlobalSkinStoresThePresetsSkin)
{
    Touch(UserSkins() + "/mine.xml");
    Build();
    ChooseSkinItem(0);
    ASSERT_TRUE(m_gui.IsPresetModified());
    ChooseSkinItem(5); // "Save As Global Skin"
    EXPECT_TRUE(m_gui.IsUsingGlobalSkin());
    EXPECT_TRUE(m_gui.IsPresetModified()) << "the preset's own skin was given up";
    EXPECT_EQ(std::string(m_gui.GetConnections().GetDefaultSettings()->GetSkinFile().GetString()),
              UserSkins() + "/mine.xml");
    // Using the global skin keeps it.
    Core::CCharString global;
    m_gui.GetDefaultSkinPath(global);
    EXPECT_EQ(std::string(global.GetString()), UserSkins() + "/mine.xml");
}

} // namespace
} // namespace Orlo::Audio::Plugin
