#include "audio/dsp/bypass_crossfade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/midi/midi_event.h"

namespace Orlo::Audio::DSP {

namespace {

// Swallows a bypassed filter's MIDI output.
class CDummyMidiTarget final : public MIDI::IMIDITarget
{
public:
    bool ProcessEvent(const MIDI::IConstMIDIEvent&) override { return true; }
    bool ProcessEvents(const MIDI::IConstMIDIEvents&) override { return true; }
};

// Width of a side's first bus, or of the whole side when it has no bus list.
int MainWidth(const Containers::IConstVector<IBusInfo>& buses, int channels)
{
    return buses.GetCount() > 0 ? buses.GetAt(0)->GetChannelCount() : channels;
}

} // namespace

CFilterBypassManagerBase::CFilterBypassManagerBase(CDynamicAudioStreams* wetBuffers) : m_wet(wetBuffers) {}

void CFilterBypassManagerBase::ComputeStep()
{
    if (m_sampleRate > 0.0 && m_rampTime > 0.0) {
        // 999.999952502551 is the reciprocal of 0.001f: the time in seconds as single precision.
        m_step = float(999.999952502551 / (m_sampleRate * m_rampTime));
        if (m_latency > 0)
            m_step = std::min(m_step, 1.0f / float(m_latency));
    } else {
        m_steady = 1;
        m_step = 0.0f;
    }
    if (!m_enabled)
        m_step = -m_step;
}

void CFilterBypassManagerBase::SetRampTime(double milliseconds)
{
    m_rampTime = milliseconds;
    ComputeStep();
}

void CFilterBypassManagerBase::SetBypass(bool bypassed)
{
    if (m_filter)
        m_filter->SetBypass(bypassed);
    const bool enabled = !bypassed;
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_step = -m_step;
    // A running ramp reverses where it is; before the first block, or without a ramp time, the
    // switch is immediate.
    if (m_step == 0.0f || m_steady == 0 || !m_blockProcessed)
        return;
    m_gain = enabled ? 0.0f : 1.0f;
    m_step = enabled ? std::fabs(m_step) : -std::fabs(m_step);
    m_steady = 0;
}

void CFilterBypassManagerBase::Prepare(IFilter* filter, double sampleRate, int maxBlockSize)
{
    m_filter = filter;
    m_sampleRate = sampleRate;
    if (filter) {
        filter->SetBypass(!m_enabled);
        m_latency = filter->GetLatency();
    }
    const IIOConfiguration* configuration = filter ? filter->GetCurrentIOConfiguration() : nullptr;
    const int inputs = configuration ? configuration->GetInputs().GetCount() : 0;
    const int outputs = configuration ? configuration->GetOutputs().GetCount() : 0;
    const int channels = std::max(inputs, outputs);
    // The filter's configuration stays until the next Prepare: blocks use these.
    m_routing = {};
    m_routing.configured = configuration != nullptr;
    m_routing.inputs = inputs;
    m_routing.outputs = outputs;
    if (configuration) {
        m_routing.inputBuses = configuration->GetInputBuses().GetCount() > 0;
        m_routing.outputBuses = configuration->GetOutputBuses().GetCount() > 0;
        m_routing.mainIn = MainWidth(configuration->GetInputBuses(), inputs);
        m_routing.mainOut = MainWidth(configuration->GetOutputBuses(), outputs);
    }

    m_wet->GetVector().SetSize(channels, false);
    m_delayLines.GetVector().SetSize(inputs, false);
    m_channelMap.SetCount(channels);
    const int latency = std::max(m_latency, 0);
    for (auto& line : m_delayLines.GetVector())
        line.SetSize(latency + std::max(maxBlockSize, 0));
    if (maxBlockSize > 0) {
        for (auto& wet : m_wet->GetVector())
            wet.SetSize(maxBlockSize);
    }
    ZeroStreams(m_delayLines);
    m_silentInputs.SetCount(inputs);
    m_silentInputs.SetSize(std::max(maxBlockSize, 0));
    m_wetChannels = m_wetSize = -1;

    ComputeStep();
    m_steady = 1;
    m_blockProcessed = false;
    m_producedOutput = false;
    m_gain = m_enabled ? 1.0f : 0.0f;
}

void CFilterBypassManagerBase::FeedDelayLine(CDynamicAudioStream& line, const IAudioStream* input, int count)
{
    const int latency = m_latency;
    const int previous = line.GetSize();
    if (previous > latency) {
        float* p = line.GetWriteBuffer();
        std::memmove(p, p + (previous - latency), sizeof(float) * std::size_t(latency));
    }
    line.SetSize(latency + count);
    float* p = line.GetWriteBuffer();
    if (previous < latency) {
        // The latency grew: the history ends where it must and is padded with zeros before it.
        std::memmove(p + (latency - previous), p, sizeof(float) * std::size_t(previous));
        std::fill(p, p + (latency - previous), 0.0f);
    }
    float* out = p + latency;
    int copied = 0;
    if (input && !input->IsSilent()) {
        const float* in = input->GetReadBuffer();
        const std::ptrdiff_t stride = input->GetStride();
        if (in) {
            copied = stride == 0 ? count : std::min(count, input->GetSize());
            for (int k = 0; k < copied; ++k)
                out[k] = in[k * stride];
        }
    }
    std::fill(out + copied, out + count, 0.0f);
}

const IConstAudioStreams& CFilterBypassManagerBase::PrepareDrySignal(const IConstAudioStreams* inputs, int count)
{
    const IConstAudioStreams* source = inputs ? inputs : &m_noStreams;
    if (m_latency > 0) {
        for (int k = 0; k < m_delayLines.GetCount(); ++k) {
            const IAudioStream* input = inputs && k < inputs->GetCount() ? inputs->GetAt(k) : nullptr;
            FeedDelayLine(m_delayLines.GetVector()[k], input, count);
        }
        source = &m_delayLines;
    }

    const int sourceChannels = source->GetCount();
    if (!m_filter || !m_routing.configured || sourceChannels == 0)
        return *source;
    const int mainIn = m_routing.mainIn;
    const int mainOut = m_routing.mainOut;
    int d = sourceChannels;
    if (m_routing.inputBuses)
        d = std::min(d, mainIn);
    if (m_routing.outputBuses)
        d = std::min(d, mainOut);

    if (mainIn == 1 && mainOut > 1) {
        // A mono input feeds every output channel.
        m_channelMap.SetCount(mainOut);
        for (int c = 0; c < mainOut; ++c)
            m_channelMap.SetItem(c, *source, 0);
        return m_channelMap;
    }
    if (d == sourceChannels)
        return *source;
    m_channelMap.SetCount(d);
    for (int c = 0; c < d; ++c)
        m_channelMap.SetItem(c, *source, c);
    return m_channelMap;
}

bool CFilterBypassManagerBase::CrossfadeWetDry(const IConstAudioStreams& dry, const IConstAudioStreams& wet,
                                               IAudioStreams& outputs, int count, float& gain, float step,
                                               int maxChannels)
{
    return CrossfadeStreamsWetDry(dry, wet, outputs, count, gain, step, maxChannels);
}

void CFilterBypassManagerBase::SizeWetBuffers(int channels, int count)
{
    if (channels == m_wetChannels && count == m_wetSize)
        return;
    m_wet->GetVector().SetSize(channels, false);
    for (auto& wet : m_wet->GetVector())
        wet.SetSize(count);
    m_wetChannels = channels;
    m_wetSize = count;
}

void CFilterBypassManagerBase::Process(const CProcessBlock& block)
{
    if (block.sampleCount != 0)
        m_blockProcessed = true;
    Run(block, EPath::kNormal);
}

bool CFilterBypassManagerBase::ProcessSilentInput(const CProcessBlock& block)
{
    return Run(block, EPath::kSilent);
}

bool CFilterBypassManagerBase::RunFilter(const CProcessBlock& block, bool silent)
{
    if (silent)
        m_producedOutput = m_filter->ProcessSilentInput(block);
    else
        m_filter->Process(block);
    return m_producedOutput;
}

bool CFilterBypassManagerBase::Run(const CProcessBlock& block, EPath path)
{
    const bool silent = path == EPath::kSilent;
    if (!m_filter)
        return m_producedOutput;
    if (!silent)
        m_producedOutput = true;
    if (m_filter->HandlesBypass(block)) {
        return RunFilter(block, silent);
    }
    const int latency = m_filter->GetLatency();
    if (latency != m_latency) {
        m_latency = latency;
        ComputeStep();
    }
    // Running steadily without latency: no dry signal to keep, nothing to look up, and the MIDI
    // goes to the filter as it came (only a bypass diverts it).
    if (m_steady && m_enabled && m_latency == 0) {
        return RunFilter(block, silent);
    }
    return RunMixed(block, silent);
}

// Out of line: the usual block above returns without this one's frame.
[[gnu::noinline]] bool CFilterBypassManagerBase::RunMixed(const CProcessBlock& block, bool silent)
{
    const bool mixed = m_filter->KeepsOutputWhenBypassed();
    CProcessBlock local = block;
    CDummyMidiTarget discard;
    if (local.midiOutput && !m_enabled && m_filter->PassesMIDIWhenBypassed()) {
        if (local.midiInputEvents)
            local.midiOutput->ProcessEvents(*local.midiInputEvents);
        local.midiInputEvents = &MIDI::GetNoMIDIEvents();
        local.midiOutput = &discard;
    }

    const int count = block.sampleCount;
    const int inputs = m_routing.inputs;
    const int outputs = m_routing.outputs;
    if (m_steady && !m_enabled && m_latency == 0 && !mixed && !silent) {
        // Bypassed and still, without latency or a mix: the output is the input, and the filter
        // only moves its time on. No silent streams or ramp state are touched.
        SizeWetBuffers(outputs, count);
        CProcessBlock idle = local;
        idle.inputs = nullptr;
        idle.outputs = m_wet;
        m_producedOutput = m_filter->ProcessSilentInput(idle);
        if (block.outputs)
            CopyStreamsOrSilence(PrepareDrySignal(block.inputs, count), *block.outputs, count);
        return m_producedOutput;
    }
    m_silentInputs.SetCount(inputs);
    m_silentInputs.SetSize(count);
    const IConstAudioStreams& dry = PrepareDrySignal(silent ? &m_silentInputs : block.inputs, count);

    if (m_steady && m_enabled) {
        return RunFilter(local, silent);
    }

    if (m_steady) {
        // Bypassed: the filter runs on no input so that its time moves on; the output is dry.
        SizeWetBuffers(outputs, count);
        CProcessBlock idle = local;
        idle.inputs = nullptr;
        idle.outputs = m_wet;
        m_producedOutput = m_filter->ProcessSilentInput(idle);
        if (block.outputs) {
            CopyStreamsOrSilence(dry, *block.outputs, count);
            if (mixed)
                MixStreams(*m_wet, *block.outputs, count);
        }
        return m_producedOutput;
    }

    CProcessBlock wet = local;
    wet.outputs = m_wet;
    if (silent) {
        SizeWetBuffers(outputs, count);
        m_producedOutput = m_filter->ProcessSilentInput(wet);
    } else {
        SizeWetBuffers(std::max(inputs, outputs), count);
        for (auto& stream : m_wet->GetVector())
            ZeroStream(stream);
        // The filter hears its input faded with the same gain trajectory as the output.
        float inputGain = m_gain;
        CrossfadeStreams(m_silentInputs, block.inputs ? *block.inputs : m_noStreams, *m_wet, count, inputGain, m_step);
        wet.inputs = m_wet;
        m_filter->Process(wet);
    }
    // Without outputs the gain stays where it is, as with an empty output list.
    bool ramping = m_gain > 0.0f && m_gain < 1.0f;
    if (block.outputs) {
        if (mixed) {
            ramping = CrossfadeStreams(dry, m_silentInputs, *block.outputs, count, m_gain, m_step);
            MixStreams(*m_wet, *block.outputs, count);
        } else {
            ramping = CrossfadeWetDry(dry, *m_wet, *block.outputs, count, m_gain, m_step, -1);
        }
    }
    if (!ramping)
        m_steady = 1;
    return m_producedOutput;
}

} // namespace Orlo::Audio::DSP
