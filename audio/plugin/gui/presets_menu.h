#pragma once

#include <functional>
#include <memory>

#include "core/char_string.h"

namespace Orlo::DataModel::Objects {
class CAction;
} // namespace Orlo::DataModel::Objects

namespace Orlo::GUI {
class CPopupMenu;
class IMenu;
} // namespace Orlo::GUI

namespace Orlo::Audio::Plugin {

class CAudioPluginSkinGUI;
struct CPresetCatalogue;
struct CPresetFolder;

// The editor's presets menu and preset file commands. The menu is rebuilt at every opening from
// the presets manager's catalogues: numbered "%.3d/%.3d - " by bank and program while MIDI
// program change is on, the current preset and the sub-menus on its way checked, then the
// program change and navigation sub-menus and the GUI's preset actions. GUI thread.

// A menu item that runs a function; the menu that shows it owns it.
std::unique_ptr<DataModel::Objects::CAction> MakeMenuAction(const char* name, std::function<void()> run);
// Shows a menu at the mouse cursor over the editor inside its modal section; closing the editor
// ends it as dismissed. The chosen item's position, or -1.
int PopupEditorMenu(CAudioPluginSkinGUI& gui, GUI::CPopupMenu& menu);

void FillPresetsMenu(CAudioPluginSkinGUI& gui, GUI::IMenu& menu);
// The presets of a folder (sub-folders first) into menu; the number of presets listed. bank -1:
// no numbering; first: presets of the list walked before this folder; current: the current
// preset's index in the list.
int AddPresetFolderItems(CAudioPluginSkinGUI& gui, GUI::IMenu& menu, const CPresetFolder& folder,
                         const CPresetCatalogue& list, int bank, int program, int first, int current,
                         bool bankPerFolder);
// A folder as a sub-menu of menu, checked when it holds the current preset.
int AddPresetFolderMenu(CAudioPluginSkinGUI& gui, GUI::IMenu& menu, const CPresetFolder& folder,
                        const CPresetCatalogue& list, int bank, int program, int first, int current);
// The "MIDI Program Change" sub-menu: channel choice and the MIDI out switches.
void AddProgramChangeMenu(CAudioPluginSkinGUI& gui, GUI::IMenu& menu);
void OpenPresetsMenu(CAudioPluginSkinGUI& gui);

// "Preset_" and the plug-in's identity: presets paste only into the same plug-in.
Core::CCharString GetPresetClipboardName(const CAudioPluginSkinGUI& gui);

// The commands behind the GUI's preset actions.
void LoadPresetWithDialog(CAudioPluginSkinGUI& gui);
// The current preset file again; "Could not load preset file." when it does not load.
void RevertCurrentPreset(CAudioPluginSkinGUI& gui);
void SaveCurrentPreset(CAudioPluginSkinGUI& gui);
void SavePresetWithDialog(CAudioPluginSkinGUI& gui);
void CopyPresetToClipboard(CAudioPluginSkinGUI& gui);
void PastePresetFromClipboard(CAudioPluginSkinGUI& gui);
bool CanPastePreset(CAudioPluginSkinGUI& gui);
void UseGlobalControlSettings(CAudioPluginSkinGUI& gui);
void SaveAsGlobalControlSettings(CAudioPluginSkinGUI& gui);

// Runs save with the modified flag cleared (the saved record says "unmodified"); a failed save
// puts the flag back. The result of save.
// stepFollows: an undo step is asked for after the save (else the current one holds the values
// as saved).
bool SaveMarkedUnmodified(CAudioPluginSkinGUI& gui, const std::function<bool()>& save, bool stepFollows);
// Records an undo step of the plug-in state unless an undo or redo is applying one.
void RecordUndoStep(CAudioPluginSkinGUI& gui);

} // namespace Orlo::Audio::Plugin
