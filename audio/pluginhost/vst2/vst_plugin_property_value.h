#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/pluginhost/plugin_property_value.h"
#include "audio/pluginhost/plugin_relocation.h"
#include "audio/pluginhost/vst2/vst_plugin_adapter.h"
#include "core/ref_count.h"
#include "datamodel/custom_property_files.h"
#include "datamodel/string_capture.h"
#include "system/paths.h"

namespace Orlo::Audio::VSTHost {

// A hosted VST 2 plug-in as the value of a custom property: named by its module path and its
// unique ID, opened through CreateVSTPlugin, its state kept while the module cannot be loaded and
// written back unchanged, a moved module searched for in the plug-in folders. Module paths read
// from a state are checked (normalised, absolute, an existing regular ".so" file) before anything
// is loaded. The owning property's thread.
class CVSTPluginPropertyValue final : public PluginHost::CAudioPluginPropertyValue,
                                      public PluginHost::IPluginEditorScaling,
                                      public PluginHost::IPluginModuleRelocation,
                                      public PluginHost::IPluginModuleFile,
                                      public PluginHost::IPluginLoadError
{
public:
    static constexpr const char* kClassId = "{37B3E375-2258-4189-8507-350088B68F4C}";
    // Preference names for the plug-in folders, tried in order.
    static constexpr const char* kFolderPreferences[] = {"vst_plugins_paths", "vst_plugins_paths_x64",
                                                         "vst_plugins_path", "vst_plugins_path_x64"};

    CVSTPluginPropertyValue() = default;
    CVSTPluginPropertyValue(const CVSTPluginPropertyValue& other);
    ~CVSTPluginPropertyValue() override;

    // Opens the module and sets its plug-in; true when a plug-in is held afterwards.
    // A plug-in loaded from a state comes with its place in the module's bound (ticket).
    bool LoadPlugin(const char* path, int32_t id, PluginHost::CHostedPluginTicket ticket = {});
    // Replaces the held plug-in (null: none, keeping its state for the next one of the same ID).
    void SetPlugin(CVSTPluginAdapter* adapter, const char* path, int32_t id,
                   PluginHost::CHostedPluginTicket ticket = {});
    // Takes the module at path when it holds the plug-in of the current ID.
    bool Relocate(const char* path);
    bool RelocateModule(const char* path) override { return Relocate(path); }
    // The folders relative paths are resolved against, rebuilt from the preference (or the
    // default folders) at each call.
    const System::CRootPathList& GetPluginFolders();

    const char* GetPath() const { return m_path.GetString(); }
    int32_t GetPluginID() const { return m_pluginID; }
    bool HasHeldState() const { return m_heldState != nullptr; }
    // Why the last load failed, "" after a successful one; why the plug-in was let go (it threw
    // while its state was restored); or what the plug-in it let go of threw while it was torn down.
    const char* GetLoadError() const override { return m_loadError.GetString(); }
    bool IsLeftByBound() const override
    {
        return !GetHeldPlugin() && !m_boundRefusal.IsEmpty() && m_loadError == m_boundRefusal;
    }

    // CAudioPluginPropertyValue
    void ReloadPlugin() override;
    // IDynamicObject
    void* GetInterface(const char* interfaceId) override;
    const void* GetInterface(const char* interfaceId) const override;
    // IDynamicPropertyValue
    DataModel::Objects::IDynamicPropertyValue* Clone() const override;
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
    // ISerializable
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;
    // IAudioPluginPropertyValue
    Core::CCharString GetPluginName() const override;
    // IPreferencesConnect
    void ConnectPreferences(const Runtime::INamedObjectsFactory* preferences) override;
    void DisconnectPreferences() override;
    // IPluginEditorScaling: kept and saved; X11 scales no editor.
    void SetAutoScaleEditor(bool autoScale) override;
    bool GetAutoScaleEditor() const override { return m_autoScaleEditor; }
    // IPluginModuleFile
    const char* GetModuleFile() const override { return GetPath(); }

private:
    // The held plug-in's adapter (inside the oversampling wrapper when there is one), or null.
    CVSTPluginAdapter* GetHeldAdapter() const;
    // Reads a record into the held plug-in through read (which reads it into the target it is
    // given). A plug-in that throws on it is let go: the value goes missing with the record read
    // anew as its kept state and the fault as its load error. The read's result.
    template <class Read>
    bool RestoreHeldPlugin(bool incremental, Read&& read);

    Core::CCharString m_path;
    Core::CCharString m_pluginName;
    int32_t m_pluginID = 0;
    Core::RefCountItemPtr<DataModel::Objects::IConstCaptureString*> m_folderPreference;
    System::CRootPathList m_folders;
    std::mutex m_lock;
    std::unique_ptr<CVSTStateData> m_heldState;
    bool m_autoScaleEditor = false;
    Core::CCharString m_loadError;
    // The load error of a slot a bound, or a record its plug-in could not read, left unloaded,
    // while it stands.
    Core::CCharString m_boundRefusal;
    PluginHost::TWrittenText<std::string> m_writtenPath;
};

// Turns a module file the user chose into a value, asking which plug-in when it holds several.
class CVSTPluginPropertyLoader final : public DataModel::Objects::IDynamicPropertyValueLoader
{
public:
    static constexpr const char* kClassId = "{E7787AC0-ACF0-4D05-835B-2B2873E09513}";

    DataModel::Objects::IDynamicPropertyValue* Load(const char* path) override;
};

} // namespace Orlo::Audio::VSTHost
