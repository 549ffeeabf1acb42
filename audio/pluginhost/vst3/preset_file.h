#pragma once

#include <functional>
#include <string>

#include "audio/pluginhost/plugin_call_guard.h"
#include "formats/vst3/component_interfaces.h"
#include "formats/vst3/controller_interfaces.h"
#include "system/file_loader.h"

namespace Orlo::Audio::VST3Host {

// A hosted plug-in's ".vstpreset" files: the component's and controller's states of its class.
// Loading checks the file's class; saving writes a temporary file beside the target and renames
// it, so a failed save leaves the old file. A file larger than a hosted preset file may be
// (PluginHost::GetMaxHostedPresetFileSize) is neither read nor written, nor a plug-in's state past
// the hosted chunk bound kept. An exception escaping the plug-in's state calls fails
// the load or save. Main thread.
class CVST3PresetFile final : public virtual System::IFileLoader, public virtual System::IFileSaver
{
public:
    // faults: where exceptions escaping the plug-in are noted; may be null.
    CVST3PresetFile(const VST3::Uid& classId, VST3::IComponent* component, VST3::IEditController* controller,
                    PluginHost::CPluginFaultLog* faults = nullptr);

    // The plug-in goes: loading and saving fail from then on.
    // The plug-in's objects, once made.
    void Attach(VST3::IComponent* component, VST3::IEditController* controller)
    {
        m_component = component;
        m_controller = controller;
    }
    void Detach();
    // Run before a save and after a load (the adapter brings its processor's values in step).
    void SetHooks(std::function<void()> beforeSave, std::function<void()> afterLoad)
    {
        m_beforeSave = std::move(beforeSave);
        m_afterLoad = std::move(afterLoad);
    }

    const char* GetFileTypes() const override { return "*.vstpreset"; }
    const char* GetDefaultFolder() const override { return m_defaultFolder.c_str(); }
    bool LoadFile(const char* path) override;
    bool SaveFile(const char* path) override;

private:
    VST3::Uid m_classId;
    VST3::IComponent* m_component;       // borrowed
    VST3::IEditController* m_controller; // borrowed, may be null
    PluginHost::CPluginFaultLog* m_faults;
    std::string m_defaultFolder;
    std::function<void()> m_beforeSave;
    std::function<void()> m_afterLoad;
};

} // namespace Orlo::Audio::VST3Host
