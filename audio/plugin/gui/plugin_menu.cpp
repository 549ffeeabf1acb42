/*
 * Builds the editor's main menu from the GUI's connections and the skin files on disk, and carries
 * out the skin commands it offers. Scanning fills a small tree of folders and files, which becomes
 * menu items that each hold a path. Choosing a skin item only stores a command; OpenPluginMenu
 * runs it after the menu is destroyed. The commands set the GUI's skin choice first and load
 * second, then mark the preset modified and record an undo step where the choice took effect.
 */
#include "audio/plugin/gui/plugin_menu.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "appengine/model/model_action.h"
#include "audio/dsp/filter_product_info.h"
#include "audio/plugin/data_paths.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/gui/presets_menu.h"
#include "gui/menus.h"
#include "system/directory_walker.h"
#include "system/paths.h"

namespace Orlo::Audio::Plugin {

namespace {

using DataModel::Objects::CAction;

// "blue.xml" -> "Blue"; a name without a '.' stays whole.
std::string DisplayName(const char* entry)
{
    std::string name(entry);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    // toupper is undefined for negative values, which a plain char holds for non-ASCII bytes,
    // hence the cast.
    if (!name.empty())
        name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

bool HasSkinExtension(const char* entry)
{
    const char* dot = std::strrchr(entry, '.');
    return dot && std::strcmp(dot, ".xml") == 0;
}

// The skin path shown: the chosen one, or the global skin's while it is in use.
bool SamePath(const Core::CCharString& a, const Core::CCharString& b)
{
    Core::CCharString left(a);
    Core::CCharString right(b);
    System::NormalizePath(left);
    System::NormalizePath(right);
    return left == right;
}

// Loads the choice the GUI now holds while the editor is open; true when that choice (not a
// fallback) is shown, or when there is no window and it waits for the next opening.
bool LoadChosenSkin(CAudioPluginSkinGUI& gui)
{
    if (!gui.GetNativeWindow())
        return true;
    const bool global = gui.IsUsingGlobalSkin();
    const Core::CCharString path = gui.GetSkinFilePath();
    // LoadSkinWithFallback also returns true when another skin stood in, and it then rewrites the
    // flag or the path. Comparing both with the values read before the load tells the two outcomes
    // apart.
    return gui.LoadSkinWithFallback() && gui.IsUsingGlobalSkin() == global && gui.GetSkinFilePath() == path;
}

// The preset now has its own skin: marked modified and an undo step.
void MarkSkinChosen(CAudioPluginSkinGUI& gui)
{
    // The mark comes before the step, since an undo step's state includes the modified flag.
    gui.SetPresetModified(true);
    RecordUndoStep(gui);
}

bool IsExisting(const char* path, bool folder)
{
    if (!path || !path[0])
        return false;
    return folder ? System::IsFolder(path) : System::FileExists(path) && !System::IsFolder(path);
}

} // namespace

int ScanSkinFolder(const char* folder, CSkinFolder& into, bool recurse, CSkinScanLimit* limit)
{
    CSkinScanLimit own;
    if (!limit)
        limit = &own;
    if (!limit->walk.Enter(folder))
        return 0;
    int count = 0;
    System::CSortedDirectoryWalker walker(folder, 1, &limit->walk);
    walker.First();
    // Once set, cut stays set for every later scan that shares this limit.
    limit->cut = limit->cut || limit->walk.IsReached();
    for (; !walker.IsDone(); walker.Next()) {
        // Tested before an entry is handled: the 200th skin is still listed, and cut is set only
        // if another entry follows it.
        if (limit->listed >= CSkinScanLimit::kMaxListed) {
            limit->cut = true;
            break;
        }
        const char* entry = walker.GetValue();
        Core::CCharString path(folder);
        System::AppendToPath(path, entry);
        const std::string name = DisplayName(entry);
        // Without recursion every entry named "*.xml" is listed, a folder too.
        if (!walker.IsFolder() || !recurse) {
            if (HasSkinExtension(entry)) {
                into.files.push_back({Core::CCharString(name.c_str()), path});
                ++count;
                ++limit->listed;
            }
            continue;
        }
        if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0)
            continue;
        // Counted before entering, so 500 sub-folders are scanned and the 501st ends the loop.
        if (++limit->folders > CSkinScanLimit::kMaxFolders) {
            limit->cut = true;
            break;
        }
        CSkinFolder sub;
        sub.name = name.c_str();
        // Passing false for recurse keeps the scan one level deep. It also means sub gets files
        // only, so a count of 1 guarantees that files.front() exists. A sub-folder without skins
        // is dropped.
        const int found = ScanSkinFolder(path.GetString(), sub, false, limit);
        if (found > 1) {
            into.folders.push_back(std::move(sub));
        } else if (found == 1) {
            // A folder holding one skin shows as that skin, under the folder's name.
            sub.files.front().name = sub.name;
            into.files.push_back(std::move(sub.files.front()));
        }
        // Only the local count is raised here; the nested call has already added its skins to
        // limit->listed.
        count += found;
    }
    return count;
}

int AddSkinFolderItems(GUI::IMenu& menu, const CSkinFolder& folder,
                       const std::function<void(const char* path)>& choose)
{
    int count = 0;
    for (const CSkinFolder& sub : folder.folders) {
        auto subMenu = std::make_unique<GUI::CMenu>(sub.name.GetString());
        count += AddSkinFolderItems(*subMenu, sub, choose);
        menu.AddSubMenu(subMenu.release(), true);
    }
    for (const CSkinFile& file : folder.files) {
        // The action keeps its own copy of the path, because the scanned folders are locals of
        // FillPluginMenu and are gone before an item can be chosen.
        const std::string path = file.path.GetString();
        menu.AddItem(
            MakeMenuAction(file.name.GetString(), [choose, path] { choose(path.c_str()); }).release(), true,
            nullptr);
        ++count;
    }
    return count;
}

// The skin items hold references to gui and skinCommand, so both must outlive the menu.
// skinCommand stays empty unless such an item is chosen.
void FillPluginMenu(CAudioPluginSkinGUI& gui, GUI::IMenu& menu, std::function<void()>& skinCommand)
{
    const IPluginGUIConnections& connections = gui.GetConnections();
    if (connections.GetPresetsManager()) {
        auto presets = std::make_unique<GUI::CMenu>("Presets");
        FillPresetsMenu(gui, *presets);
        menu.AddSubMenu(presets.release(), true);
        menu.AddSeparator();
    }

    const CAudioPluginOptions* options = connections.GetOptions();
    // Missing options count as allowing a skin choice.
    if (!options || options->flag1 != 0) {
        // Skin commands load a skin: they run once the menu has closed.
        auto later = [&skinCommand](std::function<void()> command) {
            return [&skinCommand, command] { skinCommand = command; };
        };
        auto skins = std::make_unique<GUI::CMenu>("Preset Skin");
        if (const IAudioPluginDataPath* paths = connections.GetDataPaths()) {
            CSkinFolder factory;
            CSkinFolder user;
            CSkinScanLimit limit;
            const int found = ScanSkinFolder(paths->GetFactorySkinsFolder(), factory, false, &limit) +
                              ScanSkinFolder(paths->GetUserSkinsFolder(), user, true, &limit);
            if (found > 0) {
                auto choose = [&gui, &skinCommand](const char* path) {
                    const std::string chosen(path);
                    // Two stages: choosing the item stores this inner command, which owns the path
                    // text and loads the skin when the caller runs it.
                    skinCommand = [&gui, chosen] { LoadPresetSkinFile(gui, chosen.c_str()); };
                };
                for (const CSkinFolder* folder : {&factory, &user})
                    if (AddSkinFolderItems(*skins, *folder, choose) > 0)
                        skins->AddSeparator();
            }
            // Outside the found test, so the note also appears when the limit was reached before
            // any skin turned up.
            if (limit.cut) {
                // The skins left out are still reached through "Load...".
                const int more = skins->AddItem(MakeMenuAction("Not all skins are listed: use Load...", [] {}).release(),
                                                true, nullptr);
                skins->SetItemEnabled(more, false);
                skins->AddSeparator();
            }
        }
        // While the global skin is in use, "Use Global Skin" is ticked, and both it and "Save As
        // Global Skin" are greyed.
        const bool global = gui.IsUsingGlobalSkin();
        const int useGlobal =
            skins->AddItem(MakeMenuAction("Use Global Skin", later([&gui] { UseGlobalSkin(gui); })).release(),
                           true, nullptr);
        skins->SetItemChecked(useGlobal, global);
        skins->SetItemEnabled(useGlobal, !global);
        skins->AddItem(MakeMenuAction("Load...", later([&gui] { LoadPresetSkinWithDialog(gui); })).release(),
                       true, nullptr);
        skins->AddSeparator();
        const int saveGlobal = skins->AddItem(
            MakeMenuAction("Save As Global Skin", later([&gui] { SaveAsGlobalSkin(gui); })).release(), true,
            nullptr);
        skins->SetItemEnabled(saveGlobal, !global);
        menu.AddSubMenu(skins.release(), true);
        menu.AddSeparator();
    }

    // Undo and Redo exist only while an undo history is connected, so a null result simply leaves
    // the item out. The false passed with these actions leaves them owned by the GUI, which reuses
    // them at the next opening.
    for (const char* name : {"Undo", "Redo"})
        if (DataModel::Objects::IAction* action = gui.FindActionByIdentifier(name))
            menu.AddItem(action, false, nullptr);
    menu.AddSeparator();
    for (const char* name : {"Preset Settings...", "Global Settings..."})
        if (DataModel::Objects::IAction* action = gui.FindAction(name))
            menu.AddItem(action, false, nullptr);
    menu.AddSeparator();

    const IAudioPluginDataPath* paths = connections.GetDataPaths();
    if (paths && IsExisting(paths->GetManualFile(), false))
        menu.AddItem(gui.FindAction("User Manual"), false, nullptr);
    // Only the maker's own products offer updates (greyed while the product names no page).
    const DSP::IConstFilterProductInfo* product = connections.GetProductInfo();
    if (product && std::strcmp(product->GetVendor(), "Tarvo Audio") == 0) {
        menu.AddItem(gui.FindAction("Check for Updates"), false, nullptr);
        menu.AddSeparator();
    }
    if (paths && IsExisting(paths->GetLegalFolder(), true))
        menu.AddItem(gui.FindAction("Legal Information"), false, nullptr);
    menu.AddItem(gui.FindAction("About"), false, nullptr);
}

void OpenPluginMenu(CAudioPluginSkinGUI& gui)
{
    // Declared outside the block because the menu's items refer to it. The block destroys the menu
    // before the command replaces the skin.
    std::function<void()> skinCommand;
    {
        GUI::CPopupMenu menu;
        FillPluginMenu(gui, menu, skinCommand);
        PopupEditorMenu(gui, menu);
    }
    if (skinCommand)
        skinCommand();
}

void LoadPresetSkinFile(CAudioPluginSkinGUI& gui, const char* path)
{
    gui.SetSkinChoice(false, path);
    // When a fallback skin is shown instead, the preset did not get the chosen skin, so it is
    // neither marked nor given an undo step.
    if (LoadChosenSkin(gui))
        MarkSkinChosen(gui);
}

void LoadPresetSkinWithDialog(CAudioPluginSkinGUI& gui)
{
    const Core::CCharString remembered = gui.GetSkinFilePath();
    const bool rememberedGlobal = gui.IsUsingGlobalSkin();
    // The dialog works for whichever choice the flag names. Left on global, it would ask for a
    // global skin and store the pick in the settings instead of giving it to the preset.
    gui.SetSkinChoice(false, remembered.GetString());
    if (gui.ChooseSkinFile()) {
        // The file is loaded by now. Setting the same choice again counts as a newer one, so the
        // report of an earlier load failure that still waits is dropped.
        gui.SetSkinChoice(false, gui.GetSkinFilePath().GetString());
        MarkSkinChosen(gui);
        return;
    }
    // A chosen file that failed to load replaced the path: the previous skin comes back.
    if (!(gui.GetSkinFilePath() == remembered)) {
        gui.SetSkinChoice(false, remembered.GetString());
        if (gui.GetNativeWindow() && LoadChosenSkin(gui)) {
            MarkSkinChosen(gui);
            return;
        }
    }
    // After a plain cancel the path is unchanged, and this only puts back the flag cleared above.
    gui.SetSkinChoice(rememberedGlobal, gui.GetSkinFilePath().GetString());
}

void UseGlobalSkin(CAudioPluginSkinGUI& gui)
{
    if (gui.IsUsingGlobalSkin())
        return;
    const Core::CCharString previous = gui.GetSkinFilePath();
    // Starts as the current path because GetDefaultSkinPath leaves its argument alone when there
    // are no settings; the comparison below then matches and nothing is loaded.
    Core::CCharString global(previous);
    gui.GetDefaultSkinPath(global);
    gui.SetSkinChoice(true, global.GetString());
    // The preset's skin is already the global file: only the flag changes, with no reload and no
    // undo step.
    if (SamePath(previous, global))
        return;
    // The result is not needed: if the global file fails, the factory skin stands in and the
    // choice is still global.
    LoadChosenSkin(gui);
    MarkSkinChosen(gui);
}

void SaveAsGlobalSkin(CAudioPluginSkinGUI& gui)
{
    CAudioPluginDefaultSettings* settings = gui.GetConnections().GetDefaultSettings();
    if (!settings)
        return;
    const bool wasGlobal = gui.IsUsingGlobalSkin();
    gui.SetPresetModified(!wasGlobal);
    const Core::CCharString path = gui.GetSkinFilePath();
    // The path stays the same and only the flag changes, so the skin on show needs no reload.
    gui.SetSkinChoice(true, path.GetString());
    // Settings are written to disk only when the global skin file really changes.
    if (!(path == Core::CCharString(settings->GetSkinFile())))
        gui.StoreGlobalSkinFile(path.GetString());
}

} // namespace Orlo::Audio::Plugin
