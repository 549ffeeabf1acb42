#pragma once

#include <memory>
#include <vector>

#include "audio/dsp/filter_product_info.h"
#include "audio/pluginhost/hosted_plugin.h"
#include "audio/pluginhost/module_loading.h"
#include "audio/pluginhost/plugin_call_guard.h"
#include "audio/pluginhost/vst2/vst2_abi.h"
#include "audio/pluginhost/vst2/vst_audio_processor.h"
#include "audio/pluginhost/vst2/vst_editor_adapter.h"
#include "audio/pluginhost/vst2/vst_preset_file.h"
#include "core/char_string.h"
#include "core/memory_data_object.h"

// Hosting of VST 2.4 effects: one open effect seen through the framework's hosted plug-in
// interfaces, the host callback every effect talks to, and the state record.
namespace Orlo::Audio::VSTHost {

// How this host names itself to effects.
constexpr const char* kHostVendor = "Tarvo Audio";
constexpr const char* kHostProduct = "Tarvo's VST Host";

// The callback handed to every entry point and effect.
Vst2::VstIntPtr HostCallback(Vst2::AEffect* effect, int32_t opcode, int32_t index, Vst2::VstIntPtr value,
                             void* ptr, float opt);

// One program of the effect.
class CVSTPreset final : public Plugin::IPreset
{
public:
    CVSTPreset(Vst2::AEffect* effect, int32_t index) : m_index(index), m_effect(effect) {}

    // IPreset
    const char* GetName() const override;
    const char* GetPath() const override { return ""; }
    int GetProgramIndex() const override { return m_index; }
    bool Load() override;

private:
    int32_t m_index;
    Vst2::AEffect* m_effect;
    mutable char m_name[104] = {};
};

// A hosted VST 2 effect. Owns the effect (closed by the destructor) and one module reference.
class CVSTPluginAdapter final : public Plugin::IAudioPlugin
{
public:
    class CVSTShellIterator;

    // effect: validated, not null; the opening sequence runs here.
    CVSTPluginAdapter(Vst2::AEffect* effect, PluginHost::ModuleHandle module, const char* title);
    ~CVSTPluginAdapter() override;
    CVSTPluginAdapter(const CVSTPluginAdapter&) = delete;
    CVSTPluginAdapter& operator=(const CVSTPluginAdapter&) = delete;

    int32_t GetUniqueID() const { return m_effect->uniqueID; }
    Vst2::AEffect* GetEffect() const { return m_effect; }
    CVSTAudioProcessor& GetProcessor() { return m_processor; }
    CVSTEditorAdapter* GetEditorAdapter() { return m_editor.get(); }
    bool IsReady() const { return m_ready; }
    int32_t GetStateVersion() const { return m_stateVersion; }
    // The exceptions the effect let escape from calls after it opened (each answered as a failure).
    PluginHost::CPluginFaultLog& GetFaultLog() { return m_faults; }

    // IAudioPlugin
    const DSP::IConstFilterProductInfo* GetProductInfo() const override { return &m_productInfo; }
    Plugin::IAudioProcessor* GetAudioProcessor() override { return &m_processor; }
    Plugin::IPluginEditor* GetEditor() override { return m_editor.get(); }
    Containers::IVector<Plugin::IPreset>* GetPresets() override { return &m_presets; }
    System::IFileLoader* GetPresetFileLoader() override { return &m_presetFile; }
    System::IFileSaver* GetPresetFileSaver() override { return &m_presetFile; }
    Plugin::IPresetsManager* GetPresetsManager() override { return nullptr; }

    // ISerializable: "version", "bypassed", "uniqueID", "chunk" or "p0".., "programNumber",
    // "programName" (valid UTF-8) and, when the effect's name is not UTF-8, "programNameBytes"
    // (the effect's own bytes, which a load hands back in preference).
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    class CPresets final : public virtual Containers::IVector<Plugin::IPreset>
    {
    public:
        std::vector<std::unique_ptr<CVSTPreset>> items;
        int GetCount() const override { return int(items.size()); }
        const Plugin::IPreset* GetAt(int index) const override { return items[size_t(index)].get(); }
        Plugin::IPreset* GetAt(int index) override { return items[size_t(index)].get(); }
    };

    // First: the processor's parameters may use it while they are made.
    PluginHost::CPluginFaultLog m_faults;
    bool m_ready = false;
    bool m_opened = false; // opened without a throw: its tear-down's faults are reported
    DSP::CFilterProductInfo m_productInfo;
    PluginHost::ModuleHandle m_module;
    Vst2::AEffect* m_effect;
    CVSTAudioProcessor m_processor;
    std::unique_ptr<CVSTEditorAdapter> m_editor;
    int32_t m_stateVersion = 2;
    CPresets m_presets;
    CVSTPresetFile m_presetFile;
};

// The state record of an effect that cannot be loaded, kept as it was read and written back
// unchanged.
class CVSTStateData final : public virtual Serialization::ISerializable
{
public:
    CVSTStateData() = default;
    CVSTStateData(const CVSTStateData& other) : m_data(other.m_data) {}

    Serialization::CMemDataObject& GetData() { return m_data; }
    const Serialization::CMemDataObject& GetData() const { return m_data; }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    Serialization::CMemDataObject m_data;
};

// Lists the plug-ins a module offers: its only one (ID 0), or each of a shell's.
class CVSTPluginAdapter::CVSTShellIterator
{
public:
    explicit CVSTShellIterator(const char* path);
    virtual ~CVSTShellIterator();
    CVSTShellIterator(const CVSTShellIterator&) = delete;
    CVSTShellIterator& operator=(const CVSTShellIterator&) = delete;

    virtual bool IsDone() const { return m_currentID == -1; }
    virtual void Reset();
    virtual void First();
    virtual void Next();

    int32_t GetCurrentID() const { return m_currentID; }
    const char* GetCurrentName() const { return m_currentName.GetString(); }
    // Why the module yields nothing; "" when it does.
    const char* GetError() const { return m_error.GetString(); }

private:
    void CloseEffect();

    int32_t m_currentID = -1;
    Core::CCharString m_currentName;
    PluginHost::ModuleHandle m_module = nullptr;
    Vst2::AEffect* m_effect = nullptr;
    Core::CCharString m_path;
    bool m_isShell = false;
    int m_listed = 0;
    Core::CCharString m_error;
};

// Opens the module at path and the plug-in uniqueID names (a shell's sub-plug-in; any ID for an
// ordinary module). Null when it fails, with the reason in error when given: the module does not
// load, exports no entry, its entry answers no effect or throws, or the effect's record is
// unusable (wrong magic, missing functions, absurd counts).
CVSTPluginAdapter* CreateVSTPlugin(const char* path, int32_t uniqueID, Core::CCharString* error = nullptr);
// The module yields a plug-in whose unique ID is uniqueID.
bool ModuleHasPlugin(const char* path, int32_t uniqueID);
// The shell plug-in ID an entry point being run asks for; 0 outside entry calls.
int32_t GetShellPluginIDBeingCreated();

} // namespace Orlo::Audio::VSTHost
