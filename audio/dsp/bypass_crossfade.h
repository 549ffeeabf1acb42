#pragma once

#include "audio/dsp/audio_stream.h"
#include "audio/dsp/filter.h"
#include "audio/dsp/vector_mapper.h"

namespace Orlo::Audio::DSP {

// Switches between a filter's output (wet) and its input delayed by the filter's latency (dry)
// with a per-sample gain ramp, keeps the filter running on no input while bypassed, and keeps a
// filter's MIDI from leaking while bypassed when the filter asks for it. Prepare and
// SetRampTime run in the prepare step; everything else on the audio thread, allocating nothing
// for blocks up to the prepared maximum size. Does not own the filter or the wet buffers.
class CFilterBypassManagerBase
{
public:
    // wetBuffers: scratch streams for the filter's output; must outlive the manager.
    explicit CFilterBypassManagerBase(CDynamicAudioStreams* wetBuffers);
    CFilterBypassManagerBase(const CFilterBypassManagerBase&) = delete;
    CFilterBypassManagerBase& operator=(const CFilterBypassManagerBase&) = delete;
    virtual ~CFilterBypassManagerBase() = default;

    // Binds the filter (which must outlive its use here) and sizes every buffer.
    void Prepare(IFilter* filter, double sampleRate, int maxBlockSize);
    // A ramp lasts this long, but never fewer samples than the latency; 0: switch at once.
    void SetRampTime(double milliseconds);
    // Once per block, before processing.
    void SetBypass(bool bypassed);
    // A block whose input is not silent (or that has no input channels).
    void Process(const CProcessBlock& block);
    // A block whose inputs are all silent; true when the filter ran.
    bool ProcessSilentInput(const CProcessBlock& block);
    int GetLatency() const { return m_latency; }

    bool IsRamping() const { return m_steady == 0; }
    // Weight of the filter's output while ramping.
    float GetGain() const { return m_gain; }

    // Feeds the delay lines (from inputs, or zeros where there are none) and returns the dry
    // streams of this block, routed to the filter's main output width.
    const IConstAudioStreams& PrepareDrySignal(const IConstAudioStreams* inputs, int count);
    // out = g * wet + (1 - g * g) * dry, g moving by step per sample; true while 0 < g < 1.
    static bool CrossfadeWetDry(const IConstAudioStreams& dry, const IConstAudioStreams& wet, IAudioStreams& outputs,
                                int count, float& gain, float step, int maxChannels);

private:
    enum class EPath
    {
        kNormal,
        kSilent
    };
    bool Run(const CProcessBlock& block, EPath path);
    // The filter on the block as it is (silent: its silent-input call); what it produced.
    bool RunFilter(const CProcessBlock& block, bool silent);
    // Run past the steady, enabled block without latency: a bypass, a ramp or a dry signal.
    bool RunMixed(const CProcessBlock& block, bool silent);
    void ComputeStep();
    void SizeWetBuffers(int channels, int count);
    void FeedDelayLine(CDynamicAudioStream& line, const IAudioStream* input, int count);

    bool m_blockProcessed = false;
    CDynamicAudioStreams* m_wet;
    double m_sampleRate = 0.0;
    int m_steady = 1;
    float m_gain = 0.0f;
    float m_step = 0.0f;
    double m_rampTime = 0.0;
    bool m_enabled = true;
    IFilter* m_filter = nullptr;
    CEmptyStreams m_silentInputs;
    CDynamicAudioStreams m_delayLines;
    Containers::TVectorMapper<IAudioStream> m_channelMap;
    int m_latency = 0;
    // The filter's configuration as Prepare found it.
    struct CRouting
    {
        bool configured = false;
        int inputs = 0, outputs = 0;
        bool inputBuses = false, outputBuses = false;
        int mainIn = 0, mainOut = 0;
    };
    CRouting m_routing;
    // What the wet buffers were last sized to (-1: unknown).
    int m_wetChannels = -1;
    int m_wetSize = -1;
    bool m_producedOutput = false;
    CEmptyStreams m_noStreams;
};

namespace Detail {

// Holds the bypass manager's wet buffers ahead of the base that uses them.
struct CBypassWetBuffers
{
    CDynamicAudioStreams m_wetBuffers;
};

} // namespace Detail

// The bypass manager the plug-in framework creates: owns its wet buffers.
class CFilterBypassManager final : private Detail::CBypassWetBuffers, public CFilterBypassManagerBase
{
public:
    CFilterBypassManager() : CFilterBypassManagerBase(&m_wetBuffers) {}
};

} // namespace Orlo::Audio::DSP
