#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/midi/midi_event.h"
#include "audio/plugin/plugin_description.h"
#include "audio/plugin/plugin_internals.h"
#include "core/command.h"
#include "formats/vst3/component_interfaces.h"
#include "formats/vst3/hosted_restore_interfaces.h"
#include "formats/vst3/midi/midi_conversion.h"
#include "formats/vst3/plugin/controller.h"
#include "formats/vst3/plugin/param_adapters.h"
#include "formats/vst3/run_loop_pump.h"
#include "formats/vst3/unknown_impl.h"
#include "system/worker_pool.h"

namespace OrloExt::VST3Plugin {

// The audio component of one plug-in instance: buses, set-up, activation, the state blob and the
// processing call around the plug-in internals it embeds. It owns the edit controller and hands
// it out through queryInterface, so host and plug-in share one object graph. Edits and restart
// requests reach the host on its main thread only: a 20 ms tick on the shared message-loop thread
// posts them to the internals' main-thread invoker, which the host's run loop drives (or, for
// hosts without one, the next main-thread call of the host).
class CVST3Plug final
    : public Orlo::VST3::TUnknownImpl<Orlo::VST3::IComponent, Orlo::VST3::IAudioProcessor,
                                      Orlo::VST3::IProcessContextRequirements,
                                      Orlo::VST3::ChannelContext::IInfoListener>,
      public virtual Orlo::Audio::Plugin::IThreadUpdateNotifier
{
public:
    explicit CVST3Plug(const Orlo::Audio::Plugin::CAudioPluginDescription& description);

    Orlo::Audio::Plugin::CAudioPluginInternals& GetInternals() { return m_internals; }
    CVST3Controller& GetController() { return *m_controller; }
    // Blocks processed so far (any thread).
    uint32_t GetProcessCallCount() const { return m_processCalls.load(std::memory_order_relaxed); }
    // Runs the calls waiting for the main thread when no host run loop drives them. Main thread.
    void PumpMainThread();
    // Runs the main-thread queue now, also when the host's loop drives it (the editor's modal
    // loops keep that loop waiting).
    void ServeMainThread();
    // The host's choice of factory preset ("Factory Preset" set by setParamNormalized): loaded at
    // once, also when it is the current preset (see CVST3Controller::PickFactoryPreset for the
    // values the host sends back right after), its restart sent at the main thread's next turn
    // outside the host's value and state calls. A state the host gives next restores over it, and
    // one chosen while the host restores a state (from setState to the next block, getState or
    // main-thread turn outside the host's calls) loads nothing. Main thread.
    void RequestFactoryPreset(int preset);
    // The run loop of the context given to initialize; null without one (or after terminate).
    Orlo::VST3::Linux::IRunLoop* GetHostRunLoop() const { return m_hostRunLoop.Get(); }
    // An editor view's frame offers the host's run loop where initialize's context did not
    // (Ardour): the main thread's calls then run from it while the view is attached, not only at
    // the host's next call or the editor's next mouse event. Main thread.
    void AttachViewRunLoop(const void* view, Orlo::VST3::Linux::IRunLoop* runLoop);
    void DetachViewRunLoop(const void* view);

    // IPluginBase
    Orlo::VST3::tresult initialize(Orlo::VST3::FUnknown* context) override;
    Orlo::VST3::tresult terminate() override;
    // IComponent
    Orlo::VST3::tresult getControllerClassId(Orlo::VST3::TUID classId) override;
    Orlo::VST3::tresult setIoMode(Orlo::VST3::IoMode mode) override;
    Orlo::VST3::int32 getBusCount(Orlo::VST3::MediaType type, Orlo::VST3::BusDirection dir) override;
    Orlo::VST3::tresult getBusInfo(Orlo::VST3::MediaType type, Orlo::VST3::BusDirection dir, Orlo::VST3::int32 index,
                                   Orlo::VST3::BusInfo& bus) override;
    Orlo::VST3::tresult getRoutingInfo(Orlo::VST3::RoutingInfo& inInfo, Orlo::VST3::RoutingInfo& outInfo) override;
    Orlo::VST3::tresult activateBus(Orlo::VST3::MediaType type, Orlo::VST3::BusDirection dir, Orlo::VST3::int32 index,
                                    Orlo::VST3::TBool state) override;
    Orlo::VST3::tresult setActive(Orlo::VST3::TBool state) override;
    Orlo::VST3::tresult setState(Orlo::VST3::IBStream* state) override;
    Orlo::VST3::tresult getState(Orlo::VST3::IBStream* state) override;
    // IAudioProcessor
    Orlo::VST3::tresult setBusArrangements(Orlo::VST3::SpeakerArrangement* inputs, Orlo::VST3::int32 numIns,
                                           Orlo::VST3::SpeakerArrangement* outputs, Orlo::VST3::int32 numOuts) override;
    Orlo::VST3::tresult getBusArrangement(Orlo::VST3::BusDirection dir, Orlo::VST3::int32 index,
                                          Orlo::VST3::SpeakerArrangement& arr) override;
    Orlo::VST3::tresult canProcessSampleSize(Orlo::VST3::int32 symbolicSampleSize) override;
    Orlo::VST3::uint32 getLatencySamples() override;
    Orlo::VST3::tresult setupProcessing(Orlo::VST3::ProcessSetup& setup) override;
    Orlo::VST3::tresult setProcessing(Orlo::VST3::TBool state) override;
    Orlo::VST3::tresult process(Orlo::VST3::ProcessData& data) override;
    Orlo::VST3::uint32 getTailSamples() override;
    // IProcessContextRequirements
    Orlo::VST3::uint32 getProcessContextRequirements() override;
    // ChannelContext::IInfoListener
    Orlo::VST3::tresult setChannelContextInfos(Orlo::VST3::IAttributeList* list) override;
    // IThreadUpdateNotifier
    bool IsMainThread() override;
    void RequestThreadUpdate() override;

    // The 20 ms tick (the shared message-loop thread); public for tests that drive it by hand.
    // It runs only while it may have work: while the host processes or something waits to be
    // handed to the main thread. Idle, it stops itself and the watchdog's tick starts it again.
    void OnThreadUpdate();
    bool IsThreadUpdateRunning();
    // Runs of this instance's timers on the shared thread so far (tests and diagnostics).
    int64_t GetTimerRunCount() const;

protected:
    bool QueryMore(const char* iid, void** obj) override;

private:
    ~CVST3Plug() override;

    struct CBus
    {
        Orlo::VST3::BusInfo info;
        Orlo::VST3::SpeakerArrangement arrangement;
        bool active;
    };
    struct CHostBus
    {
        int channels;
        Orlo::VST3::SpeakerArrangement arrangement;
    };

    const Orlo::Audio::DSP::IIOConfiguration* GetCurrentConfiguration() const;
    void FillBuses(const Orlo::Audio::DSP::IIOConfiguration* configuration);
    int MatchIOConfiguration(const std::vector<CHostBus>& inputs, const std::vector<CHostBus>& outputs,
                             bool& exact) const;
    void UpdateActiveChannelCounts();
    void Prepare();
    void ResizeStreams();
    void RefreshLatencyAndTail();
    // Something for the 20 ms tick: the host processed since seen was taken, or a flag waits.
    bool HasThreadUpdateWork(uint32_t& seen);
    void OnWatchdogTick();
    bool PostToMainThread(Orlo::Core::ICommand& command);
    void RestartLatencyChanged() { m_controller->RestartLatencyChanged(); }
    void RestartParamTitlesChanged() { m_controller->RestartParamTitlesChanged(); }
    void RestartParamValuesChanged();
    void FlushParameterEdits() { m_controller->FlushEdits(); }
    // Runs after each main-thread pump: a factory preset a block asked for loads, and outside the
    // host's value calls the pick's echo and the restore window end and a waiting restart goes out.
    void AfterMainThreadPump();
    void ChooseFactoryPreset(int preset);
    void DropWaitingFactoryPresets();
    bool IsRestoringState();
    void WakeOnly() {}

    // Processing steps.
    // inBlock: the block holds the processing lock (its own bits mark the written inputs).
    void ApplyParameterChanges(Orlo::VST3::IParameterChanges& changes, bool& sortNeeded, bool inBlock);
    void TakeInputEvents(Orlo::VST3::IEventList& events);
    // Growing the block's list would allocate on the audio thread: past what it reserved, events are dropped.
    bool HasRoomForEvent() const { return m_blockEvents.GetCount() < m_blockEvents.GetCapacity(); }
    // Where each stream finds its host buffer; with the streams, under the processing lock.
    void PlanStreams(const Orlo::Audio::DSP::IIOConfiguration* configuration);
    void BindStreams(const Orlo::VST3::ProcessData& data);
    // True while the host brings the buffers of the block before: every stream stays bound.
    // It and the other steps of every block marked inline are defined and called in the
    // processing call's file alone, and run inside that call.
    inline bool FrameHolds(const Orlo::VST3::ProcessData& data) const;
    // Takes the bindings BindStreams left as the frame, when every stream reads or writes a
    // host channel of a bus without silence flags.
    void TakeFrame(const Orlo::VST3::ProcessData& data);
    inline bool AreInputsSilent();
    inline void WriteOutputs(bool force, Orlo::Audio::MIDI::IMIDITarget* midiOutput);
    // midiInputs: the input parameters' MIDI goes out; due: the outputs are handed over.
    void WriteDueOutputs(bool midiInputs, bool due, Orlo::Audio::MIDI::IMIDITarget* midiOutput);
    void FinishHostOutputs(Orlo::VST3::ProcessData& data);
    inline void FinishFramedOutputs(Orlo::VST3::ProcessData& data);
    static void SilenceOutputs(Orlo::VST3::ProcessData& data);
    // A block that does not run: its parameter values are kept for the next one, its outputs silent.
    void SkipBlock(Orlo::VST3::ProcessData& data);
    static void CopyInputsToOutputs(Orlo::VST3::ProcessData& data);

    CVST3Controller* m_controller = nullptr;
    std::atomic<int> m_tailSamples{0};
    std::atomic<int> m_latencySamples{0};
    std::atomic<int> m_latencyChanged{0};
    std::atomic<int> m_pendingEdits{0};
    // A factory preset a block's "Factory Preset" change asked for (-1: none), the one handed to
    // the main thread, and the one that waits there for the host's value calls to return.
    std::atomic<int> m_requestedFactoryPreset{-1};
    std::atomic<int> m_factoryPresetToLoad{-1};
    std::atomic<int> m_chosenFactoryPreset{-1};
    // A state restore in progress: set by setState, over at the first block after it
    // (m_restoreProcessCalls: the count of blocks then), at a getState or at a main-thread turn
    // outside the host's value and state calls.
    std::atomic<bool> m_restoringState{false};
    std::atomic<uint32_t> m_restoreProcessCalls{0};
    std::vector<CBus> m_inputBuses;
    std::vector<CBus> m_outputBuses;
    std::vector<Orlo::Audio::DSP::CAudioStream> m_inputStreams;
    std::vector<Orlo::Audio::DSP::CAudioStream> m_outputStreams;
    std::unique_ptr<Orlo::Audio::DSP::CAudioStreams> m_inputSet;
    std::unique_ptr<Orlo::Audio::DSP::CAudioStreams> m_outputSet;
    std::vector<std::vector<float>> m_scratchOutputs;
    // The samples the streams were sized for; 0 until the first Prepare. The streams, their plan
    // and their bindings change under the processing lock only (process holds it for the block).
    int m_preparedBlockSize = 0;
    // A stream's host buffer: channel of bus, fixed per configuration and bus activation, so that
    // a block only reads the host's pointers. bus -1: none (silence in, scratch out).
    struct CStreamSource
    {
        int bus;
        int channel;
    };
    std::vector<CStreamSource> m_inputSources;
    std::vector<CStreamSource> m_outputSources;
    // Channels of each of the configuration's output buses, and the stream of its first channel.
    std::vector<int> m_outputBusChannels;
    std::vector<std::size_t> m_outputBusFirst;
    // A configuration without outputs: the host's outputs take the inputs.
    bool m_passInputs = false;
    // What each stream was last pointed at, and for how many samples (-1: nothing yet).
    std::vector<float*> m_boundInputs;
    std::vector<float*> m_boundOutputs;
    int m_boundSamples = -1;
    // The frame: the host's buses as they were when every stream was bound to one of their
    // channels. A block that brings the same (the usual block) checks them in one pass and binds
    // nothing; anything else (a silence flag, a missing or moved buffer, another length) takes
    // the full binding, which takes the frame again.
    struct CFrameBus
    {
        bool input;
        Orlo::VST3::int32 index;
        Orlo::VST3::int32 numChannels;
        float** channels;
        // Its channels' streams and bindings follow one another from here (into the vectors
        // above, which change only with the plan, which drops the frame).
        const Orlo::Audio::DSP::CAudioStream* streams;
        float* const* bound;
        int used; // channels 0 .. used - 1 are bound
    };
    bool m_frameValid = false;
    const Orlo::VST3::AudioBusBuffers* m_frameInputs = nullptr;
    const Orlo::VST3::AudioBusBuffers* m_frameOutputs = nullptr;
    Orlo::VST3::int32 m_frameNumInputs = 0;
    Orlo::VST3::int32 m_frameNumOutputs = 0;
    std::vector<CFrameBus> m_frameBuses; // input buses first; reserved in PlanStreams
    Orlo::Audio::DSP::IOutputDataSync* m_outputSync = nullptr;
    float m_zero = 0.0f;
    bool m_outputPending = false;

    Orlo::Core::TCommand<CVST3Plug> m_refreshLatencyCommand{this, &CVST3Plug::RefreshLatencyAndTail};
    Orlo::Core::TCommand<CVST3Plug> m_threadUpdateCommand{this, &CVST3Plug::OnThreadUpdate};
    Orlo::Core::TCommand<CVST3Plug> m_restartLatencyCommand{this, &CVST3Plug::RestartLatencyChanged};
    Orlo::Core::TCommand<CVST3Plug> m_restartTitlesCommand{this, &CVST3Plug::RestartParamTitlesChanged};
    Orlo::Core::TCommand<CVST3Plug> m_restartValuesCommand{this, &CVST3Plug::RestartParamValuesChanged};
    Orlo::Core::TCommand<CVST3Plug> m_flushEditsCommand{this, &CVST3Plug::FlushParameterEdits};
    Orlo::Core::TCommand<CVST3Plug> m_afterPumpCommand{this, &CVST3Plug::AfterMainThreadPump};
    // Posted to wake the main thread; what waits runs after the pump (SetAfterPumpJob).
    Orlo::Core::TCommand<CVST3Plug> m_wakeCommand{this, &CVST3Plug::WakeOnly};
    Orlo::Core::TCommand<CVST3Plug> m_resizeStreamsCommand{this, &CVST3Plug::ResizeStreams};
    Orlo::Core::TCommand<CVST3Plug> m_pumpCommand{this, &CVST3Plug::PumpMainThread};
    Orlo::Core::TCommand<CVST3Plug> m_watchdogTickCommand{this, &CVST3Plug::OnWatchdogTick};

    Orlo::Audio::Plugin::CAudioPluginInternals m_internals;
    double m_sampleRate = 0.0;
    Orlo::Audio::Plugin::ProcessSetup m_setup;
    Orlo::Audio::Plugin::ProcessSetup m_previousSetup;
    double m_previousSampleRate = 0.0;
    Orlo::Audio::MIDI::CMIDIEvents m_blockEvents;
    Orlo::Audio::MIDI::CMIDIEvent m_scratchEvent;
    VST3Utils::CVST3MIDITarget m_midiOutput;
    bool m_active = false;
    bool m_timerAdded = false;
    // Whether the 20 ms tick is registered; the shared thread starts and stops it, the
    // destructor closes it for good.
    Orlo::System::CCriticalSection m_updateTimerLock;
    bool m_updateTimerRunning = false;
    bool m_updateTimerClosed = false;
    int m_idleUpdates = 0; // shared thread
    // getState or setState runs (hosts may call getState off the main thread). Ardour loads a
    // preset holding a lock across both that its restartComponent takes again, so a restart
    // waits for a later turn.
    std::atomic<int> m_stateCallDepth{0};
    // Calls of process so far, and the counts the tick and the watchdog last saw.
    std::atomic<uint32_t> m_processCalls{0};
    uint32_t m_updateSeenCalls = 0;
    uint32_t m_watchdogSeenCalls = 0;
    std::atomic<int64_t> m_threadUpdateRuns{0};
    std::unique_ptr<CRunLoopPump> m_pump;
    const void* m_pumpView = nullptr; // the view whose frame's loop drives the pump, if any
    Orlo::VST3::TPtr<Orlo::VST3::Linux::IRunLoop> m_hostRunLoop;
    // A host of this framework's restores (see hosted_restore_interfaces.h); null from other hosts.
    Orlo::VST3::TPtr<Orlo::VST3::IHostedRestoreHost> m_hostRestores;
    // The process-wide worker pool, taken by the first block (audio thread only).
    std::optional<Orlo::System::CProcessWorkerPoolShare> m_workerPool;
};

} // namespace OrloExt::VST3Plugin
