#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/dsp/io_configuration.h"
#include "audio/midi/buffer_midi_target.h"
#include "audio/pluginhost/bypass_delay_lines.h"
#include "audio/pluginhost/hosted_plugin.h"
#include "audio/pluginhost/vst2/vst2_abi.h"
#include "audio/pluginhost/vst2/vst_params.h"
#include "core/event_provider.h"

namespace Orlo::Audio::VSTHost {

// Bounds on what crosses between host and effect.
struct VSTLimits
{
    // Events in one block towards the effect, and kept between blocks from it.
    static constexpr int kMaxEvents = 32000;
    // One system-exclusive dump; a longer one is dropped.
    static constexpr int kMaxSysExBytes = 64 * 1024;
    // Channels and parameters or programs an effect may announce.
    static constexpr int kMaxChannels = 256;
    static constexpr int kMaxParamsOrPrograms = 100000;
    // Sub-plug-ins a shell may list.
    static constexpr int kMaxShellPlugins = 4096;
};

// The event block handed to effProcessEvents: the interface's header followed by room for every
// event pointer.
struct VSTEventBlock
{
    int32_t numEvents = 0;
    Vst2::VstIntPtr reserved = 0;
    Vst2::VstEvent* events[VSTLimits::kMaxEvents] = {};
};
static_assert(offsetof(VSTEventBlock, events) == offsetof(Vst2::VstEvents, events));

// Writes framework MIDI events into an event block: short messages as MIDI events, a system-
// exclusive dump (which may arrive over several events) as one dump event once its 0xF7 came.
class CVSTMIDITarget final : public MIDI::IMIDITarget
{
public:
    // records: kMaxEvents zeroed 48-byte records the block's pointers name.
    explicit CVSTMIDITarget(VSTEventBlock* block);

    // Forgets the queued dumps; an unfinished one keeps its buffer.
    void ReleaseDumps();
    bool IsInDump() const { return m_inDump; }

    // IMIDITarget
    bool ProcessEvent(const MIDI::IConstMIDIEvent& event) override;
    bool ProcessEvents(const MIDI::IConstMIDIEvents& events) override;

private:
    VSTEventBlock* m_block;
    std::vector<std::vector<char>> m_pool;
    int m_used = 0;
    bool m_inDump = false;
};

// The audio processor of a hosted VST 2 effect: negotiates rate, block size and channels, turns
// the framework's streams into processReplacing's channel pointers, carries MIDI both ways and
// the time information, and bypasses through the effect or on the host side in time.
class CVSTAudioProcessor final : public Plugin::IAudioProcessor
{
public:
    CVSTAudioProcessor(Vst2::AEffect* effect, Vst2::AudioMasterCallback host);
    ~CVSTAudioProcessor() override;
    CVSTAudioProcessor(const CVSTAudioProcessor&) = delete;
    CVSTAudioProcessor& operator=(const CVSTAudioProcessor&) = delete;

    CVSTHostParamsAdapter& GetParams() { return m_params; }

    // For the host callback.
    Vst2::VstTimeInfo* GetTimeInfo() { return &m_timeInfo; }
    void SetWantsTimeInfo() { m_wantsTimeInfo = true; }
    bool WantsTimeInfo() const { return m_wantsTimeInfo; }
    // MIDI the effect sends; true when every event was delivered.
    bool OnPluginEvents(const Vst2::VstEvents* events);
    // The announced maximum block size; 1024 when none was.
    int32_t GetHostBlockSize() const
    {
        return m_announcedMaxBlock > 0 ? m_announcedMaxBlock : kDefaultBlockSize;
    }
    int32_t GetProcessLevel() const { return m_processLevel.load(); }
    double GetSampleRate() const { return m_sampleRate; }
    bool CanBypass() const { return m_canBypass; }

    // IAudioProcessor
    const DSP::IProcessInfo* GetProcessInfo() const override { return &m_processInfo; }
    const DSP::IIOConfiguration* GetIOConfiguration() const override { return &m_ioConfiguration; }
    int GetTailSize() const override;
    int GetLatency() const override;
    void Init(double sampleRate, const Plugin::AudioProcessorSetup& setup) override;
    void StartProcessing() override;
    void Process(const Plugin::AudioProcessContext& context) override;
    void Reset() override {}
    void StopProcessing() override;
    void SetBypass(bool bypassed) override;
    bool IsBypassed() const override { return m_bypassed.load(); }
    Core::IEventProvider* GetBypassChangedEvent() override;
    const Plugin::CHostedParams* GetInputParams() const override { return &m_params; }
    Containers::IVector<DataModel::Objects::ICaptureParam>* GetInputParams() override { return &m_params; }
    const Plugin::CHostedParams* GetOutputParams() const override { return nullptr; }
    Containers::IVector<DataModel::Objects::ICaptureParam>* GetOutputParams() override { return nullptr; }
    void SetInputParamValue(int index, double value) override;

private:
    static constexpr int32_t kDefaultBlockSize = 1024;

    void AllocateChannels(bool withDelayLines);
    // effMainsChanged(1) when not active; false when the effect threw out of it.
    bool Activate();
    // A throw out of a block: noted once, no more blocks until the next Init.
    void ProcessFaulted(const char* call) noexcept;
    static void SilenceOutputs(const Plugin::AudioProcessContext& context, int samplesCount);
    // Only for an effect that wants time information.
    void UpdateTimeInfo(const DSP::ITransportInfo* transport);
    void CompleteTimeInfo();
    void SetMidiOutput(MIDI::IMIDITarget* target, bool inBlock);
    void RunEffect(int samplesCount);
    // Points the effect's channels at the block's streams (in place where they allow it, else at
    // the scratch buffers); answers the count of output streams.
    template <class Inputs, class Outputs>
    int BindChannels(const Inputs& inputs, const Outputs& outputs, int samplesCount);

    CVSTHostParamsAdapter m_params;
    Vst2::AEffect* m_effect;
    DSP::CProcessInfo m_processInfo;
    DSP::CIOConfiguration m_ioConfiguration;
    double m_sampleRate = 44100.0;
    PluginHost::BypassDelayLines m_bypassDelay;
    // The latency the delay lines were set for.
    int m_bypassLatency = 0;
    std::vector<float*> m_inputs;
    std::vector<float*> m_outputs;
    // Per output: this block's stream is written in place, so nothing is left to copy or flag.
    std::vector<uint8_t> m_outputInPlace;
    bool m_allOutputsInPlace = false;
    std::vector<DSP::CDynamicAudioStream> m_scratch;
    DSP::CAudioStreamsBinding m_boundInputs;
    DSP::CAudioStreamsBinding m_boundOutputs;
    int32_t m_announcedMaxBlock = -1;
    std::unique_ptr<VSTEventBlock> m_eventBlock;
    std::vector<Vst2::VstMidiSysexEvent> m_eventRecords;
    CVSTMIDITarget m_midiTarget;
    bool m_active = false;
    // The effect threw out of a block or its set-up: no blocks until the next Init.
    std::atomic<bool> m_faulted{false};
    std::atomic<bool> m_bypassed{false};
    System::CMTEventProvider m_bypassChanged;
    std::atomic<int32_t> m_processLevel{0};
    std::mutex m_lock;
    // Written under the lock; read without it only by the block's own thread.
    std::atomic<MIDI::IMIDITarget*> m_midiOutput{nullptr};
    MIDI::CBufferMIDITarget m_bufferedEvents{VSTLimits::kMaxEvents};
    std::atomic<bool> m_inBlock{false};
    // Events wait in the buffer: a block without MIDI output then still takes the lock.
    std::atomic<bool> m_hasBuffered{false};
    bool m_canBypass = false;
    std::atomic<bool> m_wantsTimeInfo{false};
    Vst2::VstTimeInfo m_timeInfo{};
    int32_t m_previousTransport = 0;
    bool m_hadTransport = false;
};

// The arrangement type of a channel count.
int32_t SpeakerArrangementType(int count);

} // namespace Orlo::Audio::VSTHost
