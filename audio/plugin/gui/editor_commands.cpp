#include "audio/plugin/gui/gui_makers.h"
#include "audio/plugin/gui/param_menus.h"
#include "audio/plugin/gui/presets_menu.h"

namespace Orlo::Audio::Plugin {

namespace {

// Fills the GUI object's command table when the module loads (the library is linked whole).
struct CEditorCommandsRegistration
{
    CEditorCommandsRegistration()
    {
        CSkinGUICommandMakers makers = GetSkinGUICommandMakers();
        makers.openPresetsMenu = &OpenPresetsMenu;
        makers.loadPresetDialog = &LoadPresetWithDialog;
        makers.savePreset = &SaveCurrentPreset;
        makers.savePresetAs = &SavePresetWithDialog;
        makers.copyPreset = &CopyPresetToClipboard;
        makers.pastePreset = &PastePresetFromClipboard;
        makers.canPastePreset = &CanPastePreset;
        makers.useGlobalControlSettings = &UseGlobalControlSettings;
        makers.saveGlobalControlSettings = &SaveAsGlobalControlSettings;
        makers.makeControlSetupCommand = &MakeControlSetupCommand;
        SetSkinGUICommandMakers(makers);
    }
};

const CEditorCommandsRegistration g_editorCommands;

} // namespace

} // namespace Orlo::Audio::Plugin
