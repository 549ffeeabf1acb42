#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "audio/dsp/filter_product_info.h"
#include "audio/pluginhost/hosted_plugin.h"
#include "audio/pluginhost/plugin_call_guard.h"
#include "audio/pluginhost/vst3/preset_file.h"
#include "core/char_string.h"
#include "formats/vst3/component_interfaces.h"
#include "formats/vst3/controller_interfaces.h"
#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/host_objects.h"

namespace Orlo::Audio::VST3Host {

class CVST3AudioProcessor;
class CVST3ComponentHandler;
class CVST3EditorAdapter;

// The name this host gives itself towards plug-ins.
inline constexpr const char* kVST3HostName = "Tarvo's VST3 Host";

// One program of a hosted plug-in's root-unit program list: loading it sets the program-change
// parameter on the controller and hands it to the processor.
class CVST3Preset final : public Plugin::IPreset
{
public:
    CVST3Preset(std::string name, int32_t index, VST3::ParamID id, double value,
                VST3::IEditController* controller, VST3::IComponentHandler* handler,
                PluginHost::CPluginFaultLog* faults = nullptr);

    const char* GetName() const override { return m_name.c_str(); }
    const char* GetPath() const override { return ""; }
    int GetProgramIndex() const override { return m_index; }
    bool Load() override;

private:
    std::string m_name;
    int32_t m_index;
    int64_t m_id;
    double m_value;
    VST3::IEditController* m_controller; // borrowed
    VST3::IComponentHandler* m_handler;  // borrowed
    PluginHost::CPluginFaultLog* m_faults;
};

// The saved state of a hosted VST 3 plug-in without the plug-in: "version", "bypassed", "chunk"
// and "controllerChunk", as the adapter writes them.
class CVST3StateData final : public virtual Serialization::ISerializable
{
public:
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    std::optional<int32_t> version;
    std::optional<bool> bypassed;
    std::optional<std::vector<char>> chunk;
    std::optional<std::vector<char>> controllerChunk;
};

// One audio class of a VST 3 module as a framework plug-in: the module loaded, the component and
// its controller initialised and connected, the processor, component handler, editor, programs
// and preset files around them; the state saved and restored. Main thread.
class CVST3PluginAdapter final : public Plugin::IAudioPlugin
{
public:
    // The module at path (a bundle or a module file) and the class; null with one line saying why.
    static CVST3PluginAdapter* Create(const std::string& path, const VST3::Uid& classId, std::string& error);
    static bool ModuleHasClass(const std::string& path, const VST3::Uid& classId);

    ~CVST3PluginAdapter() override;
    CVST3PluginAdapter(const CVST3PluginAdapter&) = delete;
    CVST3PluginAdapter& operator=(const CVST3PluginAdapter&) = delete;

    CVST3AudioProcessor& GetProcessor() { return *m_processor; }
    VST3::IComponent* GetComponent() const { return m_component; }
    VST3::IEditController* GetController() const { return m_controller; }
    VST3::IComponentHandler* GetComponentHandler() const;
    const VST3::Uid& GetClassId() const { return m_classId; }
    // The exceptions the plug-in let escape from calls after it was made (each answered as a
    // failure).
    PluginHost::CPluginFaultLog& GetFaultLog() { return m_faults; }

    // IAudioPlugin
    const DSP::IConstFilterProductInfo* GetProductInfo() const override { return &m_product; }
    Plugin::IAudioProcessor* GetAudioProcessor() override;
    Plugin::IPluginEditor* GetEditor() override;
    Containers::IVector<Plugin::IPreset>* GetPresets() override { return &m_presets; }
    System::IFileLoader* GetPresetFileLoader() override { return &m_presetFile; }
    System::IFileSaver* GetPresetFileSaver() override { return &m_presetFile; }
    Plugin::IPresetsManager* GetPresetsManager() override { return nullptr; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    // The audio classes ("Audio Module Class") of one module, in the factory's order. The module
    // stays loaded from First until Close.
    class CVST3ShellIterator
    {
    public:
        explicit CVST3ShellIterator(std::string path) : m_path(std::move(path)) {}
        virtual ~CVST3ShellIterator() { Close(); }
        CVST3ShellIterator(const CVST3ShellIterator&) = delete;
        CVST3ShellIterator& operator=(const CVST3ShellIterator&) = delete;

        virtual bool IsDone() const { return m_index < 0; }
        virtual void Close();
        virtual void First();
        virtual void Next();

        // The current class (valid while not done).
        const ClassDescription& GetClass() const;
        // Why the module gave no class (empty when it loaded).
        const std::string& GetError() const { return m_error; }

    private:
        std::string m_path;
        std::unique_ptr<CPluginModule> m_module;
        int32_t m_index = -1;
        std::string m_error;
    };

private:
    class CPresets final : public virtual Containers::IVector<Plugin::IPreset>
    {
    public:
        int GetCount() const override { return int(items.size()); }
        const Plugin::IPreset* GetAt(int index) const override { return items[size_t(index)].get(); }
        Plugin::IPreset* GetAt(int index) override { return items[size_t(index)].get(); }
        std::vector<std::unique_ptr<CVST3Preset>> items;
    };

    CVST3PluginAdapter(std::unique_ptr<CPluginModule> module, const VST3::Uid& classId,
                       const DSP::CFilterProductInfo& product);
    // Makes the component and controller and everything around them; false with error set, the
    // objects made so far left for the destructor.
    bool Open(std::string& error);
    bool OpenSteps(std::string& error);
    void Connect(bool connect);
    void BuildPresets();
    // Calls into the plug-in through the fault log.
    template <class R, class F> R Call(const char* name, std::type_identity_t<R> failure, F&& call);
    template <class I> I* Query(VST3::FUnknown* object);
    void Release(VST3::FUnknown* object);

    DSP::CFilterProductInfo m_product;
    mutable PluginHost::CPluginFaultLog m_faults;
    std::unique_ptr<CPluginModule> m_module;
    VST3::IComponent* m_component = nullptr;       // one reference
    VST3::IAudioProcessor* m_audio = nullptr;      // one reference
    VST3::IEditController* m_controller = nullptr; // one reference; null without one
    bool m_componentInitialized = false;
    bool m_separateController = false; // initialised by us
    bool m_connected = false;
    bool m_handlerSet = false;
    bool m_opening = false;
    bool m_made = false; // handed out by Create: its tear-down's faults are reported
    std::unique_ptr<CVST3AudioProcessor> m_processor;
    CVST3EditorAdapter* m_editor = nullptr; // one reference
    VST3::TPtr<VST3::CHostApplication> m_host;
    CVST3ComponentHandler* m_handler = nullptr; // one reference
    CPresets m_presets;
    CVST3PresetFile m_presetFile;
    VST3::Uid m_classId{};
};

} // namespace Orlo::Audio::VST3Host
