/*
 * Connects the menu, preset and settings functions to the command table of the GUI object. A
 * static object does this in its constructor, so the entries are in place before anything looks
 * one up after start-up, and no caller has to run a set-up step.
 */
#include "audio/plugin/gui/gui_makers.h"
#include "audio/plugin/gui/param_menus.h"
#include "audio/plugin/gui/plugin_menu.h"
#include "audio/plugin/gui/presets_menu.h"
#include "audio/plugin/gui/settings_dialog.h"

namespace Orlo::Audio::Plugin {

namespace {

// Fills the GUI object's command table when the module loads (the library is linked whole).
struct CEditorCommandsRegistration
{
    CEditorCommandsRegistration()
    {
        // Works on a copy of the current table, so an entry not assigned below keeps its value
        // when the whole table is written back.
        CSkinGUICommandMakers makers = GetSkinGUICommandMakers();
        makers.openMenu = &OpenPluginMenu;
        makers.openPresetsMenu = &OpenPresetsMenu;
        makers.loadPresetDialog = &LoadPresetWithDialog;
        makers.revertPreset = &RevertCurrentPreset;
        makers.savePreset = &SaveCurrentPreset;
        makers.savePresetAs = &SavePresetWithDialog;
        makers.copyPreset = &CopyPresetToClipboard;
        makers.pastePreset = &PastePresetFromClipboard;
        makers.canPastePreset = &CanPastePreset;
        makers.useGlobalControlSettings = &UseGlobalControlSettings;
        makers.saveGlobalControlSettings = &SaveAsGlobalControlSettings;
        makers.makeControlSetupCommand = &MakeControlSetupCommand;
        makers.makeTriggerSettingsCommand = &MakeTriggerSettingsCommand;
        // The table takes plain function pointers with one argument; a lambda without captures
        // converts to one and supplies the second argument.
        makers.openPresetSettings = [](CAudioPluginSkinGUI& gui) { OpenPresetSettings(gui, -1); };
        makers.openGlobalSettings = &OpenGlobalSettings;
        makers.showControlInputSettings = [](CAudioPluginSkinGUI& gui) { OpenPresetSettings(gui, 1); };
        makers.showControlOutputSettings = [](CAudioPluginSkinGUI& gui) { OpenPresetSettings(gui, 2); };
        SetSkinGUICommandMakers(makers);
    }
};

const CEditorCommandsRegistration g_editorCommands;

} // namespace

} // namespace Orlo::Audio::Plugin
