#include "audio/plugin/gui/plugin_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "audio/plugin/data_paths.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/plugin_internals.h"
#include "core/xml_data_object.h"
#include "gui/menus.h"
#include "gui/window_classes.h"
#include "tests/audio/plugin/gui/editor_fixture.h"
#include "tests/audio/plugin/gui/menu_lines.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/menu.h"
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

// Links in the user skins folder to itself, to the factory skins folder and to a sibling list
// nothing twice: each real folder is entered once.
TEST_F(PluginMenuFixture, LinkedSkinFoldersListEachSkinOnce)
{
    Touch(FactorySkins() + "/blue.xml");
    Touch(UserSkins() + "/Pack/p1.xml");
    Touch(UserSkins() + "/Pack/p2.xml");
    Touch(UserSkins() + "/zed.xml");
    std::filesystem::create_directory_symlink(UserSkins(), UserSkins() + "/Self");
    std::filesystem::create_directory_symlink(FactorySkins(), UserSkins() + "/Factory");
    std::filesystem::create_directory_symlink(UserSkins() + "/Pack", UserSkins() + "/Same Pack");
    Build();
    EXPECT_EQ(SkinLines(),
              (Lines{"Blue", "-", "Pack >", "  P1", "  P2", "Zed", "-", "[x] Use Global Skin (grey)",
                     "Load...", "-", "Save As Global Skin (grey)"}));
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

// What the editor shows of one undo step: two values as the host keeps them, and the mark.
struct SShownStep
{
    float slow, free;
    bool marked;
    bool operator==(const SShownStep&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SShownStep& step)
{
    return out << "slow " << step.slow << ", free " << step.free << (step.marked ? ", marked" : "");
}

// The editor open in a window of the test's own over a skin of a slider for "Slow" (dsp.input1)
// and the menu's button, both used through the pointer as a user does. The editor is the one the
// instance's states hold, so its mark is part of every undo step. The host hands each edit back
// inside it as the float it keeps (Ardour's controls set the plug-in's value again).
class PluginMenuInEditor : public PluginMenuFixture
{
protected:
    static constexpr int kSlow = 1;
    static constexpr int kFree = 2;

    void SetUp() override { Win32::Testing::UseManualClock(true); }
    void TearDown() override
    {
        Echo(false);
        if (m_editor) {
            m_editor->Close();
            m_editor->Connect(nullptr);
        }
        PluginMenuFixture::TearDown();
        m_parent.DestroyNativeWindow();
        Win32::Testing::UseManualClock(false);
    }
    void BuildAndOpen()
    {
        auto editor = std::make_unique<CAudioPluginSkinGUI>();
        m_editor = editor.get();
        m_internals = Testing::MakeInternals(new Testing::CTestFilter, m_environment.GetSettings(), "VST3",
                                             {}, editor.release());
        m_params = std::make_unique<Testing::CParamObjects>(m_internals->GetInputParamsInfo());
        m_outputs = std::make_unique<Testing::CParamObjects>(m_internals->GetOutputParamsInfo());
        m_internals->ConnectModel(m_params.get(), m_outputs.get(), nullptr, nullptr);
        m_editor->Connect(&m_internals->GetGUIConnections());
        // The global skin: what a state without a skin of its own shows.
        const std::string skin = m_environment.GetPaths().GetDefaultSkinFile();
        std::filesystem::create_directories(std::filesystem::path(skin).parent_path());
        Testing::OpenEditorOver(*m_editor, m_parent, skin,
                                "<SKIN width=\"60\" height=\"40\"><ROW spacing=\"0\">"
                                "<INVISIBLE_PARAM_SLIDER param_id=\"dsp.input1\" width=\"20\" height=\"40\"/>"
                                "<INVISIBLE_ACTION_BUTTON action_id=\"OpenMenu\" width=\"40\" height=\"40\"/>"
                                "</ROW></SKIN>");
        for (int i = 0; i < m_params->GetCount(); ++i) {
            DataModel::Objects::ICaptureParam* param = m_params->GetAt(i);
            m_echoes.push_back(Core::MakeCommand([param] {
                if (const double value = param->GetValue(); double(float(value)) != value)
                    param->SetValue(double(float(value)));
            }));
        }
    }
    void Echo(bool on)
    {
        for (std::size_t i = 0; i < m_echoes.size(); ++i) {
            Core::IEventProvider* changed = m_params->GetAt(int(i))->GetValueChangedEvent();
            changed->Disconnect(m_echoes[i].get());
            if (on)
                changed->Connect(m_echoes[i].get());
        }
    }
    // The host reopens the session: its state, with values no float holds, starts the history.
    void ReopenSession()
    {
        Echo(false);
        m_params->GetAt(kSlow)->SetValue(0.05);
        m_params->GetAt(kFree)->SetValue(0.1);
        Serialization::CXmlDataObject session("Root");
        ASSERT_TRUE(m_internals->SerializeForHost(session));
        m_internals->DeSerializeForHost(session);
        Echo(true);
        GUI::TestHelpers::Pump();
    }
    Win32::POINT OnScreen(int x, int y)
    {
        Win32::POINT at{x, y};
        Win32::ClientToScreen(static_cast<Win32::HWND>(m_editor->GetNativeWindow()), &at);
        return at;
    }
    // The slider pressed near its foot and dragged up by dy pixels.
    void Drag(int dy)
    {
        const Win32::POINT from = OnScreen(10, 35);
        Win32::Testing::InjectPointerMove(int(from.x), int(from.y));
        Win32::Testing::InjectButton(0, true);
        Win32::Testing::AdvanceClock(100);
        Win32::Testing::InjectPointerMove(int(from.x), int(from.y) - dy);
        Win32::Testing::InjectButton(0, false);
        Win32::Testing::AdvanceClock(1000);
        GUI::TestHelpers::Pump();
    }
    Lines EditorMenu()
    {
        GUI::CPopupMenu menu;
        std::function<void()> skinCommand;
        FillPluginMenu(*m_editor, menu, skinCommand);
        Lines lines;
        Describe(menu.GetHandle(), "", lines);
        return lines;
    }
    // A click on the menu's button, and the choice made in the menu it opens (an empty path
    // closes it); the lines the menu showed.
    Lines ClickMenu(const std::vector<int>& path)
    {
        Win32::Testing::ScriptMenuChoice(path);
        const Win32::POINT at = OnScreen(40, 20);
        Win32::Testing::InjectPointerMove(int(at.x), int(at.y));
        Win32::Testing::InjectButton(0, true);
        Win32::Testing::InjectButton(0, false);
        Win32::Testing::AdvanceClock(1000);
        GUI::TestHelpers::Pump();
        return Win32::Testing::GetLastMenuShown();
    }
    void Choose(const std::string& item)
    {
        const std::vector<int> path = PathTo(EditorMenu(), item);
        ASSERT_FALSE(path.empty()) << item;
        ClickMenu(path);
    }
    // The user opens the menu to see whether the item is greyed, and closes it.
    bool Greyed(const std::string& item) { return !PathTo(ClickMenu({}), item + " (grey)").empty(); }
    // The positions of the item whose line is text (checked or not), through the sub-menus that
    // lead to it.
    static std::vector<int> PathTo(const Lines& lines, const std::string& text)
    {
        std::vector<int> positions;
        for (const std::string& line : lines) {
            const std::size_t depth = line.find_first_not_of(' ') / 2;
            positions.resize(depth + 1, -1);
            ++positions[depth];
            const std::string item = line.substr(2 * depth);
            if (item == text || item == "[x] " + text)
                return positions;
        }
        return {};
    }
    SShownStep Shown()
    {
        return SShownStep{float(m_params->GetAt(kSlow)->GetValue()),
                          float(m_params->GetAt(kFree)->GetValue()), m_editor->IsPresetModified()};
    }

    CAudioPluginSkinGUI* m_editor = nullptr; // the instance's
    GUI::CGenericWindow m_parent;
    std::vector<std::unique_ptr<Core::ICommand>> m_echoes;
};

// After an undo the values read a little off what the step holds, by the host's rounding: the
// history still goes across the editor's pick of a factory preset to both of its ends, each step
// bringing back its values and its mark, with one or two drags before the pick and with a pick
// after an undo and a redo.
TEST_F(PluginMenuInEditor, UndoAndRedoGoAcrossThePickOfAPresetToBothEndsOfTheHistory)
{
    std::filesystem::create_directories(m_environment.DataFolder() + "/Presets");
    std::ofstream(m_environment.DataFolder() + "/Presets/Half Pedal.preset")
        << R"(<?xml version="1.0"?><Preset version="4"><inputParams count="3" p1="0.3" p2="0.6"/></Preset>)";
    BuildAndOpen();
    const struct
    {
        const char* name;
        std::vector<int> drags; // pixels up
        bool undoAndRedoFirst;  // an undo and a redo of the drags before the pick
    } cases[] = {
        {"one drag", {20}, false},
        {"two drags", {10, 15}, false},
        {"a pick after an undo and a redo", {20}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReopenSession();
        ASSERT_TRUE(Greyed("Undo"));

        std::vector<SShownStep> states{Shown()};
        for (const int dy : c.drags) {
            Drag(dy);
            states.push_back(Shown());
            ASSERT_NE(states.back().slow, states[states.size() - 2].slow);
            EXPECT_TRUE(states.back().marked);
        }
        if (c.undoAndRedoFirst) {
            Choose("Undo");
            EXPECT_EQ(Shown(), states[states.size() - 2]);
            Choose("Redo");
            EXPECT_EQ(Shown(), states.back());
        }
        Choose("Half Pedal");
        states.push_back(Shown());
        EXPECT_EQ(states.back(), (SShownStep{0.3f, 0.6f, false}));

        for (std::size_t step = states.size() - 1; step > 0; --step) {
            SCOPED_TRACE(testing::Message() << "undo to step " << step - 1);
            ASSERT_FALSE(Greyed("Undo"));
            Choose("Undo");
            EXPECT_EQ(Shown(), states[step - 1]);
        }
        EXPECT_TRUE(Greyed("Undo"));
        for (std::size_t step = 1; step < states.size(); ++step) {
            SCOPED_TRACE(testing::Message() << "redo to step " << step);
            ASSERT_FALSE(Greyed("Redo"));
            Choose("Redo");
            EXPECT_EQ(Shown(), states[step]);
        }
        EXPECT_TRUE(Greyed("Redo"));
    }
}

} // namespace
} // namespace Orlo::Audio::Plugin
