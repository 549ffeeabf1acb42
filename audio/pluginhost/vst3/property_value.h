#pragma once

#include <memory>
#include <string>

#include "audio/pluginhost/plugin_property_value.h"
#include "audio/pluginhost/plugin_relocation.h"
#include "audio/pluginhost/vst3/plugin_adapter.h"
#include "core/item_iterator.h"
#include "datamodel/custom_property_files.h"

namespace Orlo::Audio::VST3Host {

// A hosted VST 3 plug-in as the value of a custom property: named by its module path and the
// class id of its audio class. While the module cannot be loaded the value keeps the plug-in's
// last state, path, class and name and saves them unchanged. Paths read from states are checked
// (normalised, absolute, an existing module or bundle) before anything is loaded; a module that
// moved is searched for in the VST 3 folders. The owning thread serialises its use.
class CVST3PluginPropertyValue final : public PluginHost::CAudioPluginPropertyValue,
                                       public PluginHost::IPluginEditorScaling,
                                       public PluginHost::IPluginModuleRelocation,
                                       public PluginHost::IPluginLoadError
{
public:
    static constexpr const char* kClassId = "{F3E2022D-A285-4F68-9D9A-9BD01C3C1479}";

    CVST3PluginPropertyValue() = default;
    // Shares the plug-in; copies the kept state.
    CVST3PluginPropertyValue(const CVST3PluginPropertyValue& other);
    ~CVST3PluginPropertyValue() override;

    // Creates the class of the module and holds it; true when a plug-in is held afterwards.
    // A plug-in loaded from a state comes with its place in the module's bound (ticket).
    bool LoadPlugin(const std::string& path, const VST3::Uid& classId, PluginHost::CHostedPluginTicket ticket = {});
    // Replaces the held plug-in (null: none, its state kept for the next one).
    void SetPlugin(CVST3PluginAdapter* adapter, const std::string& path, const VST3::Uid& classId,
                   PluginHost::CHostedPluginTicket ticket = {});
    // Takes the module at a new path when it creates the current class. False when it does not,
    // and also when the plug-in made threw on the kept state and was let go (the value then
    // holds the new path, missing, with its load error).
    bool Relocate(const std::string& path);
    bool RelocateModule(const char* path) override { return path && Relocate(path); }

    const std::string& GetPath() const { return m_path; }
    const VST3::Uid& GetClassId() const { return m_classId; }
    const CVST3StateData* GetHeldState() const { return m_heldState.get(); }
    // Why the last load failed ("" after a success), why the plug-in was let go (it threw while
    // its state was restored), or what the plug-in it let go of threw while it was torn down.
    const char* GetLoadError() const override { return m_loadError.c_str(); }
    bool IsLeftByBound() const override
    {
        return !GetHeldPlugin() && !m_boundRefusal.empty() && m_loadError == m_boundRefusal;
    }

    // CAudioPluginPropertyValue
    void ReloadPlugin() override;
    // IDynamicObject
    void* GetInterface(const char* interfaceId) override;
    const void* GetInterface(const char* interfaceId) const override;
    // ISerializable
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
    // IDynamicPropertyValue
    DataModel::Objects::IDynamicPropertyValue* Clone() const override;
    bool IsEqual(const DataModel::Objects::IDynamicPropertyValue& other) const override;
    // IPreferencesConnect: VST 3 values take no preferences.
    void ConnectPreferences(const Runtime::INamedObjectsFactory*) override {}
    void DisconnectPreferences() override {}
    // IAudioPluginPropertyValue
    Core::CCharString GetPluginName() const override;
    // IPluginEditorScaling: stored and saved; Linux hosts do not scale plug-in editors.
    void SetAutoScaleEditor(bool autoScale) override;
    bool GetAutoScaleEditor() const override { return m_autoScaleEditor; }

private:
    // The class id as the record wrote it while the class is the one read, else as we write it.
    std::string ClassIdText() const;
    // The plug-in's state record is kept under "plugin" and the class id's text.
    std::string StateKey() const;
    // The held plug-in's adapter (inside the oversampling wrapper when there is one), or null.
    CVST3PluginAdapter* GetHeldAdapter() const;
    // Reads a record into the held plug-in through read (which reads it into the target it is
    // given). A plug-in that throws on it is let go: the value goes missing with the record read
    // anew as its kept state and the fault as its load error. The read's result.
    template <class Read>
    bool RestoreHeldPlugin(bool incremental, Read&& read);

    std::string m_path;
    std::string m_pluginName;
    VST3::Uid m_classId{};
    std::unique_ptr<CVST3StateData> m_heldState;
    bool m_autoScaleEditor = false;
    std::string m_loadError;
    // The load error of a slot a bound, or a record its plug-in could not read, left unloaded,
    // while it stands.
    std::string m_boundRefusal;
    PluginHost::TWrittenText<std::string> m_writtenPath;
    PluginHost::TWrittenText<VST3::Uid> m_writtenClassId;
};

// Makes the value of one audio class of one module.
class CVST3PluginPropertyValueFactory final : public PluginHost::IAudioPluginPropertyValueFactory
{
public:
    CVST3PluginPropertyValueFactory(std::string name, std::string path, const VST3::Uid& classId)
        : m_name(std::move(name)), m_path(std::move(path)), m_classId(classId)
    {
    }

    void Set(std::string name, const VST3::Uid& classId)
    {
        m_name = std::move(name);
        m_classId = classId;
    }

    const char* GetName() const override { return m_name.c_str(); }
    PluginHost::IAudioPluginPropertyValue* CreatePropertyValue() const override;
    // As CreatePropertyValue, with the value's load error in error when it fails.
    CVST3PluginPropertyValue* CreateValue(std::string& error) const;
    IAudioPluginPropertyValueFactory* Clone() const override
    {
        return new CVST3PluginPropertyValueFactory(*this);
    }

private:
    std::string m_name;
    std::string m_path;
    VST3::Uid m_classId{};
};

// The audio classes of one module, one factory each; the module stays loaded from First until
// Reset or destruction.
class CVST3PluginIterator final
    : public Containers::IConstIterator<PluginHost::IAudioPluginPropertyValueFactory>
{
public:
    explicit CVST3PluginIterator(const std::string& path) : m_factory("", path, {}), m_shell(path) {}

    // Why the module gave no class ("" when it loaded).
    const std::string& GetError() const { return m_shell.GetError(); }

    bool IsDone() const override { return m_shell.IsDone(); }
    void Reset() override { m_shell.Close(); }
    void First() override { m_shell.First(); }
    void Next() override { m_shell.Next(); }
    // The same object each time; a caller that keeps it takes a Clone.
    const PluginHost::IAudioPluginPropertyValueFactory* GetValue() const override;

private:
    mutable CVST3PluginPropertyValueFactory m_factory;
    CVST3PluginAdapter::CVST3ShellIterator m_shell;
};

// Turns a module file the user picked into a value, asking which class when there are several.
class CVST3PluginPropertyLoader final : public DataModel::Objects::IDynamicPropertyValueLoader
{
public:
    static constexpr const char* kClassId = "{5B0B1FE2-600B-465C-8475-406D0F298701}";

    DataModel::Objects::IDynamicPropertyValue* Load(const char* path) override;
};

} // namespace Orlo::Audio::VST3Host
