#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/dsp/bypass_crossfade.h"
#include "audio/dsp/filter.h"
#include "audio/dsp/filter_product_info.h"
#include "audio/dsp/filter_variations.h"
#include "audio/dsp/output_data_sync.h"
#include "audio/dsp/params_values.h"
#include "audio/midi/buffer_midi_target.h"
#include "audio/plugin/custom_property_init.h"
#include "audio/plugin/deferred_events.h"
#include "audio/plugin/dsp_state_property.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/midi_controller.h"
#include "audio/plugin/mt_capture_factories.h"
#include "audio/plugin/package_info.h"
#include "audio/plugin/plugin_description.h"
#include "audio/plugin/plugin_model.h"
#include "audio/plugin/presets_manager.h"
#include "audio/plugin/undo_param_record.h"
#include "system/singleton_instance.h"
#include "audio/plugin/vector_mux.h"
#include "core/command.h"
#include "core/data_stream.h"
#include "core/locks.h"
#include "core/undo_history.h"
#include "core/value_holders.h"
#include "datamodel/delay_load_handler.h"
#include "datamodel/object_info.h"
#include "datamodel/object_metadata.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "system/message_loop.h"
#include "system/performance_counter.h"
#include "system/thread_invokers.h"

namespace Orlo::DataModel::Objects {
class CMTCaptureParam;
} // namespace Orlo::DataModel::Objects

namespace Orlo::Serialization {
class CXmlDataObject;
} // namespace Orlo::Serialization

namespace Orlo::Audio::Plugin {

// The smoothed and peak CPU load of the processing, 1.0 being a whole block's time.
class ICpuMeter
{
public:
    virtual double GetCpuLoad() const = 0;
    virtual double GetMaxCpuLoad() const = 0;
    virtual ~ICpuMeter() = default;
};

// Told by the skin objects when a skin starts or stops using the CPU load objects.
class IConnectNotify
{
public:
    virtual void SetConnected(bool connected) = 0;
    virtual ~IConnectNotify() = default;
};

using CInputParamObjects = Containers::IVector<DataModel::Objects::ICaptureParam>;

// The format-independent core of one plug-in instance: the filter with "Bypass" in front of its
// inputs, the MIDI controller, the block framing around the filter, MIDI control of parameters
// and programs, output pacing, and the timers on the message-loop thread all instances share.
// Built and destroyed on the host's main thread. The audio thread runs TryBeginBlock ... EndBlock
// and the MIDI handlers; those neither wait, allocate nor do I/O, and announce nothing until the
// block is over (DispatchDeferredEvents). Lock order: processing lock, then changes lock, then
// filter lock; processing lock, then output objects lock, then filter lock. The audio thread only
// tries the processing, changes, filter, output objects and presets locks; the watchdog only
// tries the processing lock.
class CCoreWrapperRegistry;

class CAudioPluginInternalsBase : public virtual ICpuMeter,
                                  public virtual IConnectNotify,
                                  public virtual ICustomPropertyFactory,
                                  public virtual Serialization::ISerializable
{
public:
    CAudioPluginInternalsBase(const CAudioPluginDescription& description, IStaticSettings& staticSettings,
                              const char* hostFormatName);
    CAudioPluginInternalsBase(const CAudioPluginInternalsBase&) = delete;
    CAudioPluginInternalsBase& operator=(const CAudioPluginInternalsBase&) = delete;
    ~CAudioPluginInternalsBase() override;

    // Construction and lifecycle.

    // Removes the timers, detaches the GUI object and destroys the filter. Runs once.
    void Shutdown();
    bool IsShutDown() const { return m_shutDown; }
    System::ITimerProvider* GetTimerProvider();
    Core::IEventProvider* GetIOChangedEvent() { return &m_ioChangedEvent; }
    // Fires when an input object, the GUI object or the selected I/O configuration changes.
    Core::IEventProvider* GetChangedEvent() { return &m_changedEvent; }
    // The periodic commands registered on the shared thread (tests and diagnostics).
    bool HasCaptureSyncTimer() const { return m_captureSyncTimerAdded; }
    bool HasWatchdogTimer() const { return m_watchdogTimerAdded; }
    bool HasProgramChangeTimer() const { return m_programChangeTimerAdded; }
    // Runs of this instance's timers on the shared thread so far (tests and diagnostics).
    int64_t GetTimerRunCount() const { return m_timerRuns.load(std::memory_order_relaxed); }
    // The editor runs this on its own thread now and then.
    void MainThreadJob();
    // Frees superseded custom-property values on the calling thread, which becomes the only
    // thread allowed to free them.
    void ReleaseCustomPropertyValues();
    GUI::CMainThreadInvoker* GetMainThreadInvoker() { return m_mainThreadInvoker.get(); }

    // What the instance is made of.

    DSP::IFilter* GetFilter() { return m_filter.get(); }
    // A new property over the filter's internal state, exchanged under the filter lock. The
    // caller owns it; it must die before the filter (before Shutdown).
    std::unique_ptr<CDSPStateProperty> CreateDSPStateProperty();
    IPluginGUI* GetGUI() { return m_gui.get(); }
    // Bypass, then the filter's inputs.
    const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& GetInputParamsInfo() const
    {
        return m_inputs;
    }
    const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& GetOutputParamsInfo() const
    {
        return m_outputs;
    }
    CMIDIController& GetMIDIController() { return m_midiController; }
    const DataModel::CObjectInfo& GetMIDIControllerInfo() const { return m_midiControllerInfo; }
    CGUIConnections& GetGUIConnections() { return m_guiConnections; }
    // The instance's model files, connected by ConnectModel.
    CAudioPluginModel& GetPluginModel() { return *m_pluginModel; }
    const CAudioPluginOptions& GetOptions() const { return m_options; }
    const DSP::IConstFilterProductInfo* GetProductInfo() const { return m_productInfo.get(); }
    DSP::CFilterBypassManager& GetBypassManager() { return m_bypassManager; }
    DSP::IOutputDataSync& GetOutputDataSyncInUse();
    DSP::COutputDataSync& GetOwnOutputDataSync() { return m_outputDataSync; }
    DataModel::Objects::CMTCaptureParam* GetPrivateOutput(int index);
    int GetPrivateOutputCount() const { return int(m_privateOutputs.size()); }
    // The input strings, curves, surfaces and custom properties (guarded by the changes lock)
    // and the outputs of those kinds (guarded by the output objects lock), one per filter item.
    CInputStrings& GetInputStrings() { return m_inputStrings; }
    CInputCurves& GetInputCurves() { return m_inputCurves; }
    CInputSurfaces& GetInputSurfaces() { return m_inputSurfaces; }
    CInputCustomProperties& GetInputCustomProperties() { return m_inputCustomProperties; }
    COutputStrings& GetOutputStrings() { return m_outputStrings; }
    COutputCurves& GetOutputCurves() { return m_outputCurves; }
    COutputSurfaces& GetOutputSurfaces() { return m_outputSurfaces; }
    COutputCustomProperties& GetOutputCustomProperties() { return m_outputCustomProperties; }
    // Initialisers that hand new custom-property values the hosting context.
    DataModel::Objects::ICustomPropertyInitFactory& GetCustomPropertyInitFactory()
    {
        return m_customPropInitFactory;
    }
    // One per input custom property: applies a value that finishes loading after it was read.
    DataModel::Objects::CCustomPropertyDelayLoadHandler& GetDelayLoadHandler(int index)
    {
        return *m_delayLoadHandlers[std::size_t(index)];
    }
    // The plug-in hosting layer of the process (borrowed; null: none; CHostContextApplier at
    // start). Instances built later hand their custom-property values the hosting context
    // through it.
    static void SetHostContextApplier(IHostContextApplier* applier);
    static IHostContextApplier* GetHostContextApplier();
    // The settings objects the hosting context hands values as their preferences (borrowed,
    // null: none); they live on the main thread.
    void SetSettingsObjects(const Runtime::INamedObjectsFactory* objects) { m_settingsObjects = objects; }
    PluginHost::HostSettings GetHostSettings();
    int GetDefaultPresetMode() const { return m_options.defaultPresetMode; }

    // Values that skins and the state see.
    Core::TValue<bool, System::CMTEventProvider>& GetMIDIInputDefault() { return m_midiInputDefault; }
    Core::TValue<bool, System::CMTEventProvider>& GetMIDIOutputDefault() { return m_midiOutputDefault; }
    Core::TValue<bool, System::CMTEventProvider>& GetCyclePresetsInBank() { return m_cyclePresetsInBank; }
    Core::TValue<int, System::CMTEventProvider>& GetProgramChangeChannel() { return m_programChangeChannel; }
    Core::TValue<int, System::CMTEventProvider>& GetConnectedInputs() { return m_connectedInputs; }
    Core::TValue<int, System::CMTEventProvider>& GetConnectedOutputs() { return m_connectedOutputs; }
    Core::TValue<int, System::CMTEventProvider>& GetInputBuses() { return m_inputBuses; }
    Core::TValue<int, System::CMTEventProvider>& GetOutputBuses() { return m_outputBuses; }
    Core::TValue<int, System::CMTEventProvider>& GetSelectedIOConfig() { return m_selectedIOConfig; }
    Core::TValue<double, System::CMTEventProvider>& GetSampleRate() { return m_sampleRate; }
    Core::TValue<double, System::CMTEventProvider>& GetMaxBlockSize() { return m_maxBlockSize; }
    Core::TValue<int, System::CMTEventProvider>& GetLatency() { return m_latency; }

    // Connection of the format adapter's parameter objects (borrowed; they must outlive the
    // connection; null disconnects, and so does Shutdown). Inputs count Bypass first; outputs
    // follow the filter's public outputs. The outputs-updated command runs after each paced
    // output update.
    void ConnectParamObjects(CInputParamObjects* inputs, CInputParamObjects* outputs);
    // The format adapter's one connection, on the main thread before processing: its parameter
    // objects become the instance's, the connection record is completed and handed to the GUI
    // object, and outputsUpdated runs after each paced output update. itemDirty (may be null)
    // is told when a string, curve, surface or custom-property capture changes.
    void ConnectModel(CInputParamObjects* inputs, CInputParamObjects* outputs, Core::ICommand* itemDirty,
                      Core::ICommand* outputsUpdated);
    bool AreInputParamsConnected() const { return m_inputParams.load() != nullptr; }
    // The connected parameter objects (null before ConnectModel and after Shutdown).
    CInputParamObjects* GetInputParamObjects() const { return m_inputParams.load(); }
    CInputParamObjects* GetOutputParamObjects() const { return m_outputParams.load(); }
    // Fires once after SyncOutputCaptures handed changed output strings, curves, surfaces or
    // custom properties over (after each of them notified), outside the output objects lock.
    Core::IEventProvider* GetOutputObjectsChangedEvent() { return &m_outputObjectsChangedEvent; }
    void SetOutputsUpdatedCommand(Core::ICommand* command) { m_outputsUpdated.store(command); }
    // Runs at the end of every watchdog tick (borrowed; null: none). A format's own timers stay
    // stopped while idle and are started again from here.
    void SetWatchdogTickCommand(Core::ICommand* command) { m_watchdogTicked.store(command); }
    // Where program changes and preset steps go (borrowed; null: they are only recorded).
    void SetProgramChangeTarget(IProgramChangeTarget* target) { m_programChangeTarget.store(target); }
    // The presets manager's current program and the first program of each bank.
    void SetCurrentProgram(int program);
    int GetCurrentProgram() const;
    void SetBankTable(const std::vector<int>& firstPrograms);
    int GetCurrentBank() const { return m_bankNumber.load(); }
    // Set by the state reader for the time of a load: the watchdog stays still.
    void SetStateLoadInProgress(bool loading) { m_stateLoadInProgress.store(loading); }

    // State: one keyed record for host states, presets ("ApplicativeContext" "Preset"), the
    // user default ("Init") and undo snapshots. Main thread (or the presets job).

    // Writes the record; false when a write that matters failed.
    bool Serialize(Serialization::IWriteDataStream& stream) const;
    // Reads the record; what is missing takes its default (complete stream) or stays
    // (incremental stream). Always true.
    bool DeSerialize(Serialization::IReadDataStream& stream);
    // The host's getState: nothing (and true) when the product disables state saving.
    bool SerializeForHost(Serialization::IWriteDataStream& stream) const;
    // The host's setState.
    bool DeSerializeForHost(Serialization::IReadDataStream& stream);
    // document: the record just written (Serialize) for a host's state (presetFile null: its
    // compact text) or a preset file (its indented text). A text past a state's bound
    // (GetMaxHostStateText) is written again without the skin's persistent data, said in the
    // skin's log and the process's output: what a skin keeps never costs the plug-in's own
    // state. False, told, when the text is past the bound even so (nothing is to be saved).
    // Runs where the record was written; the skin is not touched.
    bool FitToStateBound(Serialization::CXmlDataObject& document, const char* presetFile) const;
    // ISerializable
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override { return Serialize(stream); }
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override { return DeSerialize(stream); }
    bool IsStateLoadInProgress() const { return m_stateLoadInProgress.load(); }

    // The undo history of the instance's state (snapshots in the "Undo" context). Main thread.
    Serialization::CIncrementalHistoryManager& GetUndoHistory() { return m_undoHistory; }
    // What its steps hold of the input parameters (the user's edits, not the host's).
    CUndoParamRecord& GetUndoParams() { return m_undoParams; }

    // Presets. The manager lives as long as the instance.
    CPresetsManager& GetPresetsManager() { return *m_presets; }
    const CPresetsManager& GetPresetsManager() const { return *m_presets; }
    // The user's or the factory default preset, else every parameter at its default; false
    // when the default preset could not be loaded.
    bool LoadInitialState() { return m_presets->LoadInitialState(); }
    // Every input parameter object takes its description's default.
    void ResetParamsToDefaults();
    System::CCriticalSection& GetPresetsLock() const { return m_presetsLock; }
    // The locks the audio thread only tries (tests hold them to show that blocks go on).
    System::CCriticalSection& GetChangesLock() { return m_changesLock; }
    System::CLightCriticalSection& GetOutputObjectsLock() { return m_outputObjectsLock; }
    System::CCriticalSection& GetFilterLock() { return m_filterLock; }
    const IAudioPluginDataPath* GetDataPaths() const { return m_staticSettings.GetDataPaths(); }
    CAudioPluginDefaultSettings& GetDefaultSettings() { return m_staticSettings.GetDefaultSettings(); }

    // Prepare for processing.

    // False only when the setup asked for the initial state and the default preset could not be
    // loaded (the preparation itself still ran).
    bool Prepare(double sampleRate, const ProcessSetup& setup);
    bool IsPrepared() const { return m_prepared.load(); }
    const ProcessSetup& GetLastSetup() const { return m_lastSetup; }
    void FillAudioInitRecord(AudioInitRecord& record) const;
    int GetMIDIGestureLength() const { return m_midiGestureLength; }
    // Per-sample slope limits of the filter's inputs (0: none).
    const DSP::CDynamicParamsValues& GetMaxSteps() const { return m_maxSteps; }
    const DSP::CDynamicParamsValues& GetMinSteps() const { return m_minSteps; }

    // Block framing, in the order a format adapter calls it. Audio thread.

    // The audio thread's start of a block: it never waits. False when another thread holds the
    // processing lock (a preparation, the watchdog's block while the host was idle): the caller
    // then leaves the filter, the MIDI and the changes alone and ends with EndSkippedBlock. From
    // here to the block's end the parameter objects' and output objects' notifications wait in
    // the instance's queue (see DispatchDeferredEvents).
    // Inline, as EndBlock: every block makes both calls.
    bool TryBeginBlock()
    {
        MarkProcessCalled();
        // Entered also when the block is skipped: its parameter writes still announce themselves
        // after it, and no other thread posts to this queue.
        m_deferredEvents.Enter();
        if (!m_processingLock.TryLock()) {
            m_skippedBlocks.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        if (!m_processingActive.load(std::memory_order_relaxed))
            m_processingActive.store(true);
        if (m_options.cpuTimingEnabled && m_cpuMeterInUse.load())
            m_cpuWatch.Start();
        return true;
    }
    void EndSkippedBlock();
    // The same lock taken by waiting, for a format's own work on other threads (activation, bus
    // changes): process stays out until EndBlock (0).
    void BeginBlock();
    // The MIDI of other threads queued for this block, appended to events (time order kept by
    // the caller's sort); true when any was appended. Only while the processing lock is held.
    bool PullBufferedMIDI(MIDI::CMIDIEvents& events, int numSamples)
    {
        return !m_midiInputBuffer.IsEmpty() && PullDueMIDI(events, numSamples);
    }
    // True for a control change while the input objects are connected; the caller then stores
    // lastMessage into the controller's last message once per block.
    bool HandleMIDIEvent(const MIDI::IConstMIDIEvent& event, CMIDICCMessageRecord& lastMessage);
    // The changes to apply in this block, or null. overrideValues: one pointer per input
    // parameter or none.
    const DSP::IConstFilterPropertiesVariations* TakePendingChanges(int numSamples, const double* const* overrideValues)
    {
        // Plain reads first: without a write, a recheck, overrides or a first application there
        // is nothing to collect, and the usual still block makes no call. What else writes the
        // recheck state holds the processing lock, as the caller does.
        const bool maybe = m_blockParamsWritten || m_paramsChanged.load(std::memory_order_acquire) ||
                           m_objectsChanged.load(std::memory_order_acquire) ||
                           m_changesPending.load(std::memory_order_acquire) || m_recheckParams ||
                           m_recheckAllParams || !m_changesApplied || overrideValues;
        const DSP::IConstFilterPropertiesVariations* result =
            maybe ? CollectPendingChanges(numSamples, overrideValues) : nullptr;
        m_firstBlockDone = m_firstBlockDone || numSamples > 0;
        return result;
    }
    // After the filter ran with the record TakePendingChanges gave.
    void FinishBlockChanges();
    // Bypass as the input objects hold it.
    bool IsBypassed() const;
    void PostBlock(int numSamples)
    {
        if (!m_filter || !m_filter->GetOutputDataSync())
            m_outputDataSync.Advance(numSamples);
        UpdateParamCountdowns(numSamples);
    }
    void UpdateParamCountdowns(int numSamples)
    {
        if (m_countdownsRunning)
            RunParamCountdowns(numSamples);
    }
    // The filter's idle work, for a filter that asked for its lock; inline for the others.
    void FilterIdleAfterBlock()
    {
        if (m_filterLockNeeded && m_filter)
            RunFilterIdle();
    }
    void EndBlock(int numSamples)
    {
        if (m_options.cpuTimingEnabled)
            StopCpuWatch(numSamples);
        if (m_filter) {
            const int latency = m_filter->GetLatency();
            // On the audio thread an unchanged latency has nothing to publish.
            if (!OnAudioThread() || m_blockLatency.load(std::memory_order_relaxed) != latency)
                PublishBlockLatency(latency);
        }
        m_deferredEvents.Leave();
        m_processingLock.Unlock();
        MarkProcessCalled();
    }

    // A write to input (Bypass first) on the audio thread, whose notification waits for the end
    // of the block: the block reads the input at once all the same.
    void MarkParamWritten(int input)
    {
        if (input < 0 || input >= m_paramWords * 64)
            return;
        m_paramWrittenBits[std::size_t(input) >> 6].fetch_or(uint64_t(1) << (input & 63),
                                                             std::memory_order_release);
        m_paramsChanged.store(true, std::memory_order_release);
    }
    // The same for a write of a block that holds the processing lock (TryBeginBlock succeeded):
    // a plain bit of the block's own, which the block's TakePendingChanges takes, without an
    // atomic read-modify-write per parameter.
    void MarkParamWrittenInBlock(int input)
    {
        if (input < 0 || input >= m_paramWords * 64)
            return;
        m_blockWrittenBits[std::size_t(input) >> 6] |= uint64_t(1) << (input & 63);
        m_blockParamsWritten = true;
    }

    // Outside blocks.

    // Runs what the audio thread's blocks announced since the last call (parameter values,
    // gestures, outputs, latency, the last MIDI message), in order, on the calling thread (the
    // shared message-loop thread: the watchdog and a format's own tick call it). Returns the
    // number of notifications run.
    int DispatchDeferredEvents();
    bool HasDeferredEvents() const;
    CDeferredEvents& GetDeferredEvents() { return m_deferredEvents; }
    // Blocks that found the processing lock held and skipped the filter (diagnostics).
    int64_t GetSkippedBlockCount() const { return m_skippedBlocks.load(std::memory_order_relaxed); }

    // Waits for the changes lock; the filter takes every collected change at once.
    void ApplyPendingChangesNow();
    // Marks changes to collect even when no value differs (update triggers).
    void MarkChangesPending() { m_changesPending.store(true); }
    // False only when wait is false and the output objects lock was busy.
    bool SyncOutputCaptures(bool wait);
    // The same without writing the output parameter objects, for a caller that wrote them itself.
    bool SyncOutputObjects(bool wait);
    // The text of the "display_name" item of input index (the system's: Bypass, 0, has none) or of
    // output index, the name hosts show for it; false when the parameter has no such item.
    // Main thread.
    bool GetParamDisplayName(bool output, int index, Core::CCharString& name) const;
    bool TestAndClearParamTitlesChanged();
    bool HasParamTitlesChanged() const { return m_paramTitlesChanged.load() != 0; }
    void MarkParamTitlesChanged() { m_paramTitlesChanged.store(1); }
    // The program job's 50 ms timer: applies pending program changes here, or queues them for the
    // main thread when the options say so. Nothing happens, and nothing is posted, while none waits.
    void OnProgramChangeTimer();
    // The watchdog's tick and the block it runs while the host is idle.
    void OnWatchdogTimer();
    void OnCaptureSyncTimer();
    void RunVirtualBlock();
    bool IsProcessingActive() const { return m_processingActive.load(); }

    // MIDI in and out.

    // Queues an event for the next block; only while the processing lock is held.
    MIDI::IMIDITarget& GetBufferedMIDIInput() { return m_midiInputBuffer; }
    void ApplyPendingProgramChanges();
    bool MakeInputParamMIDIEvent(int index, MIDI::IMIDIEvent& event, int repeat);
    // kind 0 bank select MSB, 1 bank select LSB, 2 program change.
    bool MakeProgramMIDIEvent(int kind, MIDI::IMIDIEvent& event, int repeat);
    bool MakeOutputParamMIDIEvent(int index, MIDI::IMIDIEvent& event);
    double CCValueToParamValue(int index, int cc) const;
    int ParamValueToCCValue(int index, double value) const;
    int OutputParamValueToCCValue(int index, double value) const;
    // Program and bank last received or sent on a channel (1 to 16); -1 when none.
    int GetLastProgram(int channel) const;
    int GetLastBank(int channel) const;
    // What the MIDI input asked for and the jobs have not applied yet (tests, skins).
    bool IsProgramChangePending() const { return m_programChangePending.load() != 0; }
    int GetPendingBank() const { return m_bank.load(); }
    int GetPendingProgram() const { return m_program.load(); }
    int GetPendingPresetSteps() const { return m_presetSteps.load(); }
    int GetPendingBankSteps() const { return m_bankSteps.load(); }

    // ICpuMeter
    double GetCpuLoad() const override { return m_cpuLoad.load(); }
    double GetMaxCpuLoad() const override { return m_cpuMaxLoad.load(); }

    // IConnectNotify
    void SetConnected(bool connected) override { m_cpuMeterInUse.store(connected); }

    // ICustomPropertyFactory: a DSP state property the caller owns (see CreateDSPStateProperty).
    DataModel::Objects::ICaptureCustomProperty* CreateDSPStatePropertyValue() override
    {
        return CreateDSPStateProperty().release();
    }

    // The counter that times the shared thread's timers when it is created next (null: the
    // system's). Tests freeze it and drive the timers by hand. Borrowed; must outlive the thread.
    static void SetSharedLoopCounter(const System::IPerformanceCounter* counter);
    // The shared thread, or null when no instance holds it.
    static System::CMessageLoopThread* PeekSharedLoop();

    // The counter the CPU meter reads; for tests. Borrowed.
    void SetPerformanceCounter(const System::IPerformanceCounter* counter);

private:
    // The watchdog's own work, before the tick command.
    void RunWatchdog();
    using CSharedLoop = Core::TSingletonInstance<System::CMessageLoopThread, CAudioPluginInternalsBase,
                                                 System::CCriticalSection>;

    static System::CMessageLoopThread* CreateSharedLoop();
    System::CMessageLoopThread* AcquireLoop() { return m_sharedLoop.Get(&CreateSharedLoop); }
    bool HasInputObjects() const;
    // The custom properties' "self_plugin" and "update_triggers" metadata (ConnectModel).
    void ConnectCustomPropertyMetadata();
    void BuildCaptureFactories();
    void InitCustomProperties();
    // Under the changes lock: values that follow the rate or the audio set-up get new copies.
    void UpdateCustomPropertiesForPrepare(double sampleRate);
    void DetachCustomPropertyValues();
    void SetCustomPropertyOwner(uint32_t threadId, bool restricted);
    void SyncCaptures();
    // Under the output objects lock: the output objects the filter flagged take its values.
    bool BindChangedOutputObjects();
    void NotifyChangedOutputObjects();
    void FireModelChanged() { m_changedEvent.Notify(); }
    void OnProgramChangeChannelChanged()
    {
        m_programChangeChannelSeen.store(m_programChangeChannel.GetValue());
    }
    void OnSelectedIOConfigChanged();
    void OnGlobalInputCCSettingsChanged();
    void OnGlobalOutputCCSettingsChanged();
    void OnGlobalRefreshRateChanged();
    void OnGlobalMIDIOutChanged();
    void ComputeSlopeLimits(double sampleRate);
    // Under the processing lock and the changes lock; true when anything is to be applied.
    bool CollectChanges(const double* const* overrideValues);
    // The parameters' part: under the processing lock only.
    bool CollectParamChanges(const double* const* overrideValues);
    // The input objects' part: under the changes lock too.
    bool CollectObjectChanges();
    // With the options' timing on.
    void StopCpuWatch(int numSamples);
    void RunFilterIdle();
    // EndBlock's latency: set now off the audio thread, announced after the block on it.
    void PublishBlockLatency(int latency);
    void UpdateCpuMeter(int numSamples);
    void SelectProgram(int bank, int program, int channel);
    // Picks the channel to send value on: ch 1 to 16 fixed, 0 scans from the cursor. 0 when
    // nothing is to be sent.
    int PickChannel(int settingChannel, int repeat, int value, const std::atomic<int>* memory);
    void DisconnectGlobalSettings();
    void ReleaseDisplayNames();
    // Parts of the state record.
    bool WriteInputObjects(Serialization::IWriteDataStream& stream) const;
    // newLayout: the stream keeps these groups (version 3 on, or incremental); otherwise every
    // object takes its default.
    void ReadInputObjects(Serialization::IReadDataStream& stream, bool newLayout);
    bool WriteProgramState(Serialization::IWriteDataStream& stream) const;
    void ReadProgramState(Serialization::IReadDataStream& stream);
    bool WriteMIDIState(Serialization::IWriteDataStream& stream, bool preset) const;
    void ReadMIDIState(Serialization::IReadDataStream& stream, bool preset, bool controllerLocked);

    std::unique_ptr<DSP::IFilter> m_filter;
    std::unique_ptr<IPluginGUI> m_gui;
    DSP::CFilterBypassManager m_bypassManager;
    DSP::CParamInfos m_bypassInfo;
    // Copies of the filter's descriptions: they outlive the filter, which Shutdown destroys.
    DSP::CParamInfos m_filterInputs;
    DSP::CParamInfos m_outputs;
    Containers::TConstVectorMux<DataModel::Objects::IConstParamInfo> m_inputs;
    CGUIConnections m_guiConnections;
    // Read-only views of the output parameter objects and of the private outputs, for the record.
    CConstParamObjectsView m_outputParamsView;
    class CPrivateOutputsView final : public IConstParamObjects
    {
    public:
        explicit CPrivateOutputsView(
            std::vector<std::unique_ptr<DataModel::Objects::CMTCaptureParam>>& outputs)
            : m_outputs(outputs)
        {
        }
        int GetCount() const override { return int(m_outputs.size()); }
        const DataModel::Objects::IConstCaptureParam* GetAt(int index) const override;
        DataModel::Objects::IConstCaptureParam* GetAt(int index) override;

    private:
        std::vector<std::unique_ptr<DataModel::Objects::CMTCaptureParam>>& m_outputs;
    };
    std::unique_ptr<DSP::CFilterProductInfo> m_productInfo;
    CMIDIController m_midiController;
    DataModel::CObjectInfo m_midiControllerInfo;

    Core::TValue<bool, System::CMTEventProvider> m_midiInputDefault{true};
    Core::TValue<bool, System::CMTEventProvider> m_midiOutputDefault{true};
    Core::TValue<bool, System::CMTEventProvider> m_cyclePresetsInBank{false};
    Core::TValue<int, System::CMTEventProvider> m_programChangeChannel{-1};
    // What the audio thread reads of the value above, which other threads set.
    std::atomic<int> m_programChangeChannelSeen{-1};
    Core::TCommand<CAudioPluginInternalsBase> m_programChannelCommand{
        this, &CAudioPluginInternalsBase::OnProgramChangeChannelChanged};
    Core::TValue<int, System::CMTEventProvider> m_connectedInputs{0};
    Core::TValue<int, System::CMTEventProvider> m_connectedOutputs{0};
    Core::TValue<int, System::CMTEventProvider> m_inputBuses{0};
    Core::TValue<int, System::CMTEventProvider> m_outputBuses{0};
    Core::TValue<int, System::CMTEventProvider> m_selectedIOConfig{-1};
    Core::TValue<double, System::CMTEventProvider> m_sampleRate{0.0};
    Core::TValue<double, System::CMTEventProvider> m_maxBlockSize{0.0};
    Core::TValue<int, System::CMTEventProvider> m_latency{0};

    // Per input (Bypass first): samples left in the MIDI edit gesture.
    std::vector<int> m_midiCountdowns;
    bool m_countdownsRunning = false; // a countdown above 0: blocks walk them only then
    int m_midiGestureLength = 1;
    // Last CC value sent per output, and per input and channel (received or sent).
    std::unique_ptr<std::atomic<int>[]> m_lastOutputMIDI;
    std::unique_ptr<std::atomic<int>[]> m_lastInputMIDI;
    int m_midiScanCursor = 0;

    // Program change state, written by the audio thread, taken by the program job.
    std::atomic<int> m_bankNumber{0};
    std::atomic<int> m_bank{0};
    std::atomic<int> m_bankMSB{-1};
    std::atomic<int> m_bankLSB{-1};
    std::atomic<int> m_program{-1};
    std::atomic<int> m_programChannel{-1};
    std::atomic<int> m_programChangePending{0};
    std::atomic<int> m_programChangeApplied{1};
    std::atomic<int> m_bankSelectReceived{0};
    std::atomic<int> m_presetSteps{0};
    std::atomic<int> m_bankSteps{0};
    std::array<std::atomic<int>, 16> m_lastProgram;
    std::array<std::atomic<int>, 16> m_lastBankSent;
    std::atomic<IProgramChangeTarget*> m_programChangeTarget{nullptr};

    MIDI::CBufferMIDITarget m_midiInputBuffer{4096};
    bool PullDueMIDI(MIDI::CMIDIEvents& events, int numSamples);
    std::unique_ptr<GUI::CMainThreadInvoker> m_mainThreadInvoker;
    bool m_invokerRebound = false;
    Serialization::CIncrementalHistoryManager m_undoHistory{this};
    // Advanced as the history writes its snapshots through the const state writer.
    mutable CUndoParamRecord m_undoParams{[this] { return m_inputParams.load(); }};
    IStaticSettings& m_staticSettings;
    const Runtime::INamedObjectsFactory* m_settingsObjects = nullptr;
    IAudioEngineControl* m_connectionContext;
    DSP::CFilterPropertiesVariations m_variations;
    DSP::CDynamicParamsValues m_maxSteps;
    // Each input's declared range and its value for NaN, from the descriptions (bypass first).
    struct CInputRange
    {
        double low, high, fallback;
    };
    std::vector<CInputRange> m_inputRanges;
    DSP::CDynamicParamsValues m_minSteps;
    bool m_captureRetry = false;
    ProcessSetup m_lastSetup;
    std::unique_ptr<CPackageInfo> m_packageInfo;

    int m_currentProgram = -1;    // under the presets lock
    std::vector<int> m_bankTable; // under the presets lock
    mutable System::CCriticalSection m_presetsLock;
    System::CCriticalSection m_changesLock;
    // Serialize (const) takes it around the filter's internal state.
    mutable System::CCriticalSection m_filterLock;
    bool m_filterLockNeeded = false;
    // Tried by the audio thread at every hand-over of the outputs: the light lock.
    System::CLightCriticalSection m_outputObjectsLock;
    // The input objects share the changes lock, the outputs the output objects lock.
    CInputCurves m_inputCurves;
    CInputStrings m_inputStrings;
    CInputSurfaces m_inputSurfaces;
    CInputCustomProperties m_inputCustomProperties;
    COutputCurves m_outputCurves;
    COutputStrings m_outputStrings;
    COutputSurfaces m_outputSurfaces;
    COutputCustomProperties m_outputCustomProperties;
    std::vector<std::unique_ptr<DataModel::Objects::CCustomPropertyDelayLoadHandler>> m_delayLoadHandlers;
    std::vector<std::unique_ptr<DataModel::Objects::ICustomPropertyInit>> m_customPropInits;
    // Dirty notifications of the input objects (ConnectModel), dropped by Shutdown.
    std::vector<std::unique_ptr<Core::ICommand>> m_dirtyCallbacks;
    // The format adapter's dirty command (ConnectModel; borrowed, dropped by Shutdown): a state
    // load that read the filter's own state runs it, as nothing else tells the host.
    Core::ICommand* m_itemDirty = nullptr;
    // The wrappers of this instance that "self_plugin" values hold; Shutdown detaches them.
    std::shared_ptr<CCoreWrapperRegistry> m_coreWrappers;
    std::vector<std::unique_ptr<DataModel::Objects::CMTCaptureParam>> m_privateOutputs;
    CPrivateOutputsView m_privateOutputsView{m_privateOutputs};
    std::unique_ptr<CAudioPluginModel> m_pluginModel;
    std::vector<std::unique_ptr<Core::ICommand>> m_globalSettingsCommands;
    DSP::COutputDataSync m_outputDataSync;
    CAudioPluginOptions m_options;

    const System::IPerformanceCounter* m_counter = nullptr;
    System::CPreciseCPUWatch m_cpuWatch;
    int m_cpuHoldCount = 0;
    std::atomic<double> m_cpuMaxLoad{0.0};
    bool m_cpuOverload = false;
    std::atomic<double> m_cpuLoad{0.0};
    std::atomic<bool> m_cpuMeterInUse{false};

    CSharedLoop m_sharedLoop;
    std::unique_ptr<CPresetsManager> m_presets;
    Core::TCommand<CAudioPluginInternalsBase> m_mainThreadJobCommand{
        this, &CAudioPluginInternalsBase::MainThreadJob};
    Core::TCommand<CAudioPluginInternalsBase> m_releaseCustomPropertiesCommand{
        this, &CAudioPluginInternalsBase::ReleaseCustomPropertyValues};
    Core::TCommand<CAudioPluginInternalsBase> m_applyProgramChangesCommand{
        this, &CAudioPluginInternalsBase::ApplyPendingProgramChanges};
    Core::TCommand<CAudioPluginInternalsBase> m_fireModelChangedCommand{
        this, &CAudioPluginInternalsBase::FireModelChanged};
    Core::TCommand<CAudioPluginInternalsBase> m_syncCapturesCommand{
        this, &CAudioPluginInternalsBase::OnCaptureSyncTimer};
    Core::TCommand<CAudioPluginInternalsBase> m_watchdogCommand{this,
                                                                &CAudioPluginInternalsBase::OnWatchdogTimer};
    Core::TCommand<CAudioPluginInternalsBase> m_programChangeTimerCommand{
        this, &CAudioPluginInternalsBase::OnProgramChangeTimer};
    Core::TCommand<CAudioPluginInternalsBase> m_ioConfigCommand{
        this, &CAudioPluginInternalsBase::OnSelectedIOConfigChanged};
    bool m_captureSyncTimerAdded = false;
    bool m_watchdogTimerAdded = false;
    bool m_programChangeTimerAdded = false;
    std::atomic<int64_t> m_timerRuns{0};
    System::CMTEventProvider m_changedEvent; // fired from the audio, model and UI threads
    Core::CEventProvider m_ioChangedEvent;
    std::atomic<int> m_paramTitlesChanged{0};
    Core::TCommand<CAudioPluginInternalsBase> m_markTitlesCommand{
        this, &CAudioPluginInternalsBase::MarkParamTitlesChanged};
    // The "display_name" items of the filter inputs, then of the outputs, that exist.
    // Their notifications arrive on the shared thread; each goes back to its metadata.
    struct CDisplayName
    {
        const Runtime::IClonableNamedObjectsFactory* metadata;
        DataModel::Objects::ICaptureString* item;
        bool output;
        int index; // in the filter's inputs or in the outputs
    };
    std::vector<CDisplayName> m_displayNames;

    std::atomic<bool> m_changesPending{false};
    // Set by every new value of an input object (under the changes lock), taken by the block
    // that collects changes: without it the block does not walk the objects.
    std::atomic<bool> m_objectsChanged{true};
    // Set by every write to an input parameter (any thread), taken by the block that collects
    // changes: without it the block does not walk the parameters.
    std::atomic<bool> m_paramsChanged{true};
    // One bit per input (bypass first), set by the input's write: the block reads only the
    // inputs whose bit it takes.
    std::unique_ptr<std::atomic<uint64_t>[]> m_paramWrittenBits;
    int m_paramWords = 0;
    // Every input is read by the next block (connection, preparation).
    std::atomic<bool> m_allParamsChanged{true};
    // Under the changes lock: inputs the next block reads again (a ramp that stopped short of
    // its value), or all of them (an override lasts one block).
    std::vector<uint64_t> m_paramsToRecheck;
    // Under the processing lock: inputs written by the block itself (MarkParamWrittenInBlock).
    std::vector<uint64_t> m_blockWrittenBits;
    bool m_blockParamsWritten = false;
    bool m_recheckParams = false;
    bool m_recheckAllParams = false;
    // TakePendingChanges past its plain reads.
    const DSP::IConstFilterPropertiesVariations* CollectPendingChanges(int numSamples,
                                                                       const double* const* overrideValues);
    void RunParamCountdowns(int numSamples);
    void MarkParamsChanged()
    {
        m_allParamsChanged.store(true, std::memory_order_release);
        m_paramsChanged.store(true, std::memory_order_release);
    }
    // Listens to one input parameter's writes: the model changed, and the input's bit.
    class CParamWrittenCommand final : public Core::ICommand
    {
    public:
        CParamWrittenCommand(CAudioPluginInternalsBase& owner, int input) : m_owner(owner), m_input(input) {}
        void Execute() override
        {
            m_owner.FireModelChanged();
            m_owner.MarkParamWritten(m_input);
        }

    private:
        CAudioPluginInternalsBase& m_owner;
        int m_input;
    };
    std::vector<std::unique_ptr<CParamWrittenCommand>> m_paramWrittenCommands;
    // The command that listens to input index of the connected objects.
    Core::ICommand* ParamListener(int index);
    std::atomic<bool> m_processCalled{false};
    // The watchdog clears it once a tick: blocks store only when they find it clear.
    void MarkProcessCalled()
    {
        if (!m_processCalled.load(std::memory_order_relaxed))
            m_processCalled.store(true, std::memory_order_release);
    }
    // The processing lock and its flag: held from BeginBlock to EndBlock.
    System::CLightCriticalSection m_processingLock;
    std::atomic<bool> m_processingActive{true};
    int m_idleTicks = 0;
    std::atomic<Core::ICommand*> m_outputsUpdated{nullptr};
    std::atomic<Core::ICommand*> m_watchdogTicked{nullptr};
    std::atomic<bool> m_prepared{false};
    std::atomic<bool> m_stateLoadInProgress{false};
    bool m_changesApplied = false;
    bool m_firstBlockDone = false;
    bool m_shutDown = false;

    CAudioCustomPropInitFactory m_customPropInitFactory{*this};

    std::atomic<CInputParamObjects*> m_inputParams{nullptr};
    std::atomic<CInputParamObjects*> m_outputParams{nullptr};
    System::CMTEventProvider m_outputObjectsChangedEvent;

    // What the audio thread announces after its blocks (see DispatchDeferredEvents).
    CDeferredEvents m_deferredEvents;
    void ResyncAfterOverflow();
    Core::TCommand<CAudioPluginInternalsBase> m_resyncCommand{this, &CAudioPluginInternalsBase::ResyncAfterOverflow};
    // The latency and the private outputs a block found, for the next dispatch to publish.
    std::atomic<int> m_blockLatency{0};
    std::atomic<bool> m_blockLatencyPending{false};
    std::unique_ptr<std::atomic<double>[]> m_blockPrivateOutputs;
    std::atomic<bool> m_blockPrivateOutputsPending{false};
    std::atomic<int64_t> m_skippedBlocks{0};
    bool OnAudioThread() const { return CDeferredEvents::GetCurrent() == &m_deferredEvents; }
};

// The internals of one instance of this product's plug-in.
class CAudioPluginInternals final : public CAudioPluginInternalsBase
{
public:
    CAudioPluginInternals(const CAudioPluginDescription& description, const char* hostFormatName);
    // With static settings of the caller's (tests); they must outlive the instance.
    CAudioPluginInternals(const CAudioPluginDescription& description, IStaticSettings& staticSettings,
                          const char* hostFormatName);
};

} // namespace Orlo::Audio::Plugin
