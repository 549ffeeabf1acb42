#include "audio/pluginhost/actions/plugin_preset_commands.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "audio/pluginhost/actions/held_plugin.h"
#include "audio/pluginhost/actions/load_plugin_action.h"
#include "audio/pluginhost/actions/plugin_menu_items.h"
#include "gui/file_dialogs.h"
#include "system/file_loader.h"
#include "win32/message_box.h"

namespace Orlo::Audio::PluginHost {

std::string DefaultPresetExtension(const char* types)
{
    std::string first = types ? types : "";
    first = first.substr(0, first.find(';'));
    if (first.rfind("*.", 0) == 0)
        first.erase(0, 2);
    return first;
}

void CLoadAudioPluginAction::AddPresetsMenu(GUI::IMenu& menu, Plugin::IAudioPlugin& plugin)
{
    auto* presets = new GUI::CMenu("Presets");
    bool files = false;
    if (plugin.GetPresetFileLoader()) {
        AddItem(*presets, "Load Preset...", [this] { LoadPluginPresetFile(); });
        files = true;
    }
    if (plugin.GetPresetFileSaver()) {
        AddItem(*presets, "Save Preset As...", [this] { SavePluginPresetFile(); });
        files = true;
    }
    Containers::IVector<Plugin::IPreset>* list = plugin.GetPresets();
    const int count = list ? list->GetCount() : 0;
    if (files && count > 0)
        presets->AddSeparator();
    GUI::IMenu* group = nullptr;
    const int pageSize = count > kMenuPageSize ? kMenuPageSize : 0;
    for (int i = 0; i < std::min(count, kMaxMenuListItems); ++i) {
        Plugin::IPreset* preset = list->GetAt(i);
        if (!preset)
            continue;
        const char* name = preset->GetName();
        // Only into the plug-in the menu was built for (the menu holds it until its choice ran).
        AddPagedMenuItem(*presets,
                         new CMenuAction(name ? name : "",
                                         [this, holder = m_holder, preset] {
                                             if (m_holder == holder)
                                                 preset->Load();
                                         }),
                         true, group, pageSize);
    }
    const int index = menu.AddSubMenu(presets, true);
    menu.SetItemEnabled(index, count > 0 || files);
}

std::string CLoadAudioPluginAction::RunPresetFileDialog(bool save, const char* types, const char* folder)
{
    SPresetFileRequest request;
    request.save = save;
    request.title = save ? "Save Preset File" : "Open Preset File";
    std::error_code error;
    if (!m_lastPresetPath.empty() && std::filesystem::is_regular_file(m_lastPresetPath, error))
        request.fileName = m_lastPresetPath;
    else
        request.folder = folder ? folder : "";
    request.types = types ? types : "";
    if (save)
        request.defaultExtension = DefaultPresetExtension(types);
    if (m_presetFileChooser)
        return m_presetFileChooser(request);

    std::unique_ptr<GUI::Dialogs::CFileDialog> dialog;
    if (save)
        dialog = std::make_unique<GUI::Dialogs::CFileSaveDialog>();
    else
        dialog = std::make_unique<GUI::Dialogs::CFileOpenDialog>();
    dialog->SetTitle(request.title.c_str());
    dialog->SetFileMustExist(!save);
    if (!request.fileName.empty())
        dialog->SetFileName(request.fileName.c_str());
    else if (!request.folder.empty())
        dialog->SetInitialDirectory(request.folder.c_str());
    if (types && *types)
        dialog->AddFileType(types, types);
    if (save)
        dialog->SetDefaultExtension(request.defaultExtension.c_str());
    char* chosen = nullptr;
    std::string path;
    if (dialog->Run(m_skinWidget, chosen) && chosen)
        path = chosen;
    delete[] chosen;
    return path;
}

void CLoadAudioPluginAction::RunPresetFile(bool save, const char* types, const char* folder,
                                           const std::function<bool(const char* path)>& run)
{
    // The dialog's loop may let the plug-in go (a host state replaces it) or delete the action: the
    // plug-in is held for the dialog, and only the one the action still holds is given the file.
    const CHeldPlugin held(m_holder);
    if (!held.GetHolder())
        return;
    const std::weak_ptr<CLoadAudioPluginAction*> life = m_self;
    const std::string path = RunPresetFileDialog(save, types, folder);
    if (path.empty() || life.expired() || !held.IsStill(m_holder))
        return;
    const bool done = run(path.c_str());
    m_lastPresetPath = path;
    if (done)
        return;
    if (save)
        ShowMessage("Could not save preset file.", "Save Preset Error", Win32::MB_ICONERROR);
    else
        ShowMessage("Could not load preset file. Invalid preset file.", "Load Preset Error",
                    Win32::MB_ICONERROR);
}

void CLoadAudioPluginAction::LoadPluginPresetFile()
{
    Plugin::IAudioPlugin* plugin = GetHostedValue() ? GetPlugin() : nullptr;
    if (System::IFileLoader* loader = plugin ? plugin->GetPresetFileLoader() : nullptr)
        RunPresetFile(false, loader->GetFileTypes(), loader->GetDefaultFolder(),
                      [loader](const char* path) { return loader->LoadFile(path); });
}

void CLoadAudioPluginAction::SavePluginPresetFile()
{
    Plugin::IAudioPlugin* plugin = GetHostedValue() ? GetPlugin() : nullptr;
    if (System::IFileSaver* saver = plugin ? plugin->GetPresetFileSaver() : nullptr)
        RunPresetFile(true, saver->GetFileTypes(), saver->GetDefaultFolder(),
                      [saver](const char* path) { return saver->SaveFile(path); });
}

} // namespace Orlo::Audio::PluginHost
