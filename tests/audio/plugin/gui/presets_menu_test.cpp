/*
 * Tests the presets menu of a plug-in editor against a real plug-in instance whose preset files
 * are written to a temporary data folder. A test writes its files, calls Build, and then either
 * renders the menu to text lines for comparison or scripts a choice and opens the menu so that the
 * command runs. Effects are read back from the presets manager, the parameters, the gui's actions,
 * the undo history or the disk. A derived fixture opens the editor in a window and pumps messages,
 * for commands whose work is deferred. The clipboard and the XML read bound are shared beyond one
 * fixture, so tests that replace them reset them before ending.
 */
#include "audio/plugin/gui/presets_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/plugin_internals.h"
#include "audio/plugin/presets_manager.h"
#include "core/xml_data_object.h"
#include "gui/file_dialogs.h"
#include "gui/menus.h"
#include "gui/window_classes.h"
#include "system/clipboard.h"
#include "system/object_clipboard.h"
#include "tests/audio/plugin/gui/editor_fixture.h"
#include "tests/audio/plugin/gui/event_counter.h"
#include "tests/audio/plugin/gui/menu_lines.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/menu.h"
#include "win32/window_driver.h"

namespace Orlo::Audio::Plugin {
namespace {

using Testing::CParamObjects;
using Testing::CTestEnvironment;
using Testing::CTestFilter;
using Testing::Describe;
using Testing::Lines;
using Testing::TopPosition;

// A preset of the small test filter that sets "Slow" (input 1).
std::string PresetText()
{
    // Must stay longer than 16 characters: tests that lower the XML read bound to 16 count on this
    // text being too large. The 0.5 also serves as the value a load would bring, so tests set
    // other values to tell whether one happened.
    return R"(<?xml version="1.0"?><Preset version="4"><inputParams count="3" p1="0.5"/></Preset>)";
}

// A real instance (the small test filter) over a temporary data folder, its presets written
// first, and an editor object connected to it, without a window.
class PresetsMenuFixture : public Testing::CEditorFixture
{
protected:
    // The path may include a folder, which shows up as a submenu. Files are added before Build,
    // which is when the instance over them is made.
    void AddFactory(const std::string& relative)
    {
        Write(m_environment.DataFolder() + "/Presets/" + relative);
    }
    void AddUser(const std::string& relative)
    {
        // No separator is inserted, so the user folder path has to end with one.
        Write(std::string(m_environment.GetPaths().GetUserPresetsFolderPath()) + relative);
    }
    static void Write(const std::string& path)
    {
        // An output stream creates a file but not its folders, so these come first; folders that
        // already exist are no error.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before anything reads it.
        std::ofstream(path, std::ios::binary) << PresetText();
    }
    // Fills a fresh menu on each call without opening it, so the lines show the state at that
    // moment. Submenu items follow their parent, indented by two spaces; "[x] " marks a check, "
    // >" a submenu, " (grey)" a disabled item and "-" a separator.
    Lines ShowMenu()
    {
        GUI::CPopupMenu menu;
        FillPresetsMenu(m_gui, menu);
        Lines lines;
        Describe(menu.GetHandle(), "", lines);
        return lines;
    }
    // The menu's lines up to its first separator: the preset lists.
    Lines PresetLines()
    {
        Lines lines = ShowMenu();
        // Only a line that is exactly "-" ends the list, so an indented line within a submenu
        // cannot cut it short. Without such a line the whole menu is returned.
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == "-") {
                lines.resize(i);
                break;
            }
        return lines;
    }
    CPresetsManager& Presets() { return m_internals->GetPresetsManager(); }
};

TEST_F(PresetsMenuFixture, WithoutPresetsTheMenuStartsWithAGreyedNone)
{
    Build();
    const Lines lines = ShowMenu();
    // Stops the test here if the menu is too short, since the lines below are read by index.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "(None) (grey)");
    EXPECT_EQ(lines[1], "-");
    EXPECT_EQ(lines[2], "MIDI Program Change >");
}

TEST_F(PresetsMenuFixture, NumberingFollowsBanksOnlyWhileProgramChangeIsOn)
{
    AddFactory("f1.preset");
    // Creates a folder holding no preset file, which the menu lists with a greyed "(None)".
    AddFactory("Empty/.keep");
    AddUser("Live/a.preset");
    AddUser("Live/b.preset");
    AddUser("Studio/c.preset");
    AddUser("loose.preset");
    Build();
    EXPECT_EQ(PresetLines(), (Lines{"Factory Presets >", "  Empty >", "    (None) (grey)", "  f1", "Live >",
                                    "  a", "  b", "Studio >", "  c", "loose"}));

    // Setting a channel turns numbering on. Each top-level folder is a bank, and its presets count
    // from 000: Live is 001, so a and b are 001/000 and 001/001. The loose user preset comes after
    // the folders as 003/000. Empty uses up no program number, so f1 is still 000/000.
    m_internals->GetProgramChangeChannel().SetValue(0);
    EXPECT_EQ(PresetLines(), (Lines{"000 - Factory Presets >", "  000 - Empty >", "    (None) (grey)",
                                    "  000/000 - f1", "001 - Live >", "  001/000 - a", "  001/001 - b",
                                    "002 - Studio >", "  002/000 - c", "003/000 - loose"}));
}

TEST_F(PresetsMenuFixture, TheCurrentPresetAndTheSubMenusOnItsWayAreChecked)
{
    AddFactory("f1.preset");
    AddUser("Live/a.preset");
    AddUser("Live/b.preset");
    Build();
    // Programs count through the lists in menu order: f1 is 0, a is 1 and b is 2. Loading 2 must
    // therefore check b and its parent Live, and leave Factory Presets unchecked.
    ASSERT_TRUE(Presets().LoadProgram(2));
    EXPECT_EQ(PresetLines(), (Lines{"Factory Presets >", "  f1", "[x] Live >", "  a", "  [x] b"}));
}

TEST_F(PresetsMenuFixture, TheDefaultPresetModeListsFactoryPresetsDirectly)
{
    AddFactory("f1.preset");
    AddUser("Live/a.preset");
    // In this mode f1 stands at the top level with no "Factory Presets" submenu around it, so the
    // check falls on f1 itself.
    Build(1);
    ASSERT_TRUE(Presets().LoadProgram(0));
    EXPECT_EQ(PresetLines(), (Lines{"[x] f1", "Live >", "  a"}));
}

// A MIDI program number runs from 0 to 127, so a bank can address 128 presets. Later ones stay in
// the menu but without a number.
TEST_F(PresetsMenuFixture, The129thPresetOfABankHasNoNumber)
{
    for (int i = 0; i < 130; ++i) {
        char name[32];
        // The three padded digits keep name order equal to number order; "Big/p000.preset" is 15
        // characters, well within the buffer.
        std::snprintf(name, sizeof name, "Big/p%03d.preset", i);
        AddUser(name);
    }
    Build();
    m_internals->GetProgramChangeChannel().SetValue(3);
    const Lines lines = PresetLines();
    ASSERT_EQ(lines.size(), 131u);
    EXPECT_EQ(lines[128], "  001/127 - p127");
    EXPECT_EQ(lines[129], "  p128");
    EXPECT_EQ(lines[130], "  p129");
}

TEST_F(PresetsMenuFixture, ChoosingAPresetLoadsIt)
{
    AddUser("a.preset");
    AddUser("b.preset");
    Build();
    // Queues the choice that the next opened menu takes, as zero-based positions from the top
    // level down. Position 1 is the second preset, b, which is also program 1.
    Win32::Testing::ScriptMenuChoice({1});
    OpenPresetsMenu(m_gui);
    EXPECT_EQ(Presets().GetCurrentProgram(), 1);
    EXPECT_EQ(std::string(Presets().GetCurrentPresetName().GetString()), "b");
}

TEST_F(PresetsMenuFixture, ProgramChangeMenuSetsTheChannelAndGreysTheOutSwitchesWhileDisabled)
{
    Build();
    Lines lines = ShowMenu();
    auto sub = std::find(lines.begin(), lines.end(), "MIDI Program Change >");
    ASSERT_NE(sub, lines.end());
    // Offsets count text lines from the submenu's own line: "Disabled" is 1, "All Channels" 2 and
    // channel n is 2 + n, so channel 16 is 18 and channel 3 is 5.
    EXPECT_EQ(*(sub + 1), "  [x] Disabled");
    EXPECT_EQ(*(sub + 2), "  All Channels");
    EXPECT_EQ(*(sub + 18), "  Channel 16");
    EXPECT_EQ(*(sub + 20), "  Send Bank Select Events (grey)");
    EXPECT_EQ(*(sub + 21), "  Send Program Change Events (grey)");

    // A line index would also count the submenus' lines, while the script needs the position among
    // top-level items only. Inside the submenu, position is line offset minus one: "Channel 3" is
    // offset 5 and position 4.
    const int position = TopPosition(lines, "MIDI Program Change >");
    Win32::Testing::ScriptMenuChoice({position, 4}); // "Channel 3"
    OpenPresetsMenu(m_gui);
    EXPECT_EQ(m_internals->GetProgramChangeChannel().GetValue(), 3);
    // Works only after the channel was set above, because this item is grey while program change
    // is disabled.
    Win32::Testing::ScriptMenuChoice({position, 20}); // "Send Program Change Events"
    OpenPresetsMenu(m_gui);
    EXPECT_TRUE(m_internals->GetMIDIController().IsMidiOutForProgramChangeEnabled());
    lines = ShowMenu();
    // Searched again because assigning to lines invalidated the earlier iterator.
    sub = std::find(lines.begin(), lines.end(), "MIDI Program Change >");
    EXPECT_EQ(*(sub + 5), "  [x] Channel 3");
    EXPECT_EQ(*(sub + 21), "  [x] Send Program Change Events");
}

TEST_F(PresetsMenuFixture, TheNavigationMenuTogglesCyclingInTheBank)
{
    Build();
    Lines lines = ShowMenu();
    auto sub = std::find(lines.begin(), lines.end(), "Next/Previous Navigation >");
    ASSERT_NE(sub, lines.end());
    // No check mark here, so cycling starts off and the choice of item 0 below has to turn it on.
    EXPECT_EQ(*(sub + 1), "  Next/Prev Preset Cycle In Current Bank");
    Win32::Testing::ScriptMenuChoice({TopPosition(lines, "Next/Previous Navigation >"), 0});
    OpenPresetsMenu(m_gui);
    EXPECT_TRUE(m_internals->GetCyclePresetsInBank().GetValue());
}

TEST_F(PresetsMenuFixture, RevealIsOfferedOnlyWithAPresetFile)
{
    AddUser("a.preset");
    Build();
    Lines lines = ShowMenu();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Reveal In File Explorer"), 0);
    ASSERT_TRUE(Presets().LoadProgram(0));
    // The program was loaded through the manager, so the gui has to take over the new preset's
    // details before its menu can offer the file.
    m_gui.RefreshPresetInfo();
    lines = ShowMenu();
    const auto reveal = std::find(lines.begin(), lines.end(), "Reveal In File Explorer");
    ASSERT_NE(reveal, lines.end());
    // Takes the four lines after "Reveal In File Explorer". Revert is grey because the preset was
    // not modified after loading.
    EXPECT_EQ(Lines(reveal + 1, reveal + 5), (Lines{"Load...", "Revert (grey)", "Save", "Save As..."}));
}

TEST_F(PresetsMenuFixture, CopyAndPasteGoBetweenInstancesOfTheSamePluginOnly)
{
    Build();
    System::CClipboard memory;
    // A clipboard local to the test replaces the system one, so the test neither reads nor changes
    // what the desktop holds. It has to be taken out again before memory goes out of scope.
    System::SetSystemClipboard(&memory);
    EXPECT_FALSE(CanPastePreset(m_gui));
    CopyPresetToClipboard(m_gui);
    EXPECT_TRUE(CanPastePreset(m_gui));
    EXPECT_FALSE(m_gui.FindAction("Paste") == nullptr);
    EXPECT_TRUE(m_gui.FindAction("Paste")->IsEnabled());
    const double copied = m_params->GetAt(1)->GetValue();
    // Moves the parameter away from the copied value, so that the paste has something to put back.
    m_params->GetAt(1)->SetValue(0.25);
    PastePresetFromClipboard(m_gui);
    EXPECT_EQ(m_params->GetAt(1)->GetValue(), copied);

    // A preset over the XML read bound is refused unread.
    const size_t bound = Serialization::CXmlDataObject::GetMaxLoadSize();
    // Makes the preset already on the clipboard too large to read, without having to build a big
    // one.
    Serialization::CXmlDataObject::SetMaxLoadSize(16);
    m_params->GetAt(1)->SetValue(0.75);
    // The error box is answered by the Enter typed before it opens.
    Win32::Testing::InjectKey(0xFF0D, true);
    Win32::Testing::InjectKey(0xFF0D, false);
    PastePresetFromClipboard(m_gui);
    Serialization::CXmlDataObject::SetMaxLoadSize(bound);
    EXPECT_EQ(m_params->GetAt(1)->GetValue(), 0.75) << "nothing was pasted";

    // Another plug-in's preset under its own name is not offered.
    memory.Empty();
    Serialization::CObjectClipboard other(memory);
    // The state is this very instance's and only the name differs, which shows that the name
    // decides whether a paste is offered.
    EXPECT_TRUE(other.Copy(*m_internals->GetGUIConnections().GetState(), nullptr, "Preset_Other_Plugin_"));
    EXPECT_FALSE(CanPastePreset(m_gui));
    System::SetSystemClipboard(nullptr);
}

// Program 0 is the factory preset f1 and program 1 the user's a. Save is enabled only for the
// second; it clears the modified flag on success and leaves it set on failure.
TEST_F(PresetsMenuFixture, AFailedSaveKeepsTheModifiedFlagAndFactoryPresetsCannotBeSaved)
{
    AddFactory("f1.preset");
    AddUser("Live/a.preset");
    Build();
    ASSERT_TRUE(Presets().LoadProgram(0));
    m_gui.RefreshPresetInfo();
    EXPECT_FALSE(m_gui.FindAction("Save")->IsEnabled()) << "a factory preset";
    ASSERT_TRUE(Presets().LoadProgram(1));
    m_gui.RefreshPresetInfo();
    EXPECT_TRUE(m_gui.FindAction("Save")->IsEnabled());

    m_gui.SetPresetModified(true);
    SaveCurrentPreset(m_gui);
    EXPECT_FALSE(m_gui.IsPresetModified());

    // The folder replaced by a file: the save fails and the preset still reads as modified.
    const std::string folder = std::string(m_environment.GetPaths().GetUserPresetsFolderPath()) + "Live";
    // With a plain file where the folder was, "Live/a.preset" cannot be created by any user.
    // Removing write permission would not stop a test run as root.
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "x";
    m_gui.SetPresetModified(true);
    Win32::Testing::InjectKey(0xFF0D, true);
    Win32::Testing::InjectKey(0xFF0D, false);
    SaveCurrentPreset(m_gui);
    EXPECT_TRUE(m_gui.IsPresetModified());
}

// The preset's own record carries the modified flag: a saved preset loads unmodified.
TEST_F(PresetsMenuFixture, ASavedPresetLoadsUnmodified)
{
    AddUser("Live/a.preset");
    Build();
    ASSERT_TRUE(Presets().LoadProgram(0));
    m_gui.RefreshPresetInfo();
    const std::string path = m_gui.GetSaveablePresetFile();
    ASSERT_FALSE(path.empty());
    // Differs from the 0.5 first written to the file, so reading 0.3 after the reload proves that
    // the save stored it.
    m_params->GetAt(1)->SetValue(0.3);
    // The flag is on when the save begins; if the file recorded it that way, the reload below
    // would bring it back.
    m_gui.SetPresetModified(true);
    SaveCurrentPreset(m_gui);
    EXPECT_FALSE(m_gui.IsPresetModified());
    ASSERT_TRUE(m_gui.LoadPresetFile(path.c_str(), nullptr));
    EXPECT_FALSE(m_gui.IsPresetModified());
    EXPECT_EQ(m_params->GetAt(1)->GetValue(), 0.3);
}

// Answers the first message box titled caption with Enter, from a timer: input queued before
// the box opens would be eaten by the file dialog's loop.
class CMessageBoxAnswerer
{
public:
    // The caption and count are set before the timer starts, because the static window procedure
    // reads them. They are shared by all instances, so only one may be in use at a time, and each
    // new one starts the count at zero.
    explicit CMessageBoxAnswerer(const char* caption)
    {
        static const char16_t* kClass = u"PresetsMenuTestAnswerer";
        Win32::WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = &Proc;
        c.lpszClassName = kClass;
        // The class stays registered after the first instance; a later attempt fails without harm,
        // so the result is not checked.
        Win32::RegisterClassExW(&c);
        s_caption = caption;
        s_answered = 0;
        m_window = Win32::CreateWindowExW(0, kClass, u"", Win32::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                          nullptr, nullptr);
        // Fires every 50 ms through whichever message loop is running on this thread, the message
        // box's own included.
        Win32::SetTimer(m_window, 1, 50, nullptr);
    }
    // Destroying the window also ends its timer.
    ~CMessageBoxAnswerer() { Win32::DestroyWindow(m_window); }
    static int Answered() { return s_answered; }

private:
    // On each tick compares the active window's title with the wanted caption. Any other window,
    // or none, is left alone and the next tick looks again.
    static Win32::LRESULT Proc(Win32::HWND window, Win32::UINT message, Win32::WPARAM w, Win32::LPARAM l)
    {
        if (message != Win32::WM_TIMER)
            return Win32::DefWindowProcW(window, message, w, l);
        char16_t text[64]{};
        Win32::HWND active = Win32::GetActiveWindow();
        if (active && Win32::GetWindowTextW(active, text, 64) > 0) {
            std::string caption;
            for (const char16_t* c = text; *c; ++c)
                caption += char(*c);
            if (caption == s_caption) {
                ++s_answered;
                Win32::Testing::InjectKey(0xFF0D, true);
                Win32::Testing::InjectKey(0xFF0D, false);
            }
        }
        return 0;
    }
    static inline std::string s_caption;
    static inline int s_answered = 0;
    Win32::HWND m_window = nullptr;
};

// "Load..." answered by a script standing in for the dialog program: a FIFO and a file over the
// XML read bound are refused unread, with the load error box.
TEST_F(PresetsMenuFixture, LoadRefusesAFifoAndAnOversizedFileWithoutHanging)
{
    AddUser("a.preset");
    Build();
    ASSERT_TRUE(Presets().LoadProgram(0));
    const std::string folder = m_environment.Root();
    const std::string script = folder + "/dialog";
    // The script prints the file "answer" that lies beside it, so a test picks the dialog's result
    // by writing a path there.
    std::ofstream(script) << "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n";
    // A file made by a stream is not executable, so the right to run it is added.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    GUI::Dialogs::SetFileDialogProgram(script);
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);

    const std::string fifo = folder + "/pipe.preset";
    // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so a load
    // that simply opened it would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = folder + "/big.preset";
    // An ordinary small preset, which becomes oversized only through the bound of 16 set below.
    std::ofstream(big) << PresetText();
    const size_t bound = Serialization::CXmlDataObject::GetMaxLoadSize();
    Serialization::CXmlDataObject::SetMaxLoadSize(16);
    int answered = 0;
    for (const std::string& path : {fifo, big}) {
        std::ofstream(folder + "/answer") << path << "\n";
        m_params->GetAt(1)->SetValue(0.25);
        // Built anew for each path, which resets its count; the loop therefore adds the counts up,
        // one box per path, to reach 2.
        CMessageBoxAnswerer answerer("Load Preset Error");
        LoadPresetWithDialog(m_gui);
        answered += CMessageBoxAnswerer::Answered();
        EXPECT_EQ(m_params->GetAt(1)->GetValue(), 0.25) << path;
        EXPECT_EQ(std::string(Presets().GetCurrentPresetName().GetString()), "a") << path;
    }
    EXPECT_EQ(answered, 2);
    Serialization::CXmlDataObject::SetMaxLoadSize(bound);
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
}

// A preset the user saved with "Save As..." outside both presets folders (the desktop) is saved
// again by "Save"; the same file named by a state (not chosen by the user) is not saved over.
TEST_F(PresetsMenuFixture, SaveAfterSaveAsOutsideThePresetsFoldersWritesThere)
{
    AddUser("a.preset");
    Build();
    ASSERT_TRUE(Presets().LoadProgram(0));
    const std::string folder = m_environment.Root();
    const std::string script = folder + "/dialog";
    std::ofstream(script) << "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    GUI::Dialogs::SetFileDialogProgram(script);
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    std::filesystem::create_directories(folder + "/Desktop");
    const std::string mine = folder + "/Desktop/Mine.preset";
    std::ofstream(folder + "/answer") << mine << "\n";
    // Reads the file afresh on each call and returns the four characters after p1=", enough for
    // "0.25" or "0.75". The result is empty if the file or the attribute is absent.
    const auto slow = [&] {
        std::ifstream in(mine);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find("p1=\"");
        return at == std::string::npos ? std::string() : text.substr(at + 4, 4);
    };

    m_params->GetAt(1)->SetValue(0.25);
    SavePresetWithDialog(m_gui);
    ASSERT_EQ(slow(), "0.25");
    m_gui.RefreshPresetInfo();
    ASSERT_EQ(std::string(m_gui.GetPresetFilePath()), mine);
    EXPECT_TRUE(m_gui.FindAction("Save")->IsEnabled());
    m_params->GetAt(1)->SetValue(0.75);
    // Needs no dialog: the new value has to land in the file that "Save As..." chose.
    SaveCurrentPreset(m_gui);
    EXPECT_EQ(slow(), "0.75");

    // Named by another way (a state, a skin's load) it is kept as it is.
    const std::string other = folder + "/Desktop/Other.preset";
    // An exact copy in the same folder, so only the way its path reached the editor differs from
    // the file that could be saved.
    std::filesystem::copy_file(mine, other);
    ASSERT_TRUE(Presets().LoadPresetFile(other.c_str(), nullptr));
    m_gui.RefreshPresetInfo();
    EXPECT_FALSE(m_gui.FindAction("Save")->IsEnabled());
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
}

// The editor open in a window of the test's own, over a skin of nothing but its size: the
// menu's deferred commands and the history points the commands ask for run on its thread.
class PresetsMenuInEditor : public PresetsMenuFixture
{
protected:
    void OpenEditor()
    {
        Testing::OpenEditorOver(m_gui, m_parent, m_environment.Root() + "/editor.xml",
                                "<SKIN width=\"60\" height=\"40\"></SKIN>");
    }
    void TearDown() override
    {
        // The editor closes while its parent window and the plug-in instance still exist; the
        // parent window goes last.
        m_gui.Close();
        PresetsMenuFixture::TearDown();
        m_parent.DestroyNativeWindow();
    }
    // Chooses the presets menu's top-level item of that text and lets the editor's thread run.
    void Choose(const char* item)
    {
        // Looked up by text because the preset lists above the commands shift their positions. A
        // missing item gives a negative position.
        const int position = TopPosition(ShowMenu(), item);
        ASSERT_GE(position, 0) << item;
        Win32::Testing::ScriptMenuChoice({position});
        OpenPresetsMenu(m_gui);
        // The menu may only have queued the command, so messages are run here and callers can
        // check its effect right away.
        GUI::TestHelpers::Pump();
    }

    GUI::CGenericWindow m_parent;
};

TEST_F(PresetsMenuInEditor, RevertOfADamagedPresetFileShowsItsMessage)
{
    AddUser("a.preset");
    Build();
    OpenEditor();
    const std::string preset = std::string(m_environment.GetPaths().GetUserPresetsFolderPath()) + "a.preset";
    ASSERT_TRUE(m_gui.LoadPresetFile(preset.c_str(), nullptr));
    m_gui.RefreshPresetInfo();
    m_params->GetAt(1)->SetValue(0.25);
    m_gui.SetPresetModified(true);
    m_gui.RefreshPresetInfo();
    ASSERT_TRUE(m_gui.FindAction("Revert")->IsEnabled());

    // Cuts the file off inside its first tag after it had loaded properly, so that Revert meets
    // XML it cannot parse.
    std::ofstream(preset, std::ios::binary | std::ios::trunc) << "<Preset version=";
    // Must exist before the choice, because the error box opens and waits inside Choose.
    CMessageBoxAnswerer answerer("Load Preset Error");
    Choose("Revert");
    EXPECT_EQ(CMessageBoxAnswerer::Answered(), 1);
    EXPECT_EQ(m_params->GetAt(1)->GetValue(), 0.25) << "nothing was loaded";
}

TEST_F(PresetsMenuInEditor, SaveAsUserDefaultAddsOneHistoryPoint)
{
    Build();
    OpenEditor();
    // Lets work left over from opening the editor finish first, so that it is not counted as a
    // step of the save.
    GUI::TestHelpers::Pump();
    const int steps = m_internals->GetUndoHistory().GetCount();
    m_params->GetAt(1)->SetValue(0.75);
    m_gui.SetPresetModified(true);
    Choose("Save As User Default");
    EXPECT_EQ(m_internals->GetUndoHistory().GetCount(), steps + 1);
    EXPECT_FALSE(m_gui.IsPresetModified());
    EXPECT_TRUE(std::filesystem::exists(std::string(m_environment.GetPaths().GetUserPresetsFolderPath()) +
                                        "Default.preset"));
}

// A paste asks for a history point on the editor's thread, a failed one too; the failed one
// changed nothing of the user's (the value set meanwhile is the host's), so it records none.
TEST_F(PresetsMenuInEditor, APasteFailedOrNotAsksForAHistoryPoint)
{
    Build();
    OpenEditor();
    System::CClipboard memory;
    System::SetSystemClipboard(&memory);
    m_params->GetAt(1)->SetValue(0.3);
    CopyPresetToClipboard(m_gui);
    const size_t bound = Serialization::CXmlDataObject::GetMaxLoadSize();
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        const int steps = m_internals->GetUndoHistory().GetCount();
        // Both values differ from the copied 0.3, so the good paste makes a real change to record.
        m_params->GetAt(1)->SetValue(fails ? 0.75 : 0.5);
        if (fails) {
            Serialization::CXmlDataObject::SetMaxLoadSize(16);
            // The error box is answered by the Enter typed before it opens.
            Win32::Testing::InjectKey(0xFF0D, true);
            Win32::Testing::InjectKey(0xFF0D, false);
        }
        PastePresetFromClipboard(m_gui);
        Serialization::CXmlDataObject::SetMaxLoadSize(bound);
        // The request is only queued at this point. After the pump the good paste has added one
        // step, and the failed one none.
        EXPECT_EQ(m_internals->GetUndoHistory().GetCount(), steps) << "asked for, not recorded at once";
        GUI::TestHelpers::Pump();
        EXPECT_EQ(m_internals->GetUndoHistory().GetCount(), fails ? steps : steps + 1);
    }
    System::SetSystemClipboard(nullptr);
}

TEST(PresetClipboardName, NamesThePluginsIdentity)
{
    // This gui is connected to no plug-in, so the name is the bare prefix with no identity after
    // it.
    CAudioPluginSkinGUI gui;
    EXPECT_EQ(std::string(GetPresetClipboardName(gui).GetString()), "Preset_");
}

} // namespace
} // namespace Orlo::Audio::Plugin
