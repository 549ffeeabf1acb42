#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "core/command.h"
#include "formats/vst3/controller_interfaces.h"
#include "formats/vst3/plugin/param_adapters.h"
#include "formats/vst3/unknown_impl.h"

namespace Orlo::Audio::Plugin {
class CAudioPluginInternalsBase;
} // namespace Orlo::Audio::Plugin

namespace OrloExt::VST3Plugin {

class CVST3Plug;

// The edit controller of one instance, created and owned by the component, which hands it to the
// host. It works on the component's internals directly: the parameter list (the filter's inputs
// with Bypass first, its outputs, then "Factory Preset", 16 "MIDI Program Change" and 2,080
// "MIDI Controller" parameters for hosts that send MIDI as parameter changes), value texts, MIDI
// mapping, units and the program list. Host calls come on the main thread; the decoders and
// IsBypassed also serve the audio thread.
class CVST3Controller final
    : public Orlo::VST3::TUnknownImpl<Orlo::VST3::IEditController, Orlo::VST3::IMidiMapping, Orlo::VST3::IUnitInfo>
{
public:
    static constexpr int kMIDIChannels = 16;
    static constexpr int kControllersPerChannel = 130;
    static constexpr int kMIDIParamCount = 1 + kMIDIChannels + kMIDIChannels * kControllersPerChannel;
    static constexpr Orlo::VST3::ProgramListID kFactoryListId = 0x66616374; // "fact"

    // Connects the internals to the adapters; refreshLatency is the component's latency re-read.
    CVST3Controller(Orlo::Audio::Plugin::CAudioPluginInternalsBase& internals,
                    Orlo::Audio::Plugin::IThreadUpdateNotifier* notifier, Orlo::Core::ICommand* refreshLatency);

    CVST3ParamsAdapter& GetInputAdapters() { return m_inputs; }
    CConstVST3ParamsAdapter& GetOutputAdapters() { return m_outputs; }
    int GetInputCount() const { return m_inputs.GetCount(); }
    int GetOutputCount() const { return m_outputs.GetCount(); }
    Orlo::VST3::ParamID GetFactoryPresetId() const { return m_factoryPresetId; }
    Orlo::VST3::ParamID GetFirstProgramChangeId() const { return m_firstProgramChangeId; }
    Orlo::VST3::ParamID GetFirstMIDIControllerId() const { return m_firstMIDIControllerId; }
    // The factory presets the program list and "Factory Preset" offer (fixed per instance).
    int GetFactoryPresetCount() const { return m_factoryPresetCount; }

    // Audio thread too.
    bool DecodeMidiControllerId(Orlo::VST3::ParamID id, int& channel, int& controller) const;
    bool DecodeProgramChangeId(Orlo::VST3::ParamID id, int& channel) const;
    // The factory preset a normalised "Factory Preset" value names (0 to count - 1).
    int FactoryPresetOf(double normalized) const;
    // Read once a block: inline.
    bool IsBypassed() const { return m_inputs.GetCount() > 0 && m_inputs.GetAdapter(0)->GetValue() > 0.5; }

    // Main thread.
    void RestartLatencyChanged() { Restart(Orlo::VST3::kLatencyChanged); }
    void RestartParamTitlesChanged() { Restart(Orlo::VST3::kParamTitlesChanged); }
    void RestartParamValuesChanged() { Restart(Orlo::VST3::kParamValuesChanged); }
    // A restart asked for inside a host's call goes out from the main thread's queue later: a host
    // may hold a lock of its own around that call (Ardour around a program change) which its
    // restartComponent takes again.
    void RequestParamValuesRestart()
    {
        m_valuesRestart.store(kRestartWanted);
        m_valuesRestartPending.store(true);
    }
    // The one a loaded state asks for: dropped when the host hands the state to the controller
    // (setComponentState), as hosts then read the values themselves.
    void RequestStateValuesRestart()
    {
        int none = kNoRestart;
        m_valuesRestart.compare_exchange_strong(none, kRestartForState);
        m_valuesRestartPending.store(true);
    }
    // A restart that could not go out yet asks for the next turn, keeping what it was for.
    void RequestParamValuesRestartAgain() { m_valuesRestartPending.store(true); }
    bool TestAndClearParamValuesRestart() { return m_valuesRestartPending.exchange(false); }
    bool HasParamValuesRestart() const { return m_valuesRestartPending.load(); }
    // The restart that waited, sent now unless the host's getParamNormalized or
    // setParamNormalized is in progress on this thread (their pump runs queued work), which asks
    // again for later; nothing when it was dropped or already sent.
    void RestartParamValuesChangedOutsideValueCalls();
    void FlushEdits();
    void DetachAdapters();
    // While set, value changes and gestures of the adapters are not reported to the host (a state
    // being loaded: the host knows what it gave).
    void MuteHostEdits(bool muted) { m_muted.store(muted); }
    // Loads a factory preset for the host as the presets menu loads it, also the current one:
    // its values reach the host through one restart (kParamValuesChanged), never as edits. Main
    // thread. The values kept when a block chose it count as the host's own: those it changed
    // since (compared as floats, as hosts keep them) are applied over the preset. False when there
    // is no such preset.
    bool SelectFactoryPreset(int preset);
    // The host's pick (setParamNormalized of "Factory Preset"), loaded at once, inside its call.
    // Until the main thread's next turn outside the host's value calls (or the restart), a value
    // the host sets that is its value from before the pick, while the input still holds the
    // preset's, is the host sending back what it had set itself and changes nothing; any other
    // value is the user's and applies. Main thread.
    void PickFactoryPreset(int preset);
    void EndPickEcho() { m_valuesBeforePick.clear(); }
    // The inputs' values when the host chooses a factory preset that is to load later. Main thread.
    void RememberChosenValues();
    // Whether "Factory Preset" as hosts read it names preset already.
    bool ReadsFactoryPreset(int preset) const { return preset == FactoryPresetOf(GetFactoryPresetNormalized()); }
    // The inputs' values as the last preset or state loaded them, kept as hosts keep them (floats):
    // a host sending back the program it read changes nothing while they hold.
    void RememberLoadedValues();
    // A getParamNormalized or setParamNormalized of the host's in progress on this thread.
    static bool IsInsideValueCall();
    // Run at the start of the host's value calls: hands over what waits for the main thread
    // where the host's run loop does not.
    void SetMainThreadPump(Orlo::Core::ICommand* pump) { m_pump = pump; }
    // The component that owns the controller; the editor views keep it alive.
    void SetComponent(CVST3Plug* component) { m_component = component; }
    // The values the instance starts with (its declared defaults, or the default preset it
    // loads) become the defaults hosts show and reset to; call once the instance has loaded it.
    void RememberStartingValues();

    // IPluginBase
    Orlo::VST3::tresult initialize(Orlo::VST3::FUnknown* context) override;
    Orlo::VST3::tresult terminate() override;
    // IEditController
    Orlo::VST3::tresult setComponentState(Orlo::VST3::IBStream* state) override;
    Orlo::VST3::tresult setState(Orlo::VST3::IBStream* state) override;
    Orlo::VST3::tresult getState(Orlo::VST3::IBStream* state) override;
    Orlo::VST3::int32 getParameterCount() override;
    Orlo::VST3::tresult getParameterInfo(Orlo::VST3::int32 paramIndex, Orlo::VST3::ParameterInfo& info) override;
    Orlo::VST3::tresult getParamStringByValue(Orlo::VST3::ParamID id, Orlo::VST3::ParamValue valueNormalized,
                                              Orlo::VST3::String128 string) override;
    Orlo::VST3::tresult getParamValueByString(Orlo::VST3::ParamID id, Orlo::VST3::TChar* string,
                                              Orlo::VST3::ParamValue& valueNormalized) override;
    Orlo::VST3::ParamValue normalizedParamToPlain(Orlo::VST3::ParamID id, Orlo::VST3::ParamValue valueNormalized) override;
    Orlo::VST3::ParamValue plainParamToNormalized(Orlo::VST3::ParamID id, Orlo::VST3::ParamValue plainValue) override;
    Orlo::VST3::ParamValue getParamNormalized(Orlo::VST3::ParamID id) override;
    Orlo::VST3::tresult setParamNormalized(Orlo::VST3::ParamID id, Orlo::VST3::ParamValue value) override;
    Orlo::VST3::tresult setComponentHandler(Orlo::VST3::IComponentHandler* handler) override;
    Orlo::VST3::IPlugView* createView(Orlo::VST3::FIDString name) override;
    // IMidiMapping
    Orlo::VST3::tresult getMidiControllerAssignment(Orlo::VST3::int32 busIndex, Orlo::VST3::int16 channel,
                                                    Orlo::VST3::CtrlNumber midiControllerNumber,
                                                    Orlo::VST3::ParamID& id) override;
    // IUnitInfo
    Orlo::VST3::int32 getUnitCount() override;
    Orlo::VST3::tresult getUnitInfo(Orlo::VST3::int32 unitIndex, Orlo::VST3::UnitInfo& info) override;
    Orlo::VST3::int32 getProgramListCount() override;
    Orlo::VST3::tresult getProgramListInfo(Orlo::VST3::int32 listIndex, Orlo::VST3::ProgramListInfo& info) override;
    Orlo::VST3::tresult getProgramName(Orlo::VST3::ProgramListID listId, Orlo::VST3::int32 programIndex,
                                       Orlo::VST3::String128 name) override;
    Orlo::VST3::tresult getProgramInfo(Orlo::VST3::ProgramListID listId, Orlo::VST3::int32 programIndex,
                                       Orlo::VST3::CString attributeId, Orlo::VST3::String128 attributeValue) override;
    Orlo::VST3::tresult hasProgramPitchNames(Orlo::VST3::ProgramListID listId, Orlo::VST3::int32 programIndex) override;
    Orlo::VST3::tresult getProgramPitchName(Orlo::VST3::ProgramListID listId, Orlo::VST3::int32 programIndex,
                                            Orlo::VST3::int16 midiPitch, Orlo::VST3::String128 name) override;
    Orlo::VST3::UnitID getSelectedUnit() override;
    Orlo::VST3::tresult selectUnit(Orlo::VST3::UnitID unitId) override;
    Orlo::VST3::tresult getUnitByBus(Orlo::VST3::MediaType type, Orlo::VST3::BusDirection dir,
                                     Orlo::VST3::int32 busIndex, Orlo::VST3::int32 channel,
                                     Orlo::VST3::UnitID& unitId) override;
    Orlo::VST3::tresult setUnitProgramData(Orlo::VST3::int32 listOrUnitId, Orlo::VST3::int32 programIndex,
                                           Orlo::VST3::IBStream* data) override;

private:
    ~CVST3Controller() override;

    // The adapter of an input or output identifier; null for the others.
    CVST3ParamAdapter* FindAdapter(Orlo::VST3::ParamID id) const;
    void FillParameterInfo(const CVST3ParamAdapter& adapter, bool output, Orlo::VST3::ParameterInfo& info) const;
    // "Factory Preset" as hosts read it: the current program's position when it is a factory
    // preset, else 0.
    double GetFactoryPresetNormalized() const;
    bool HoldsLoadedValues() const;
    bool IsPickEcho(int index, Orlo::VST3::ParamValue value) const;
    void Restart(Orlo::VST3::int32 flags);
    void OnRefresh();
    void OnSetDirty();
    void Pump()
    {
        if (m_pump)
            m_pump->Execute();
    }

    Orlo::Audio::Plugin::CAudioPluginInternalsBase& m_internals;
    Orlo::VST3::TPtr<Orlo::VST3::IComponentHandler> m_handler;
    Orlo::VST3::TPtr<Orlo::VST3::IComponentHandler2> m_handler2;
    Orlo::Audio::Plugin::IThreadUpdateNotifier* m_notifier;
    std::atomic<bool> m_muted{false};
    // Marks a getParamNormalized or setParamNormalized in progress on the calling thread.
    class CInsideValueCall
    {
    public:
        CInsideValueCall();
        ~CInsideValueCall();
    };
    // What the waiting values restart is for; m_valuesRestartPending asks the tick to post it.
    enum { kNoRestart, kRestartForState, kRestartWanted };
    std::atomic<int> m_valuesRestart{kNoRestart};
    std::atomic<bool> m_valuesRestartPending{false};
    std::array<double, kMIDIChannels * kControllersPerChannel> m_controllerValues{};
    std::array<double, kMIDIChannels> m_programChangeValues{};
    std::vector<double> m_startingValues; // by input parameter id
    std::unique_ptr<std::atomic<float>[]> m_loadedValues; // by input parameter id
    std::vector<float> m_chosenValues; // by input parameter id, when a block chose the preset
    // By input parameter id, as the host held them before its pick; empty once its echo is over.
    std::vector<float> m_valuesBeforePick;
    CVST3ParamsAdapter m_inputs;
    CConstVST3ParamsAdapter m_outputs;
    Orlo::VST3::ParamID m_factoryPresetId;
    Orlo::VST3::ParamID m_firstProgramChangeId;
    Orlo::VST3::ParamID m_firstMIDIControllerId;
    int m_factoryPresetCount = 0;
    Orlo::Core::TCommand<CVST3Controller> m_refreshCommand{this, &CVST3Controller::OnRefresh};
    Orlo::Core::TCommand<CVST3Controller> m_setDirtyCommand{this, &CVST3Controller::OnSetDirty};
    Orlo::Core::ICommand* m_refreshLatency;
    Orlo::Core::ICommand* m_pump = nullptr;
    CVST3Plug* m_component = nullptr;
};

} // namespace OrloExt::VST3Plugin
