#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/dsp/io_configuration.h"
#include "audio/pluginhost/bypass_delay_lines.h"
#include "audio/pluginhost/hosted_plugin.h"
#include "audio/pluginhost/vst3/param_adapters.h"
#include "audio/pluginhost/vst3/window_run_loop.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/locks.h"
#include "formats/vst3/component_interfaces.h"
#include "formats/vst3/midi/midi_conversion.h"
#include "formats/vst3/process_buffers.h"
#include "system/message_loop.h"
#include "system/singleton_instance.h"
#include "system/thread_invokers.h"

namespace Orlo::Audio::VST3Host {

// The lock between blocks and the calls that reach the plug-in's processor from other threads
// (flushes of waiting values, reloads, the watchdog, preparation). Blocks come often and the other
// holders rarely, so the cost lies on the rare side: a block announces itself with a plain store
// and then looks whether another holder wants in; another holder announces itself, makes every
// thread of the process pass a full memory barrier (membarrier), then waits for the block to end.
// Without membarrier a block pays one exchange instead. Holders other than blocks use lock,
// try_lock and unlock (one at a time among themselves); blocks, which never overlap each other,
// use CBlock.
class CProcessLock
{
public:
    // The first lock made registers the process for the barriers, so that a process hosting no
    // VST 3 processor is left as it was.
    CProcessLock();
    void lock();
    bool try_lock();
    void unlock();

    // Holds the lock for one block.
    class CBlock
    {
    public:
        explicit CBlock(CProcessLock& lock) : m_lock(lock)
        {
            if (!m_lock.EnterBlock())
                m_lock.WaitAndEnterBlock();
        }
        ~CBlock() { m_lock.m_blockRunning.store(false, std::memory_order_release); }
        CBlock(const CBlock&) = delete;
        CBlock& operator=(const CBlock&) = delete;

    private:
        CProcessLock& m_lock;
    };

private:
    // True when the block may run.
    bool EnterBlock()
    {
        if (m_asymmetric) {
            m_blockRunning.store(true, std::memory_order_relaxed);
            // Only the compiler must keep the order: the other side's membarrier orders the CPU.
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            m_blockRunning.exchange(true, std::memory_order_seq_cst);
        }
        if (!m_otherWants.load(std::memory_order_acquire))
            return true;
        m_blockRunning.store(false, std::memory_order_release);
        return false;
    }
    void WaitAndEnterBlock();
    // Announces another holder; false when a block runs (the announcement is then taken back).
    bool Announce();

    const bool m_asymmetric;
    std::atomic<bool> m_blockRunning{false};
    std::atomic<bool> m_otherWants{false};
    std::mutex m_others;
};

// Active flag and speaker arrangement of every audio bus, inputs first: what makes one I/O
// configuration of a plug-in.
struct VST3BusSetting
{
    bool active = false;
    VST3::SpeakerArrangement arrangement = 0;
};
using VST3BusSetup = std::vector<VST3BusSetting>;

// Limits of the I/O probe: buses looked at per direction, and calls into the plug-in in all
// (setBusArrangements, and getBusInfo describing what it accepted). The whole order of proposals
// for two buses a direction takes 59,584 calls.
struct VST3ProbeLimits
{
    static constexpr int32_t kMaxBuses = 16;
    static constexpr int32_t kMaxCalls = 65536;
};

// The framework processor of one hosted VST 3 plug-in: learns the I/O configurations the plug-in
// accepts, prepares it, and turns each block into VST 3 process calls (audio, events, parameter
// changes, transport), split at the prepared maximum block size. The controller is called only on
// the constructing (main) thread: values for it wait in the parameters' table until the main
// thread's queue runs the flush; a watchdog on a shared message-loop thread keeps delivering
// parameter changes to the plug-in's processor while the host sends no blocks.
class CVST3AudioProcessor final : public virtual Plugin::IAudioProcessor,
                                  public virtual Plugin::IThreadUpdateNotifier
{
public:
    // One reference is taken on each plug-in object (the controller may be null). An exception
    // the plug-in lets escape while the processor is made or released goes to faults (when
    // given); after one, the plug-in is asked nothing more while it is made.
    CVST3AudioProcessor(VST3::IAudioProcessor* processor, VST3::IComponent* component,
                        VST3::IEditController* controller, PluginHost::CPluginFaultLog* faults = nullptr);
    ~CVST3AudioProcessor() override;
    CVST3AudioProcessor(const CVST3AudioProcessor&) = delete;
    CVST3AudioProcessor& operator=(const CVST3AudioProcessor&) = delete;

    // Ends every contact with the plug-in (timers, parameters, queued main-thread calls,
    // references). Main thread; safe to call twice.
    void Release();

    CVST3HostParamsAdapter& GetParams() { return m_params; }
    const std::vector<VST3BusSetup>& GetBusSetups() const { return m_busSetups; }
    // The queue of calls for the main thread; its owner's loop runs it (Pump).
    System::CThreadCallQueue& GetMainThreadQueue() { return m_mainThread; }
    int32_t GetMaxBlockSize() const { return m_maxBlockSize; }

    // IAudioProcessor
    const DSP::IProcessInfo* GetProcessInfo() const override { return &m_processInfo; }
    const DSP::IIOConfiguration* GetIOConfiguration() const override;
    int GetTailSize() const override;
    int GetLatency() const override;
    void Init(double sampleRate, const Plugin::AudioProcessorSetup& setup) override;
    void StartProcessing() override;
    void Process(const Plugin::AudioProcessContext& context) override;
    void Reset() override {}
    void StopProcessing() override;
    // A block the plug-in threw out of (call: what threw): noted, and no more blocks until the next
    // Init.
    void ProcessFaulted(const char* call = "process") noexcept;
    void SetBypass(bool bypassed) override;
    bool IsBypassed() const override { return m_bypassed.load(); }
    Core::IEventProvider* GetBypassChangedEvent() override { return &m_bypassChanged; }
    const Plugin::CHostedParams* GetInputParams() const override { return &m_params; }
    Containers::IVector<DataModel::Objects::ICaptureParam>* GetInputParams() override { return &m_params; }
    const Plugin::CHostedParams* GetOutputParams() const override { return nullptr; }
    Containers::IVector<DataModel::Objects::ICaptureParam>* GetOutputParams() override { return nullptr; }
    void SetInputParamValue(int index, double value) override;

    // IThreadUpdateNotifier
    bool IsMainThread() override { return m_mainThread.IsInvokerThread(); }
    void RequestThreadUpdate() override { m_updateRequested.exchange(1); }

    // Main thread. After the plug-in's state was set from outside (a state record, a preset file):
    // the table takes the controller's values, which the plug-in's processor already has, and
    // listeners hear of them.
    void ReloadValues();
    // Before the plug-in's state is read: values still waiting for a block reach its processor
    // (only once prepared: an inactive plug-in processes nothing).
    void DeliverPendingValues();

    // The timers' work, public for tests (they run on the shared loop otherwise).
    void OnWatchdog();
    void OnUpdateTick();

private:
    using CSharedLoop =
        Core::TSingletonInstance<System::CMessageLoopThread, CVST3AudioProcessor, System::CCriticalSection>;

    void Probe();
    // setProcessing when the state changes; SetProcessing lets a throw through, the guarded form
    // notes it and leaves the processor unprepared.
    void SetProcessing(bool start);
    // getLatencySamples, capped; a throw goes to the caller.
    int LatencySamples() const;
    void GuardedSetProcessing(bool start);
    // calls: the probe's calls into the plug-in so far; the describing stops at the bound.
    void AddConfigurations(const std::vector<VST3::SpeakerArrangement>& inputs,
                           const std::vector<VST3::SpeakerArrangement>& outputs, int32_t activeIn,
                           int32_t activeOut, int32_t& calls);
    // The first count audio buses of a direction as the plug-in describes them at this moment;
    // none for a bus whose getBusInfo fails.
    using BusInfos = std::vector<std::optional<VST3::BusInfo>>;
    BusInfos ReadBusInfos(VST3::BusDirection direction, int32_t count) const;
    static std::vector<int> ConfigurationKey(const BusInfos& inputs, const BusInfos& outputs);
    static DSP::CIOConfiguration Describe(const BusInfos& inputs, const BusInfos& outputs);
    void ReadControllerFacts();
    bool CollectChanges();
    void Flush(VST3::ProcessContext* context);
    void FlushWithoutTransport();
    void FillContext(const DSP::ITransportInfo* transport);
    void AdvanceContext(int32_t samples);
    void QueueInputEvent(const MIDI::IConstMIDIEvent& event, int32_t offset);
    void DeliverOutputs(MIDI::IMIDITarget* target, int32_t start);
    // Points the buses' channels at one sub-block of the host's streams (in place where they are
    // plain, else at the scratch buffers); Inputs and Outputs are stream views.
    template <class Inputs, class Outputs>
    void BindBuses(const Inputs& inputs, const Outputs& outputs, int32_t samples, int32_t start,
                   int32_t length);
    // The same for a whole block whose channels are all plain streams of the framework's own
    // containers: false, leaving the rest to BindBuses, when one is not.
    bool BindWholeBlock(const DSP::CAudioStreams* inputs, const DSP::CAudioStreams* outputs, int32_t samples);
    // Sets the delay lines for the plug-in's latency when it changed; answers the latency, or -1
    // when the plug-in threw (noted as a faulted block).
    int UpdateDelayLines();
    void OnBypassParameterChanged();
    void OnFlush();

    CVST3HostParamsAdapter m_params;
    DSP::CProcessInfo m_processInfo;
    int32_t m_selected = -1;
    VST3::IAudioProcessor* m_processor = nullptr;
    VST3::IEditController* m_controller = nullptr;
    VST3::IComponent* m_component = nullptr;
    VST3::CEventList m_inputEvents{4096};
    VST3::CEventList m_outputEvents{4096};
    VST3::CParameterChanges m_inputChanges;
    VST3::CParameterChanges m_outputChanges;
    OrloExt::VST3Plugin::VST3Utils::CVST3MIDITarget m_sysExTarget;
    std::vector<VST3::AudioBusBuffers> m_inputBuses;
    std::vector<VST3::AudioBusBuffers> m_outputBuses;
    std::vector<VST3::AudioBusBuffers> m_flushInputBuses;
    std::vector<VST3::AudioBusBuffers> m_flushOutputBuses;
    std::vector<float*> m_inputPointers;
    std::vector<float*> m_outputPointers;
    int32_t m_audioInputBuses = 0;
    int32_t m_audioOutputBuses = 0;
    int32_t m_inputChannels = 0;
    int32_t m_outputChannels = 0;
    int32_t m_eventInputBuses = 0;
    int32_t m_eventOutputBuses = 0;
    std::vector<VST3BusSetup> m_busSetups;
    std::set<std::vector<int>> m_probeKeys;          // while probing
    std::vector<DSP::CIOConfiguration> m_probeFound; // while probing
    int32_t m_bypassIndex = -1;
    int32_t m_programChangeIndex[16];
    int32_t m_programChangeSteps[16];
    // Parameter (index) of each channel's controller 0-127, channel pressure (128) and pitch
    // bend (129), read from the controller's MIDI mapping at construction; -1 for none.
    std::vector<int32_t> m_midiMapping;
    double m_sampleRate = 0.0;
    PluginHost::BypassDelayLines m_delayLines;
    std::vector<std::vector<float>> m_scratch;
    DSP::CAudioStreamsBinding m_boundInputs;
    DSP::CAudioStreamsBinding m_boundOutputs;
    // Every output channel of the last sub-block was written in place.
    bool m_allOutputsInPlace = false;
    // The latency the delay lines were set for; -1 before the first block.
    int m_delayLatency = -1;
    int32_t m_maxBlockSize = 0;
    // The plug-in wants the system time in its process context.
    bool m_wantsSystemTime = true;
    bool m_started = false;
    std::atomic<bool> m_bypassed{false};
    std::atomic<bool> m_settingBypass{false};
    System::CMTEventProvider m_bypassChanged;
    std::unique_ptr<double[]> m_lastSent;
    // Per place in the plug-in's output changes: the parameter index found there last.
    std::vector<int32_t> m_outputIndexCache;
    VST3::ProcessContext m_context{};
    // m_context holds only the sample rate.
    bool m_contextBare = false;
    CSharedLoop m_sharedLoop;
    Core::TCommand<CVST3AudioProcessor> m_watchdogCommand{this, &CVST3AudioProcessor::OnWatchdog};
    Core::TCommand<CVST3AudioProcessor> m_updateCommand{this, &CVST3AudioProcessor::OnUpdateTick};
    Core::TCommand<CVST3AudioProcessor> m_bypassCommand{this, &CVST3AudioProcessor::OnBypassParameterChanged};
    CProcessLock m_lock;
    std::atomic<bool> m_processing{true};
    std::atomic<bool> m_blockSeen{false};
    std::atomic<int32_t> m_watchdogTicks{0};
    std::atomic<bool> m_prepared{false};
    bool m_active = false; // setActive(1) taken; a block that threw leaves it so until Release or Init
    int32_t m_processMode = 0;
    GUI::CMainThreadInvoker m_mainThread;
    CWindowLoopPump m_mainThreadPump{m_mainThread}; // runs it from the window layer's loop
    std::atomic<int32_t> m_updateRequested{0};
    std::atomic<int32_t> m_flushPosted{0};
    Core::TCommand<CVST3AudioProcessor> m_flushCommand{this, &CVST3AudioProcessor::OnFlush};
    bool m_released = false;
    mutable bool m_threw = false; // while made
};

} // namespace Orlo::Audio::VST3Host
