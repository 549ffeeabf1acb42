#pragma once

#include <mutex>

#include "audio/plugin/midi_controller.h"
#include "core/value_holders.h"

namespace Orlo::DataModel::Objects {
class IConstParamInfo;
} // namespace Orlo::DataModel::Objects

namespace Orlo::Audio::Plugin {

class IPackageInfo;

// The process-wide defaults every instance follows: MIDI CC mappings, the output refresh rate,
// the program change channel and MIDI out of input parameters. Values hold thread-safe change
// events; the settings dialog changes them on the main thread. Reading and writing the settings
// file comes with the state and presets.
class CAudioPluginDefaultSettings
{
public:
    CAudioPluginDefaultSettings() = default;
    CAudioPluginDefaultSettings(const CAudioPluginDefaultSettings&) = delete;
    CAudioPluginDefaultSettings& operator=(const CAudioPluginDefaultSettings&) = delete;

    // Sizes the CC settings for the inputs (Bypass first) and outputs of the product.
    void InitDefaults(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& inputs,
                      const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& outputs);

    // The rate the product asks for; the rate in force takes it until a settings file says else.
    void SetDefaultOutputRefreshRate(double rate);
    double GetDefaultOutputRefreshRate() const;

    // Copies of the CC settings into an instance's controller, and back from the dialog. Each
    // side fires its event after the copy.
    void CopyInputCCSettingsTo(Containers::IVector<IMIDICCSetting>& settings) const;
    void CopyOutputCCSettingsTo(Containers::IVector<IMIDICCSetting>& settings) const;
    void SetInputCCSettings(const Containers::IVector<IMIDICCSetting>& settings);
    void SetOutputCCSettings(const Containers::IVector<IMIDICCSetting>& settings);

    Core::TValue<double, System::CMTEventProvider>& GetOutputRefreshRate() { return m_outputRefreshRate; }
    // -1 none, 0 any channel, 1 to 16.
    Core::TValue<int, System::CMTEventProvider>& GetProgramChangeChannel() { return m_programChangeChannel; }
    Core::TValue<bool, System::CMTEventProvider>& GetMidiOutForInputParamsEnabled()
    {
        return m_midiOutForInputParams;
    }
    Core::IEventProvider* GetInputCCSettingsChangedEvent() { return &m_inputCCChanged; }
    Core::IEventProvider* GetOutputCCSettingsChangedEvent() { return &m_outputCCChanged; }

private:
    mutable std::recursive_mutex m_lock; // guards the two settings lists
    CInputMIDICCSettings m_inputSettings;
    CMIDICCSettings m_outputSettings;
    double m_defaultOutputRefreshRate = 50.0;
    Core::TValue<double, System::CMTEventProvider> m_outputRefreshRate{50.0};
    Core::TValue<int, System::CMTEventProvider> m_programChangeChannel{-1};
    Core::TValue<bool, System::CMTEventProvider> m_midiOutForInputParams{false};
    System::CMTEventProvider m_inputCCChanged;
    System::CMTEventProvider m_outputCCChanged;
};

// What every instance of the process shares; made on first use, destroyed at exit.
class IStaticSettings
{
public:
    // The first call of the process sets up the defaults; later calls do nothing.
    virtual void
    InitGlobalDefaults(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& inputs,
                       const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& outputs) = 0;
    virtual CAudioPluginDefaultSettings& GetDefaultSettings() = 0;
    // How many times the defaults were set up (1 once any instance was built).
    virtual int GetInitCount() const = 0;
    virtual ~IStaticSettings() = default;
};

// The process-wide static settings. The package description is read on the first call only.
IStaticSettings& GetStaticSettings(const IPackageInfo* packageInfo);

} // namespace Orlo::Audio::Plugin
