#pragma once

#include <cstdint>
#include <memory>

#include "audio/pluginhost/plugin_property_value.h"
#include "datamodel/param_capture.h"

namespace Orlo::Audio::PluginHost {

// A hosted plug-in value whose plug-in is no foreign module but an IAudioPlugin made by class id
// through the object registry, or handed over directly (the running plug-in itself, wrapped).
// Saves the plug-in's state inside the property as XML text, and keeps that text while no
// plug-in is held so that re-creating the plug-in carries its state over.
class CBuiltInPluginPropertyValue final : public CAudioPluginPropertyValue
{
public:
    static constexpr const char* kClassId = "{3E2902C6-FFDD-448D-8848-B2BE23C77690}";

    // Empty: no id, no plug-in.
    CBuiltInPluginPropertyValue() = default;
    // Holds plugin (owned through the shared holder; null holds none) under pluginID. userData:
    // a value of the plug-in's options the holder keeps beside it.
    CBuiltInPluginPropertyValue(Plugin::IAudioPlugin* plugin, const char* pluginID, uint64_t userData);
    // Shares the plug-in and the host's lock item; copies the kept state.
    CBuiltInPluginPropertyValue(const CBuiltInPluginPropertyValue& other);
    ~CBuiltInPluginPropertyValue() override;

    // Creates the plug-in registered under pluginID for IAudioPlugin; true when a plug-in is held
    // afterwards.
    bool Load(const char* pluginID);
    // Replaces the held plug-in (null: none), keeping the previous one's state as text when no
    // new plug-in takes it, and handing the kept text to a new one.
    void SetPlugin(Plugin::IAudioPlugin* plugin, const char* pluginID);
    const char* GetPluginID() const { return m_pluginID.GetString(); }
    uint64_t GetUserData() const { return m_userData; }
    // The state kept while no plug-in is held; null when none.
    const char* GetSavedState() const { return m_savedState ? m_savedState->GetString() : nullptr; }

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
    // IMetadataConnect: besides the base's part, takes the host's "host_controller_locked" item.
    void ConnectMetadata(const Runtime::INamedObjectsFactory* metadata) override;
    void DisconnectMetadata() override;
    // IPreferencesConnect: the built-in plug-in takes no preferences.
    void ConnectPreferences(const Runtime::INamedObjectsFactory*) override {}
    void DisconnectPreferences() override {}

private:
    // The stream key of the plug-in's state: key-safe Base64 of "plugin" + the id.
    Core::CCharString StateKey() const;
    // The held plug-in's state as XML text; false when it could not be written.
    bool WritePluginState(Core::CCharString& text) const;
    bool ReadPluginState(const char* text, const Containers::IConstNamedAttributes* streamContext);

    Core::CCharString m_pluginName;
    Core::CCharString m_pluginID;
    std::unique_ptr<Core::CCharString> m_savedState;
    Core::RefCountItemPtr<DataModel::Objects::IConstCaptureParam*> m_hostControllerLocked;
    uint64_t m_userData = 0;
};

} // namespace Orlo::Audio::PluginHost
