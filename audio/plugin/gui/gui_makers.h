#pragma once

#include <cstddef>

namespace Orlo::AppEngine {
class ICustomActionFactory;
} // namespace Orlo::AppEngine

namespace Orlo::Core {
class ICommand;
} // namespace Orlo::Core

namespace Orlo::Audio::Plugin {

class CAudioPluginSkinGUI;

// The GUI object's commands that menus, preset files and settings dialogs carry out. The menus
// and settings code fills the table once at start-up; until then (or for an entry left null) the
// action does nothing. Each runs on the GUI thread with the GUI object that asked.
struct CSkinGUICommandMakers
{
    using GUICommand = void (*)(CAudioPluginSkinGUI& gui);

    GUICommand openMenu = nullptr;         // the plug-in menu at the mouse cursor
    GUICommand openPresetsMenu = nullptr;  // the presets menu at the mouse cursor
    GUICommand loadPresetDialog = nullptr; // "Load..."
    GUICommand revertPreset = nullptr;     // "Revert"
    GUICommand savePreset = nullptr;       // "Save"
    GUICommand savePresetAs = nullptr;     // "Save As..."
    GUICommand copyPreset = nullptr;       // "Copy"
    GUICommand pastePreset = nullptr;      // "Paste"
    bool (*canPastePreset)(CAudioPluginSkinGUI& gui) = nullptr;
    GUICommand useGlobalControlSettings = nullptr;  // "Use Global Control Settings"
    GUICommand saveGlobalControlSettings = nullptr; // "Save As Global Control Settings"
    GUICommand openPresetSettings = nullptr;        // "Preset Settings..."
    GUICommand openGlobalSettings = nullptr;        // "Global Settings..."
    GUICommand showControlInputSettings = nullptr;
    GUICommand showControlOutputSettings = nullptr;
    // The command behind a skin's "Show_..._ControlSetup" identifier (identifier as the skin
    // names it), owned by the caller; null when there is none.
    Core::ICommand* (*makeControlSetupCommand)(CAudioPluginSkinGUI& gui, const char* identifier) = nullptr;
    // The MIDI settings dialog of a preset trigger (0 next preset, 1 previous preset, 2 next
    // bank, 3 previous bank), behind the actions "Next Preset MIDI Settings..." and the others;
    // owned by the caller, null when there is none.
    Core::ICommand* (*makeTriggerSettingsCommand)(CAudioPluginSkinGUI& gui, int trigger) = nullptr;
};

void SetSkinGUICommandMakers(const CSkinGUICommandMakers& makers);
const CSkinGUICommandMakers& GetSkinGUICommandMakers();

// The action types through which skins drive hosted plug-ins, registered by every connected GUI
// object in this order. The hosting code fills the makers; a type without one is not registered.
struct CHostingActionType
{
    const char* typeName;
    AppEngine::ICustomActionFactory* (*make)(CAudioPluginSkinGUI& gui) = nullptr;
};

constexpr std::size_t kHostingActionTypeCount = 8;
// The table in registration order ("load_plugin_action", "PluginHost::ShowPluginMenu", ...).
CHostingActionType* GetHostingActionTypes();

} // namespace Orlo::Audio::Plugin
