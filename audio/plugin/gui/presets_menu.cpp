/*
 * Builds and runs the presets menu of a plug-in editor and carries out its commands: loading,
 * saving, copying and pasting presets, MIDI program change choices and the shared controller
 * settings. OpenPresetsMenu fills a popup through FillPresetsMenu, which walks the factory and
 * user preset folders recursively, and PopupEditorMenu then tracks it. State is reached through
 * the editor object and its connections, many of which may be null, so a missing service drops its
 * menu items or turns its command into a no-op. Dialogs, message boxes and the popup run between
 * BeginModalLoop and EndModalLoop on the editor, and those calls must stay paired.
 */
#include "audio/plugin/gui/presets_menu.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "appengine/actions/shell_actions.h"
#include "appengine/model/model_action.h"
#include "audio/dsp/filter_product_info.h"
#include "audio/plugin/data_paths.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/midi_controller.h"
#include "audio/plugin/presets_manager.h"
#include "core/named_attributes.h"
#include "core/undo_history.h"
#include "core/xml_data_object.h"
#include "gui/file_dialogs.h"
#include "gui/menus.h"
#include "gui/widget_adapter.h"
#include "gui/window_facade.h"
#include "system/clipboard.h"
#include "system/object_clipboard.h"
#include "system/paths.h"
#include "win32/menu.h"
#include "win32/window.h"

namespace Orlo::Audio::Plugin {

namespace {

using DataModel::Objects::CAction;

constexpr const char* kPresetFileType = "Presets Files (*.preset)";
constexpr const char* kPresetPattern = "*.preset";
constexpr const char* kLoadErrorCaption = "Load Preset Error";
constexpr const char* kSaveErrorCaption = "Save Preset Error";
// The order matters: AddNavigationMenu pairs entry i here with entry i of its trigger array, so
// the two lists must be reordered or extended together.
constexpr const char* kNavigationActions[] = {"Next Preset MIDI Settings...",
                                              "Previous Preset MIDI Settings...",
                                              "Next Bank MIDI Settings...", "Previous Bank MIDI Settings..."};

// The result is null when the editor has no native window; DialogOwner and PopupEditorMenu test
// for that.
Win32::HWND EditorWindow(CAudioPluginSkinGUI& gui)
{
    return static_cast<Win32::HWND>(gui.GetNativeWindow());
}

void ShowError(CAudioPluginSkinGUI& gui, const char* text, const char* caption)
{
    gui.BeginModalLoop();
    GUI::ShowErrorMessage(EditorWindow(gui), text, caption);
    gui.EndModalLoop();
}

// The file dialogs' owner: the editor's window as the framework sees it.
GUI::IObject* DialogOwner(CAudioPluginSkinGUI& gui)
{
    Win32::HWND window = EditorWindow(gui);
    return window ? GUI::GetWidgetForWindow(window) : nullptr;
}

// Runs a file dialog in the editor's modal section; the chosen path, or empty.
std::string RunFileDialog(CAudioPluginSkinGUI& gui, GUI::Dialogs::CFileDialog& dialog)
{
    char* chosen = nullptr;
    gui.BeginModalLoop();
    const bool ok = dialog.Run(DialogOwner(gui), chosen);
    gui.EndModalLoop();
    // Run hands back an array that this function must free, so it is taken into ownership before
    // the result is looked at. That way it is released on the path where Run returns false as
    // well.
    const std::unique_ptr<char[]> owned(chosen);
    return ok && chosen ? std::string(chosen) : std::string();
}

std::string JoinPath(const char* folder, const char* name)
{
    // A null folder counts as empty, so the result is then built from the name alone.
    Core::CCharString path(folder ? folder : "");
    System::AppendToPath(path, name);
    return path.GetString();
}

// The file a preset dialog starts at: the current preset's own file, else name in the user
// presets folder.
std::string ProposedPresetFile(CAudioPluginSkinGUI& gui, const char* name)
{
    const IAudioPluginDataPath* paths = gui.GetConnections().GetDataPaths();
    // Without data paths there is no folder to propose. The callers read the empty string as "set
    // no file name" and still open their dialog.
    if (!paths)
        return {};
    const char* saveable = gui.GetSaveablePresetFile();
    if (saveable[0])
        return saveable;
    return JoinPath(paths->GetUserPresetsFolderPath(), name);
}

void SetProgramChangeChannel(CAudioPluginSkinGUI& gui, int channel)
{
    // The connection's value is optional and is set first; the settings below are updated whether
    // or not it exists.
    const IPluginGUIConnections& connections = gui.GetConnections();
    if (Core::TIValue<int>* value = connections.GetProgramChangeChannel())
        value->SetValue(channel);
    // The stand-alone application keeps its channel with the global settings.
    CAudioPluginDefaultSettings* settings = connections.GetDefaultSettings();
    if (settings && std::strcmp(connections.GetHostFormatName(), "App") == 0) {
        settings->GetProgramChangeChannel().SetValue(channel);
        settings->Save();
    }
}

// Channel values are -1 for off, 0 for all channels and from 1 upwards for a single channel, so 3
// reads "Channel 3". The same scale decides in FillPresetsMenu whether presets are numbered.
std::string ChannelText(int channel)
{
    if (channel < 0)
        return "Disabled";
    if (channel == 0)
        return "All Channels";
    return "Channel " + std::to_string(channel);
}

// Sets added to true when a submenu was appended and otherwise leaves it alone, so a true from an
// earlier submenu survives. The caller uses it to decide on a separator.
void AddNavigationMenu(CAudioPluginSkinGUI& gui, GUI::IMenu& menu, bool& added)
{
    Core::TIValue<bool>* cycle = gui.GetConnections().GetCycleInCurrentBank();
    DataModel::Objects::IAction* actions[std::size(kNavigationActions)] = {};
    bool anyAction = false;
    // The lookups are done before the submenu is created, so that nothing is added when neither
    // the cycle option nor one of the actions exists.
    for (std::size_t i = 0; i < std::size(kNavigationActions); ++i) {
        actions[i] = gui.FindAction(kNavigationActions[i]);
        anyAction = anyAction || actions[i];
    }
    if (!cycle && !anyAction)
        return;
    auto navigation = std::make_unique<GUI::CMenu>("Next/Previous Navigation");
    if (cycle) {
        const bool on = cycle->GetValue();
        // The tick and the new value both come from the state read while the menu is built: if
        // cycling is on now, the item is ticked and choosing it sets false. The action is released
        // to the menu, and the true argument goes with that handover of ownership.
        const int item = navigation->AddItem(
            MakeMenuAction("Next/Prev Preset Cycle In Current Bank", [cycle, on] { cycle->SetValue(!on); })
                .release(),
            true, nullptr);
        navigation->SetItemChecked(item, on);
        navigation->AddSeparator();
    }
    IMIDIController* controller = gui.GetConnections().GetMIDIController();
    for (std::size_t i = 0; i < std::size(kNavigationActions); ++i) {
        if (!actions[i])
            continue;
        // The action belongs to the editor, hence false: the menu must not delete it, unlike the
        // items made with MakeMenuAction.
        const int item = navigation->AddItem(actions[i], false, nullptr);
        if (controller) {
            // Same order as kNavigationActions: index 0 is the next preset, 3 the previous bank.
            // Because i counts skipped actions too, a missing action does not shift the pairing.
            IMIDIActionTriggerSetting* triggers[] = {
                &controller->GetNextPresetTrigger(), &controller->GetPreviousPresetTrigger(),
                &controller->GetNextBankTrigger(), &controller->GetPreviousBankTrigger()};
            navigation->SetItemChecked(item, triggers[i]->IsMIDIEnabled());
        }
    }
    menu.AddSubMenu(navigation.release(), true);
    added = true;
}

// Puts a formatted number before a name: bank 1 and program 5 with "%.3d/%.3d - " give "001/005 -
// ". A format with one placeholder uses the bank and ignores the program. Only the prefix goes
// through the fixed buffer, so the length of the name is not limited by it.
std::string Numbered(const char* format, int bank, int program, const char* name)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, format, bank, program);
    return std::string(prefix) + name;
}

} // namespace

// Wraps a callable in an action with the given display name. The command is released into the
// action, and the caller decides who owns the action; the menus here take it over through
// release().
std::unique_ptr<CAction> MakeMenuAction(const char* name, std::function<void()> run)
{
    auto action = std::make_unique<CAction>(Core::MakeCommand(std::move(run)).release(), true);
    action->GetEditableInfo().SetName(name);
    return action;
}

int PopupEditorMenu(CAudioPluginSkinGUI& gui, GUI::CPopupMenu& menu)
{
    Win32::POINT cursor{};
    Win32::GetCursorPos(&cursor);
    // Closing the editor ends the menu as dismissed.
    auto end = Core::MakeCommand([] { Win32::EndMenu(); });
    // The event is given a plain pointer to the command, so the command has to stay alive until
    // the Disconnect below, after tracking has ended.
    gui.GetClosingEvent()->Connect(end.get());
    // A choice reaches its action through the owner's queue: without an editor window (a skin
    // run headless) a hidden window of this thread stands in.
    Win32::HWND owner = EditorWindow(gui);
    Win32::HWND standIn = nullptr;
    if (!owner)
        owner = standIn = Win32::CreateWindowExW(Win32::WS_EX_TOOLWINDOW, u"Static", u"", Win32::WS_POPUP, 0,
                                                 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    gui.BeginModalLoop();
    const int chosen = menu.TrackAt(owner, Core::C2DPoint(int(cursor.x), int(cursor.y)));
    gui.EndModalLoop();
    if (standIn)
        Win32::DestroyWindow(standIn);
    gui.GetClosingEvent()->Disconnect(end.get());
    return chosen;
}

// Adds the child folders as submenus, then the folder's own presets, and returns how many programs
// were used. The value first is the catalogue index at which the folder starts, and current is the
// index to tick; a bank of -1 turns numbering off. The tick on submenus relies on catalogue
// indices running in this same order, children before own items.
int AddPresetFolderItems(CAudioPluginSkinGUI& gui, GUI::IMenu& menu, const CPresetFolder& folder,
                         const CPresetCatalogue& list, int bank, int program, int first, int current,
                         bool bankPerFolder)
{
    int total = 0;
    for (const CPresetFolder& child : folder.children) {
        // Program and first both move on by the child's count. With children of 3 and 2 presets
        // starting at 0, the second child starts at 3 and the folder's own presets are numbered
        // from 5.
        const int n = AddPresetFolderMenu(gui, menu, child, list, bank, program, first, current);
        program += n;
        first += n;
        // With a bank per folder, each child takes the next bank and numbering restarts at 0,
        // while first keeps counting through the whole catalogue. Starting at bank 1 with two
        // children, they get banks 1 and 2 and the loose presets get bank 3. The children's
        // programs are then left out of total, as they belong to other banks.
        if (bankPerFolder && bank != -1) {
            ++bank;
            program = 0;
        } else {
            total += n;
        }
    }
    for (const int k : folder.items) {
        // An index outside the catalogue is skipped without using up a program number.
        if (k < 0 || k >= list.GetCount())
            continue;
        const CXMLPresetFile& preset = *list.presets[std::size_t(k)];
        // A MIDI program number runs from 0 to 127, so later presets in a bank are listed by name
        // alone.
        const std::string name = bank != -1 && program < 128
                                     ? Numbered("%.3d/%.3d - ", bank, program, preset.GetName())
                                     : std::string(preset.GetName());
        // The path is copied into the action because the catalogue reference held by
        // FillPresetsMenu is gone by the time the menu is shown. The editor is captured by
        // reference and must outlive the menu.
        const std::string path = preset.GetPath();
        const int item = menu.AddItem(
            MakeMenuAction(name.c_str(), [&gui, path] { gui.LoadPresetFile(path.c_str(), nullptr); })
                .release(),
            true, nullptr);
        if (k == current)
            menu.SetItemChecked(item, true);
        ++program;
        ++total;
    }
    return total;
}

// Adds one folder as a submenu and returns the number of programs it used, which the caller needs
// to number what follows. An empty folder shows a disabled "(None)" and returns 0.
int AddPresetFolderMenu(CAudioPluginSkinGUI& gui, GUI::IMenu& menu, const CPresetFolder& folder,
                        const CPresetCatalogue& list, int bank, int program, int first, int current)
{
    const std::string name = bank != -1 ? Numbered("%.3d - ", bank, 0, folder.name.GetString())
                                        : std::string(folder.name.GetString());
    auto* subMenu = new GUI::CMenu(name.c_str());
    // The parent menu owns the submenu from here on; the raw pointer is kept just to fill it.
    const int item = menu.AddSubMenu(subMenu, true);
    int count = 0;
    if (folder.children.empty() && folder.items.empty()) {
        subMenu->SetItemEnabled(subMenu->AddTextItem("(None)", nullptr), false);
    } else {
        count = AddPresetFolderItems(gui, *subMenu, folder, list, bank, program, first, current, false);
    }
    // Ticks the folder when the current preset lies somewhere below it: with first 3 and count 2,
    // for a current index of 3 or 4. As the recursion applies this at each level, the whole path
    // to the preset is ticked. A count of 0 cannot match.
    if (first <= current && current < first + count)
        menu.SetItemChecked(item, true);
    return count;
}

void AddProgramChangeMenu(CAudioPluginSkinGUI& gui, GUI::IMenu& menu)
{
    Core::TIValue<int>* channelValue = gui.GetConnections().GetProgramChangeChannel();
    if (!channelValue)
        return;
    const int channel = channelValue->GetValue();
    auto subMenu = std::make_unique<GUI::CMenu>("MIDI Program Change");
    // Starts at -1, so the item for a value sits at position value + 1. The tick below depends on
    // that: channel -1 marks item 0 and channel 2 marks item 3. Nothing may be inserted before
    // these items without changing that offset.
    for (int value = -1; value <= kMaxMIDIChannel; ++value)
        subMenu->AddItem(
            MakeMenuAction(ChannelText(value).c_str(), [&gui, value] { SetProgramChangeChannel(gui, value); })
                .release(),
            true, nullptr);
    subMenu->SetItemChecked(channel + 1, true);
    if (IMIDIController* controller = gui.GetConnections().GetMIDIController()) {
        subMenu->AddSeparator();
        // Both flags are read once and captured, so each action sets the opposite of what the menu
        // showed.
        const bool bankSelect = controller->IsMidiOutForBankSelectEnabled();
        const bool programChange = controller->IsMidiOutForProgramChangeEnabled();
        const int bankItem =
            subMenu->AddItem(MakeMenuAction("Send Bank Select Events",
                                            [controller, bankSelect] {
                                                controller->SetMidiOutForBankSelectEnabled(!bankSelect);
                                            })
                                 .release(),
                             true, nullptr);
        const int programItem =
            subMenu->AddItem(MakeMenuAction("Send Program Change Events",
                                            [controller, programChange] {
                                                controller->SetMidiOutForProgramChangeEnabled(!programChange);
                                            })
                                 .release(),
                             true, nullptr);
        // While program change is disabled (-1), both items are greyed and shown without a tick.
        // The controller's own flags are left untouched, so the ticks return once a channel is
        // chosen.
        subMenu->SetItemChecked(bankItem, bankSelect && channel >= 0);
        subMenu->SetItemChecked(programItem, programChange && channel >= 0);
        subMenu->SetItemEnabled(bankItem, channel >= 0);
        subMenu->SetItemEnabled(programItem, channel >= 0);
    }
    menu.AddSubMenu(subMenu.release(), true);
}

// Appends the preset list, the MIDI submenus and the file and clipboard commands, in that order.
// Without a presets manager the menu stays empty.
void FillPresetsMenu(CAudioPluginSkinGUI& gui, GUI::IMenu& menu)
{
    const IPluginGUIConnections& connections = gui.GetConnections();
    IPresetsManager* presets = connections.GetPresetsManager();
    if (!presets)
        return;
    Core::TIValue<int>* channel = connections.GetProgramChangeChannel();
    // Bank and program numbers are shown when program change is enabled, which includes 0 for all
    // channels.
    const bool numbering = channel && channel->GetValue() >= 0;

    // The rescan comes before the catalogues are fetched, so that the user list reflects it.
    presets->RescanUserPresets();
    const CPresetCatalogueRef factory = presets->GetFactoryPresets();
    const CPresetCatalogueRef user = presets->GetUserPresets();
    const int factoryCount = factory ? factory->GetCount() : 0;
    const int userCount = user ? user->GetCount() : 0;
    if (factoryCount == 0 && userCount == 0)
        menu.SetItemEnabled(menu.AddTextItem("(None)", nullptr), false);

    // The current program counts through the factory presets first and then the user presets. With
    // 10 factory presets, program 12 matches nothing in the factory list and becomes user index 2
    // after the subtraction below; program 4 becomes -6 there and ticks no user preset.
    int current = presets->GetCurrentProgram();
    if (factoryCount > 0) {
        const int bank = numbering ? 0 : -1;
        const CAudioPluginOptions* options = connections.GetOptions();
        // A nonzero mode puts the factory presets straight into this menu; zero, or no options at
        // all, puts them in a submenu named after the root folder.
        if (options && options->defaultPresetMode != 0)
            AddPresetFolderItems(gui, menu, factory->root, *factory, bank, 0, 0, current, false);
        else
            AddPresetFolderMenu(gui, menu, factory->root, *factory, bank, 0, 0, current);
        current -= factoryCount;
    }
    // Factory presets use bank 0, so user banks start at 1, with a new bank for each top-level
    // folder. The returned count is not needed here.
    if (user)
        AddPresetFolderItems(gui, menu, user->root, *user, numbering ? 1 : -1, 0, 0, current, true);
    menu.AddSeparator();

    bool subMenus = false;
    if (channel) {
        AddProgramChangeMenu(gui, menu);
        subMenus = true;
    }
    AddNavigationMenu(gui, menu, subMenus);
    if (subMenus)
        menu.AddSeparator();

    // The commands below are left out when there is no state for them to work on.
    if (!connections.GetState())
        return;
    const char* presetFile = gui.GetPresetFilePath();
    if (presetFile[0]) {
        Containers::CNamedAttributes attributes;
        attributes.SetValue("url", presetFile);
        // Shared ownership lets the lambda be copied, as std::function requires, and keeps the
        // reveal action alive as long as its menu item.
        auto reveal = std::make_shared<AppEngine::GUIActions::COpenDirectoryAction>(attributes);
        reveal->SetOwnerWindow(EditorWindow(gui));
        menu.AddItem(MakeMenuAction("Reveal In File Explorer", [reveal] { reveal->Execute(); }).release(),
                     true, nullptr);
    }
    // Names the editor has no action for are skipped. The actions found stay owned by the editor,
    // as the false argument says.
    for (const char* name : {"Load...", "Revert", "Save", "Save As..."})
        if (DataModel::Objects::IAction* action = gui.FindAction(name))
            menu.AddItem(action, false, nullptr);
    menu.AddSeparator();
    for (const char* name : {"Copy", "Paste"})
        if (DataModel::Objects::IAction* action = gui.FindAction(name))
            menu.AddItem(action, false, nullptr);
    menu.AddSeparator();
    for (const char* name : {"Save As User Default", "Clear User Default"})
        if (DataModel::Objects::IAction* action = gui.FindAction(name))
            menu.AddItem(action, false, nullptr);
}

void OpenPresetsMenu(CAudioPluginSkinGUI& gui)
{
    GUI::CPopupMenu menu;
    FillPresetsMenu(gui, menu);
    // The returned choice can be dropped, because the preset and command items carry their own
    // actions. The menu is a local and lives until tracking has returned.
    PopupEditorMenu(gui, menu);
}

// Builds the name under which copy, paste and the paste check find preset data, so all three must
// go through it. A product key from the data paths comes first; otherwise vendor and short name
// are used, as in "Preset_Vendor_Synth_". With neither, the name is plain "Preset_".
Core::CCharString GetPresetClipboardName(const CAudioPluginSkinGUI& gui)
{
    std::string name = "Preset_";
    const IPluginGUIConnections& connections = gui.GetConnections();
    if (const IAudioPluginDataPath* paths = connections.GetDataPaths()) {
        name += paths->GetProductKey();
    } else if (const DSP::IConstFilterProductInfo* product = connections.GetProductInfo()) {
        name += std::string(product->GetVendor()) + "_" + product->GetShortName() + "_";
    }
    return Core::CCharString(name.c_str());
}

// Runs save with the modified flag cleared and returns its result. The save must finish its
// writing before it returns, since the flag is settled right after. The value of stepFollows is
// passed on when the save succeeds; the save dialog passes true because it requests a history
// point afterwards.
bool SaveMarkedUnmodified(CAudioPluginSkinGUI& gui, const std::function<bool()>& save, bool stepFollows)
{
    // The preset's own record carries the flag: cleared before the file is written, so that the
    // file loads unmodified; a failed save must not look saved, so it comes back then.
    const bool modified = gui.IsPresetModified();
    gui.SetPresetModified(false);
    const bool saved = save();
    // Puts back the earlier value instead of true, so a preset that had no changes does not become
    // modified through a failed save.
    if (!saved)
        gui.SetPresetModified(modified);
    else
        gui.NotePresetSaved(stepFollows);
    return saved;
}

void RecordUndoStep(CAudioPluginSkinGUI& gui)
{
    gui.RecordHistoryPoint();
}

void LoadPresetWithDialog(CAudioPluginSkinGUI& gui)
{
    if (!gui.GetConnections().GetPresetsManager())
        return;
    GUI::Dialogs::CFileOpenDialog dialog;
    dialog.SetTitle("Load Preset");
    const std::string initial = ProposedPresetFile(gui, "Preset File");
    if (!initial.empty())
        dialog.SetFileName(initial.c_str());
    dialog.AddFileType(kPresetFileType, kPresetPattern);
    std::string path = RunFileDialog(gui, dialog);
    if (path.empty())
        return;
    // The choice is registered first and then read back, and the load uses the path the editor
    // returns, not the raw one from the dialog. Cancelling has already returned above, so it
    // leaves the previous choice in place.
    gui.SetUserChosenPresetFile(path.c_str());
    path = gui.GetUserChosenPresetFile();
    // The presets manager reads only regular files within the XML size bound.
    if (!gui.LoadPresetFile(path.c_str(), nullptr))
        ShowError(gui, "Could not load preset file. Invalid preset file.", kLoadErrorCaption);
}

void RevertCurrentPreset(CAudioPluginSkinGUI& gui)
{
    // The message shows inside the load's edit, before the change count after it is taken.
    gui.ReloadPresetFile([&gui] { ShowError(gui, "Could not load preset file.", kLoadErrorCaption); });
}

// Saves over the current preset's own file without asking. Does nothing when there is no such
// file, which the editor reports as an empty path.
void SaveCurrentPreset(CAudioPluginSkinGUI& gui)
{
    IPresetsManager* presets = gui.GetConnections().GetPresetsManager();
    const std::string path = gui.GetSaveablePresetFile();
    if (!presets || path.empty())
        return;
    if (!SaveMarkedUnmodified(gui, [&] { return presets->SavePresetFile(path.c_str(), nullptr); }, false))
        ShowError(gui, "Could not save preset file.", kSaveErrorCaption);
}

// Asks for a file and saves the current preset there. The dialog proposes the current file or,
// failing that, the preset's name in the user folder.
void SavePresetWithDialog(CAudioPluginSkinGUI& gui)
{
    IPresetsManager* presets = gui.GetConnections().GetPresetsManager();
    if (!presets)
        return;
    GUI::Dialogs::CFileSaveDialog dialog;
    dialog.SetTitle("Save Preset As");
    const std::string initial = ProposedPresetFile(gui, gui.GetPresetName());
    if (!initial.empty())
        dialog.SetFileName(initial.c_str());
    dialog.AddFileType(kPresetFileType, kPresetPattern);
    dialog.SetDefaultExtension("preset");
    std::string path = RunFileDialog(gui, dialog);
    if (path.empty())
        return;
    // The pick joins this computer's list, so that the save may land there (and nowhere a link
    // at it leads out to).
    gui.SetUserChosenPresetFile(path.c_str());
    path = gui.GetUserChosenPresetFile();
    if (!SaveMarkedUnmodified(gui, [&] { return presets->SavePresetFile(path.c_str(), nullptr); }, true))
        ShowError(gui, "Could not save preset file.", kSaveErrorCaption);
    gui.RequestHistoryPoint();
}

void CopyPresetToClipboard(CAudioPluginSkinGUI& gui)
{
    const Serialization::ISerializable* state = gui.GetConnections().GetState();
    if (!state)
        return;
    const Core::CCharString name = GetPresetClipboardName(gui);
    Serialization::CObjectClipboard clipboard(System::GetSystemClipboard());
    // The clipboard is emptied first, and if that fails nothing is copied. One message covers both
    // failures.
    const bool ok = clipboard.Empty() && clipboard.Copy(*state, nullptr, name.GetString());
    if (!ok)
        ShowError(gui, "Failed to copy preset to clipboard.", "Copy Preset Error");
}

void PastePresetFromClipboard(CAudioPluginSkinGUI& gui)
{
    Serialization::ISerializable* state = gui.GetConnections().GetState();
    if (!state)
        return;
    const Core::CCharString name = GetPresetClipboardName(gui);
    // Limits what is read from the clipboard to the same size as an XML load. It must be declared
    // before the object clipboard, which refers to it and so has to be destroyed first.
    System::CSizeLimitedClipboard bounded(System::GetSystemClipboard(),
                                          Serialization::CXmlDataObject::GetMaxLoadSize());
    Serialization::CObjectClipboard clipboard(bounded);
    if (!clipboard.Paste(*state, nullptr, name.GetString()))
        ShowError(gui, "Could not paste preset from clipboard.", "Paste Preset Error");
    // Reached after a failed paste too, once the message has been closed.
    gui.RequestHistoryPoint();
}

// Looks for data under this product's clipboard name without reading it into the state, so a true
// result does not promise that the paste will succeed.
bool CanPastePreset(CAudioPluginSkinGUI& gui)
{
    if (!gui.GetConnections().GetState())
        return false;
    const Core::CCharString name = GetPresetClipboardName(gui);
    Serialization::CObjectClipboard clipboard(System::GetSystemClipboard());
    return clipboard.HasData(nullptr, name.GetString());
}

// Replaces the controller's input and output settings with the global ones and marks both halves
// as following them. Needs both the settings and the controller, and changes nothing if either is
// missing.
void UseGlobalControlSettings(CAudioPluginSkinGUI& gui)
{
    const IPluginGUIConnections& connections = gui.GetConnections();
    CAudioPluginDefaultSettings* settings = connections.GetDefaultSettings();
    IMIDIController* controller = connections.GetMIDIController();
    if (!settings || !controller)
        return;
    settings->CopyInputCCSettingsTo(controller->GetInputSettings());
    settings->CopyOutputCCSettingsTo(controller->GetOutputSettings());
    // The flags follow the copies, and either may be absent. The undo step comes last so that it
    // covers the copied settings and both flags together.
    if (Core::TIValue<bool>* inputs = connections.GetInputControlsUseGlobal())
        inputs->SetValue(true);
    if (Core::TIValue<bool>* outputs = connections.GetOutputControlsUseGlobal())
        outputs->SetValue(true);
    RecordUndoStep(gui);
}

// The reverse of UseGlobalControlSettings: writes the controller's settings into the global ones,
// input and output separately. The use-global flags are read but not changed.
void SaveAsGlobalControlSettings(CAudioPluginSkinGUI& gui)
{
    const IPluginGUIConnections& connections = gui.GetConnections();
    CAudioPluginDefaultSettings* settings = connections.GetDefaultSettings();
    IMIDIController* controller = connections.GetMIDIController();
    if (!settings || !controller)
        return;
    Core::TIValue<bool>* inputs = connections.GetInputControlsUseGlobal();
    // A half that already follows the global settings is skipped, so it does not overwrite them. A
    // missing flag counts as not following, so that half is copied. The MIDI output switch for
    // input parameters goes with the input half.
    if (!inputs || !inputs->GetValue()) {
        settings->SetInputCCSettings(controller->GetInputSettings());
        settings->GetMidiOutForInputParamsEnabled().SetValue(controller->IsMidiOutForInputParamsEnabled());
    }
    Core::TIValue<bool>* outputs = connections.GetOutputControlsUseGlobal();
    if (!outputs || !outputs->GetValue())
        settings->SetOutputCCSettings(controller->GetOutputSettings());
    // One save covers both halves, and it runs even when both were skipped.
    settings->Save();
}

} // namespace Orlo::Audio::Plugin
