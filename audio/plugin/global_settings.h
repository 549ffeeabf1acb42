#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/plugin/data_paths.h"
#include "audio/plugin/midi_controller.h"
#include "core/value_holders.h"

namespace Orlo::DataModel::Objects {
class IConstParamInfo;
} // namespace Orlo::DataModel::Objects

namespace Orlo::Audio::Plugin {

class IPackageInfo;

// The process-wide defaults every instance follows, kept in the per-user file "global.pref"
// (root "GlobalSettings", version 4): the global skin, the default MIDI CC mappings of the
// inputs and outputs, the output refresh rate, the program change channel and MIDI out of input
// parameters. Any thread; values hold thread-safe change events fired on the caller's thread.
class CAudioPluginDefaultSettings final : public virtual Serialization::ISerializable
{
public:
    // paths: borrowed, may be null (no file, default skin ""); must outlive the settings.
    explicit CAudioPluginDefaultSettings(const IAudioPluginDataPath* paths = nullptr);
    CAudioPluginDefaultSettings(const CAudioPluginDefaultSettings&) = delete;
    CAudioPluginDefaultSettings& operator=(const CAudioPluginDefaultSettings&) = delete;

    // Sizes the CC settings for the inputs (Bypass first) and outputs of the product and gives
    // them the default mapping.
    void InitDefaults(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& inputs,
                      const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& outputs);

    // Back to the defaults, then whatever the file holds; a missing or broken file leaves the
    // defaults. The program change channel and the MIDI-out switch keep their values.
    void Load();
    // Writes the file (creating its folder); false when it could not be written.
    bool Save() const;

    // The rate the product asks for; the rate in force takes it until a settings file says else.
    void SetDefaultOutputRefreshRate(double rate);
    double GetDefaultOutputRefreshRate() const;

    void SetSkinFile(const char* path);
    Core::CCharString GetSkinFile() const;
    Core::CCharString GetDefaultSkinFile() const;
    // Skin files the user chose on this machine (with "Load..." or as typed in the settings): a
    // state or preset may show them although they lie outside the skins folders. The newest
    // kMaxChosenSkinFiles are kept, in the file's "chosenSkinFiles" (one per line) once there is
    // one. True when the path was new; a path with a line break or another control character is
    // refused.
    static constexpr std::size_t kMaxChosenSkinFiles = 64;
    bool AddChosenSkinFile(const char* path);
    bool IsChosenSkinFile(const char* path) const;
    // The same for preset files the user picked ("Load...", "Save As..."), in "chosenPresetFiles":
    // a session's state may name one outside the presets folders for "Save" only if it was picked
    // on this machine.
    bool AddChosenPresetFile(const char* path);
    bool IsChosenPresetFile(const char* path) const;

    // Copies of the CC settings into an instance's controller, and back from the dialog. Each
    // setter fires its event after the copy.
    void CopyInputCCSettingsTo(Containers::IVector<IMIDICCSetting>& settings) const;
    void CopyOutputCCSettingsTo(Containers::IVector<IMIDICCSetting>& settings) const;
    void SetInputCCSettings(const Containers::IVector<IMIDICCSetting>& settings);
    void SetOutputCCSettings(const Containers::IVector<IMIDICCSetting>& settings);
    // The default mappings: inputs on channel 0 with CC 0, 1, ... (from channel 1 on, 128 per
    // channel, when there are 128 or more), automation on; outputs from channel 1, CC 1 on,
    // automation off; MIDI off and the parameter's range everywhere.
    void ResetInputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const;
    void ResetOutputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const;

    Core::TValue<double, System::CMTEventProvider>& GetOutputRefreshRate() { return m_outputRefreshRate; }
    // -1 none, 0 any channel, 1 to 16.
    Core::TValue<int, System::CMTEventProvider>& GetProgramChangeChannel() { return m_programChangeChannel; }
    Core::TValue<bool, System::CMTEventProvider>& GetMidiOutForInputParamsEnabled()
    {
        return m_midiOutForInputParams;
    }
    Core::IEventProvider* GetInputCCSettingsChangedEvent() { return &m_inputCCChanged; }
    Core::IEventProvider* GetOutputCCSettingsChangedEvent() { return &m_outputCCChanged; }

    // ISerializable: the file's record. Reading takes as many "item" entries as there are
    // parameters.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    struct CRange
    {
        double min;
        double max;
    };

    static void ResetSettings(Containers::IVector<IMIDICCSetting>& settings, const std::vector<CRange>& ranges,
                              bool input);

    const IAudioPluginDataPath* m_paths;
    mutable std::recursive_mutex m_lock; // guards the two settings lists, their ranges, the skin
    Core::CCharString m_skinFile;
    std::vector<std::string> m_chosenSkinFiles; // resolved, oldest first
    std::vector<std::string> m_chosenPresetFiles; // the same
    CMIDICCSettings m_inputSettings;
    CMIDICCSettings m_outputSettings;
    // Each parameter's minimum and maximum.
    std::vector<CRange> m_inputRanges;
    std::vector<CRange> m_outputRanges;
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
    // The first call of the process sets up the defaults and loads the settings file; later
    // calls do nothing.
    virtual void
    InitGlobalDefaults(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& inputs,
                       const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& outputs) = 0;
    virtual CAudioPluginDefaultSettings& GetDefaultSettings() = 0;
    virtual const IAudioPluginDataPath* GetDataPaths() const = 0;
    // How many times the defaults were set up (1 once any instance was built).
    virtual int GetInitCount() const = 0;
    virtual ~IStaticSettings() = default;
};

// The data paths and the default settings every instance of a process shares. Tests make their
// own with paths of their choosing.
class CAudioPluginStaticSettings final : public IStaticSettings
{
public:
    explicit CAudioPluginStaticSettings(std::unique_ptr<IAudioPluginDataPath> paths);

    // IStaticSettings
    void InitGlobalDefaults(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& inputs,
                            const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& outputs) override;
    CAudioPluginDefaultSettings& GetDefaultSettings() override { return m_settings; }
    const IAudioPluginDataPath* GetDataPaths() const override { return m_paths.get(); }
    int GetInitCount() const override { return m_initCount.load(); }

private:
    std::unique_ptr<IAudioPluginDataPath> m_paths;
    std::mutex m_initLock;
    std::atomic<int> m_initCount{0};
    CAudioPluginDefaultSettings m_settings{m_paths.get()};
};

// The process-wide static settings. The package description is read on the first call only.
IStaticSettings& GetStaticSettings(const IPackageInfo* packageInfo);

} // namespace Orlo::Audio::Plugin
