#include "appengine/actions/directory_menu_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/named_attributes.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "system/folder_access.h"
#include "tests/system/temp_folder.h"
#include "tests/support/allocation_guard.h"
#include "win32/menu.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureString;
using Strings = std::vector<std::string>;

namespace {

// The menu as drawn: one line per item, sub-menu items indented, "[x] " for a tick, " >" after
// a sub-menu, "-" for a separator.
void Dump(Win32::HMENU menu, const std::string& indent, Strings& lines)
{
    const int count = Win32::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        Win32::MENUITEMINFOW info;
        info.fMask = Win32::MIIM_STRING | Win32::MIIM_STATE | Win32::MIIM_SUBMENU | Win32::MIIM_FTYPE;
        Win32::GetMenuItemInfoW(menu, Win32::UINT(i), 1, &info);
        std::u16string text(info.cch + 1, u'\0');
        info.dwTypeData = text.data();
        info.cch = Win32::UINT(text.size());
        Win32::GetMenuItemInfoW(menu, Win32::UINT(i), 1, &info);
        if (info.fType & Win32::MFT_SEPARATOR) {
            lines.push_back(indent + "-");
            continue;
        }
        std::string line = indent + ((info.fState & Win32::MFS_CHECKED) ? "[x] " : "");
        for (char16_t c : text)
            if (c)
                line += char(c);
        if (info.hSubMenu)
            line += " >";
        lines.push_back(line);
        if (info.hSubMenu)
            Dump(info.hSubMenu, indent + "  ", lines);
    }
}

Containers::CNamedAttributes Attributes(std::initializer_list<std::pair<const char*, std::string>> values)
{
    Containers::CNamedAttributes attributes;
    for (const auto& [name, value] : values)
        attributes.SetValue(name, value.c_str());
    return attributes;
}

struct DirectoryMenu : testing::Test
{
    DirectoryMenu()
    {
        for (const char* file :
             {"A/Sub/b.wav", "A/Sub/a.wav", "A/kick.wav", "A/snare.aif", "A/hat.WAV", "A/.wav", "B/z.wav"})
            MakeFile(file);
        folder.MakeFolder("A/Empty");
        for (auto* param : {&root, &index}) {
            param->GetEditableInfo().SetMin(-1);
            param->GetEditableInfo().SetMax(100);
            param->SetValue(-1);
        }
    }
    void MakeFile(const std::string& relative)
    {
        std::filesystem::create_directories(std::filesystem::path(folder / relative).parent_path());
        folder.MakeFile(relative);
    }
    Strings Lines()
    {
        Strings lines;
        Dump(menu.GetHandle(), "", lines);
        return lines;
    }
    // Builder over A and B (roots A;B) with every object linked.
    void Link(CDirectoryMenuBuilder& builder, const char* types = "*.wav;*.aif")
    {
        builder.ReadAttributes(Attributes({{"directories", folder / "A" + ";" + folder / "B"},
                                           {"file_types", types},
                                           {"root_path", folder / "A" + ";" + folder / "B"}}));
        builder.SetRootIndexParam(&root);
        builder.SetFileNameString(&name);
        builder.SetSelectedIndexParam(&index);
        builder.SetFilePathString(&path);
        builder.Refresh();
    }

    CTempFolder folder;
    GUI::CPopupMenu menu;
    CCaptureString path{""};
    CCaptureString name{""};
    CCaptureParam root;
    CCaptureParam index;
};

} // namespace

TEST_F(DirectoryMenu, ListsSubFoldersFirstThenAcceptedFilesInNameOrder)
{
    CDirectoryMenuBuilder builder(&menu, SDirectoryMenuLimits::Host());
    Link(builder);
    EXPECT_EQ(Lines(), (Strings{"Empty >", "Sub >", "  a", "  b", "kick", "snare", "z"}));
    EXPECT_EQ(builder.GetItemCount(), 5);
    EXPECT_EQ(index.GetInfo().GetMax(), 4); // the selected index runs over the items

    GUI::CPopupMenu all;
    CDirectoryMenuBuilder everything(&all, SDirectoryMenuLimits::Host());
    everything.ReadAttributes(Attributes({{"directories", folder / "A"}, {"file_types", "*.wav;*.*;*.aif"}}));
    everything.Refresh();
    EXPECT_EQ(everything.GetItemCount(), 5); // a, b, hat, kick, snare; ".wav" has no name
}

// Choosing writes the path relative to its root, the name and the indices, and ticks the entry
// and its sub-menu; the path string moving elsewhere moves the tick.
TEST_F(DirectoryMenu, SelectionFollowsChoicesAndTheLinkedObjects)
{
    CDirectoryMenuBuilder builder(&menu, SDirectoryMenuLimits::Host());
    Link(builder);
    builder.Select(1); // Sub/b
    EXPECT_STREQ(path.GetValue(), "Sub/b.wav");
    EXPECT_STREQ(name.GetValue(), "b");
    EXPECT_EQ(root.GetValue(), 0);
    EXPECT_EQ(index.GetValue(), 1);
    EXPECT_EQ(Lines(), (Strings{"Empty >", "[x] Sub >", "  a", "  [x] b", "kick", "snare", "z"}));

    builder.Select(4); // z under root 1
    EXPECT_STREQ(path.GetValue(), "z.wav");
    EXPECT_EQ(root.GetValue(), 1);
    EXPECT_EQ(Lines(), (Strings{"Empty >", "Sub >", "  a", "  b", "kick", "snare", "[x] z"}));

    // The path with a root index that does not hold it: found by the second search.
    root.SetValue(0);
    path.SetValue("kick.wav");
    EXPECT_EQ(builder.GetSelection(), 2);
    path.SetValue("nothing.wav");
    EXPECT_EQ(builder.GetSelection(), -1);
    EXPECT_EQ(Lines(), (Strings{"Empty >", "Sub >", "  a", "  b", "kick", "snare", "z"}));

    // The index parameter selects and announces it as the menu's item-selected event; below the
    // items does nothing, and past them its maximum (the last item) holds it.
    int chosen = 0;
    struct SCount final : Core::ICommand
    {
        int& count;
        explicit SCount(int& c) : count(c) {}
        void Execute() override { ++count; }
    } count(chosen);
    menu.GetItemSelectedEvent().Connect(&count);
    index.SetValue(-1);
    EXPECT_EQ(builder.GetSelection(), -1);
    index.SetValue(3);
    EXPECT_EQ(builder.GetSelection(), 3);
    EXPECT_STREQ(path.GetValue(), "snare.aif");
    EXPECT_EQ(chosen, 1);
    index.SetValue(5);
    EXPECT_EQ(builder.GetSelection(), 4);
    index.SetValue(3);

    // A refresh keeps the selection of the same path.
    builder.Refresh();
    EXPECT_EQ(builder.GetSelection(), 3);
    EXPECT_EQ(Lines()[5], "[x] snare");
    EXPECT_EQ(chosen, 3);
    menu.GetItemSelectedEvent().Disconnect(&count);
    builder.Disconnect();
}

TEST_F(DirectoryMenu, LinkLoopsAreNotFollowed)
{
    std::filesystem::create_directory_symlink(folder / "A", folder / "A/Sub/loop");
    CDirectoryMenuBuilder builder(&menu, SDirectoryMenuLimits::Host());
    builder.ReadAttributes(Attributes({{"directories", folder / "A"}, {"file_types", "*.wav"}}));
    builder.Refresh();
    EXPECT_EQ(Lines(), (Strings{"Empty >", "Sub >", "  loop >", "  a", "  b", "kick"}));
}

// The host's menus follow links but list each regular file once, under its own name where the
// folder has it, and nothing that is no regular file (a FIFO, a device, a dangling link).
TEST_F(DirectoryMenu, EachFileIsListedOnceAndOnlyRegularFiles)
{
    std::filesystem::create_symlink("kick.wav", folder / "A/alias.wav");
    std::filesystem::create_symlink(folder / "A/kick.wav", folder / "A/Sub/linked.wav");
    std::filesystem::create_symlink("/dev/zero", folder / "A/zero.wav");
    std::filesystem::create_symlink("/nonexistent", folder / "A/dangling.wav");
    ASSERT_EQ(::mkfifo((folder / "A/fifo.wav").c_str(), 0600), 0);
    CDirectoryMenuBuilder builder(&menu, SDirectoryMenuLimits::Host());
    builder.ReadAttributes(Attributes({{"directories", folder / "A"}, {"file_types", "*.wav"}}));
    builder.Refresh();
    EXPECT_EQ(Lines(), (Strings{"Empty >", "Sub >", "  a", "  b", "kick"}));
}

// A skin's menu (given the skin's file gate) lists no folder outside what the gate lets it read,
// and neither shows nor enters a link.
TEST_F(DirectoryMenu, ASkinsMenuListsOnlyWhatItsGateLetsItReadAndNoLink)
{
    std::filesystem::create_directory_symlink(folder / "B", folder / "A/Sub/elsewhere");
    std::filesystem::create_symlink(folder / "A/kick.wav", folder / "A/Sub/linked.wav");
    System::CFileGate gate;
    gate.SetSkinFolder((folder / "A").c_str());
    CDirectoryMenuBuilder builder(&menu, {&gate, nullptr, nullptr});
    builder.ReadAttributes(Attributes({{"directories", folder / "A" + ";" + folder / "B"}, {"file_types", "*.wav"}}));
    testing::internal::CaptureStderr();
    builder.Refresh();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines(), (Strings{"Empty >", "Sub >", "  a", "  b", "kick"}));
    EXPECT_NE(told.find("lies outside the folders the skin may read"), std::string::npos) << told;
}

TEST_F(DirectoryMenu, StaticItemsComeBeforeOrAfterTheScannedEntries)
{
    for (bool before : {true, false}) {
        GUI::CPopupMenu target;
        CDirectoryMenuBuilder builder(&target, SDirectoryMenuLimits::Host());
        builder.ReadAttributes(Attributes({{"directories", folder / "B"}}));
        builder.SetShowSubItemsBefore(before);
        builder.GetFakeMenu().AddTextItem("Browse...", nullptr);
        builder.GetFakeMenu().AddSeparator();
        builder.GetFakeMenu().SetItemChecked(0, true);
        builder.Refresh();
        builder.Refresh();
        Strings lines;
        Dump(target.GetHandle(), "", lines);
        EXPECT_EQ(lines,
                  before ? (Strings{"[x] Browse...", "-", "z"}) : (Strings{"z", "[x] Browse...", "-"}));
        builder.GetFakeMenu().SetItemChecked(0, false);
        lines.clear();
        Dump(target.GetHandle(), "", lines);
        EXPECT_EQ(lines[before ? 0 : 1], "Browse...");
    }
}

namespace {

// Every folder below root, root included, as last changed an hour ago: old enough that a change
// after it shows in the folders' times.
void AgeFolders(const std::string& root)
{
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(root, past);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_directory() && !entry.is_symlink())
            std::filesystem::last_write_time(entry.path(), past);
}

} // namespace

// A timer's refresh rescanned the whole tree at every tick (100,000 files 2.9 s a tick): the
// folders are read again only when one of them changed.
TEST_F(DirectoryMenu, ARefreshReadsTheFoldersAgainOnlyWhenOneChanged)
{
    for (int i = 0; i < 2000; ++i)
        MakeFile("A/Many/file" + std::to_string(i) + ".wav");
    AgeFolders(folder.Path());
    CDirectoryMenuBuilder builder(&menu, SDirectoryMenuLimits::Host());
    int64_t scan = 0;
    {
        const Orlo::Test::CAllocationGuard guard;
        Link(builder);
        scan = guard.GetAllocatedBytes();
    }
    ASSERT_EQ(builder.GetItemCount(), 2005);
    int64_t refreshes = 0;
    {
        const Orlo::Test::CAllocationGuard guard;
        for (int i = 0; i < 50; ++i)
            builder.Refresh();
        refreshes = guard.GetAllocatedBytes();
    }
    // Fifty rescans would allocate fifty times what the scan did.
    EXPECT_LT(refreshes, 2 * scan) << "one scan allocated " << scan << " bytes";
    EXPECT_EQ(builder.GetItemCount(), 2005);

    // A file added deep down, one removed, a folder made: each is seen at the next refresh.
    MakeFile("A/Sub/c.wav");
    builder.Refresh();
    EXPECT_EQ(builder.GetItemCount(), 2006);
    std::filesystem::remove(folder / "A/Many/file7.wav");
    builder.Refresh();
    EXPECT_EQ(builder.GetItemCount(), 2005);
    MakeFile("A/Late/d.wav");
    builder.Refresh();
    EXPECT_EQ(builder.GetItemCount(), 2006);
    // The selection still follows its objects on a refresh that reads nothing.
    AgeFolders(folder.Path());
    builder.Refresh();
    path.SetValue("kick.wav");
    root.SetValue(0);
    builder.Refresh();
    EXPECT_EQ(name.GetValue(), std::string("kick"));
}

TEST(DirectoryMenuCacheKey, JoinsTheNormalisedSettings)
{
    EXPECT_EQ(CDirectoryMenuBuilder::MakeCacheKey(
                  Attributes({{"directories", "/a/;/b\\c"}, {"file_types", "*.wav"}})),
              "directories=[/a/b/c]-filetypes=[.wav]-root_path=[]");
    EXPECT_EQ(CDirectoryMenuBuilder::MakeCacheKey(
                  Attributes({{"directories", "/a"}, {"file_types", "*.*;*.aif"}, {"root_path", "/r/./s"}})),
              "directories=[/a]-filetypes=[.aif]-root_path=[/r/s]");
}
