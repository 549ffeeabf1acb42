#pragma once

#include <functional>
#include <vector>

#include "core/char_string.h"
#include "system/directory_walker.h"

namespace Orlo::GUI {
class IMenu;
} // namespace Orlo::GUI

namespace Orlo::Audio::Plugin {

class CAudioPluginSkinGUI;

// The editor's main menu: the presets menu, the "Preset Skin" sub-menu with the skin files
// found on disk, undo and redo, the settings dialogs and the help items. Rebuilt at every
// opening. GUI thread.

struct CSkinFile
{
    Core::CCharString name;
    Core::CCharString path;
};

struct CSkinFolder
{
    Core::CCharString name;
    std::vector<CSkinFolder> folders;
    std::vector<CSkinFile> files;
};

// What the scans of one menu's opening list and look at, at most: the menu is built while the
// host waits, and a skins folder may hold any number of files. What lies beyond is left out and
// cut says so. Each real folder is entered once, however many links lead to it.
struct CSkinScanLimit
{
    static constexpr int kMaxListed = 200;
    static constexpr int kMaxExamined = 20000;
    static constexpr int kMaxFolders = 500;
    int listed = 0;
    int folders = 0; // sub-folders entered
    bool cut = false;
    // The entries looked at, and the folders entered.
    System::CTreeWalkLimit walk{nullptr, kMaxExamined};
};

// The ".xml" files of folder (exact, lower-case extension) into into, sorted by name; with
// recurse, one level of sub-folders too: a sub-folder with one skin shows as that skin under
// the sub-folder's name, one with more as a sub-folder. The number of skin files found. The
// entries (files and folders) looked at, the sub-folders entered and the skins listed count
// against limit (a limit of the call's own when null), and a folder entered before under it (a
// link to the skins folder itself, to another one or to a sibling) is passed over.
int ScanSkinFolder(const char* folder, CSkinFolder& into, bool recurse, CSkinScanLimit* limit = nullptr);
// The folder's sub-folders as sub-menus, then its files, each choosing its path; the number of
// skin items added.
int AddSkinFolderItems(GUI::IMenu& menu, const CSkinFolder& folder,
                       const std::function<void(const char* path)>& choose);

void FillPluginMenu(CAudioPluginSkinGUI& gui, GUI::IMenu& menu, std::function<void()>& skinCommand);
void OpenPluginMenu(CAudioPluginSkinGUI& gui);

// The skin commands. A skin file of the menu becomes the current preset's skin.
void LoadPresetSkinFile(CAudioPluginSkinGUI& gui, const char* path);
// "Load...": the file dialog for the current preset's skin.
void LoadPresetSkinWithDialog(CAudioPluginSkinGUI& gui);
void UseGlobalSkin(CAudioPluginSkinGUI& gui);
void SaveAsGlobalSkin(CAudioPluginSkinGUI& gui);

} // namespace Orlo::Audio::Plugin
