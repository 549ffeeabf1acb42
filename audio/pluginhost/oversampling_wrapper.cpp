/*
 * Runs a wrapped audio processor at a multiple of the host's rate by resampling around its Process
 * call. Init must come first: it prepares the wrapped processor for the higher rate, measures both
 * resamplers and sizes the buffers Process works in. A block then has its inputs mapped and
 * resampled up and its MIDI and transport converted; the wrapped processor runs, and its events
 * and audio are brought back to the host's rate. The two delays measured in Init, kept in host
 * samples, are shared by GetLatency, the MIDI conversion and the transport wrapper.
 */
#include "audio/pluginhost/oversampling_wrapper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "audio/dsp/io_configuration.h"
#include "audio/pluginhost/processor_io_map.h"
#include "core/output_budget.h"

namespace Orlo::Audio::PluginHost {

namespace {

constexpr double kMaxRatio = 16.0;
// Blocks announced as having no maximum are sized for this many host samples.
constexpr int kDefaultBlock = 512;
// Buffers are made for at most this many host samples; longer blocks grow them when they come.
constexpr int kMaxPreparedBlock = 1 << 16;

// A resampler delay that could not be measured counts as none.
double ValidDelay(double delay, const char* which)
{
    // NaN fails the comparison and infinity the second test, so neither gets into the latency or
    // the event times computed from this delay.
    if (delay >= 0.0 && std::isfinite(delay))
        return delay;
    CoreUtilities::WarnOutput(nullptr, std::string("oversampling: the ") + which +
                                           " resampler could not be primed; its delay counts as 0");
    return 0.0;
}

void SetStreams(DSP::CDynamicAudioStreams& streams, int count, int size)
{
    streams.GetVector().SetSize(count, true);
    for (int i = 0; i < count; ++i)
        streams.GetVector()[i].SetSize(size);
}

int RoundToInt(double value)
{
    // Clamped first, since a larger value would not survive the conversion: a block maximum of
    // 1000000000 at ratio 4 gives 2147483647. Halves round away from zero, so 2.5 gives 3.
    const double limit = double(std::numeric_limits<int>::max());
    return int(std::lround(std::clamp(value, -limit, limit)));
}

} // namespace

double SanitizeOversamplingRatio(double ratio)
{
    // An unusable ratio falls back rather than being clamped: 32 gives 1, not 16. The lower bound
    // also keeps later divisions by the ratio away from zero.
    return std::isfinite(ratio) && ratio >= 1.0 && ratio <= kMaxRatio ? ratio : 1.0;
}

int SanitizeOversamplingQuality(int quality)
{
    return quality >= 0 && quality <= 2 ? quality : 1;
}

// m_processor only refers to the processor inside inner, which must have one. Keep m_inner
// declared before m_processor, so that the plug-in is destroyed after the wrapper that refers to
// it.
CAudioPluginWrapper::CAudioPluginWrapper(Plugin::IAudioPlugin* inner, double ratio, int quality)
    : m_inner(inner), m_processor(*inner->GetAudioProcessor(), ratio, quality)
{
}

CAudioPluginWrapper::~CAudioPluginWrapper() = default;

CAudioPluginWrapper::CAudioProcessorWrapper::CAudioProcessorWrapper(Plugin::IAudioProcessor& inner,
                                                                    double ratio, int quality)
    : m_inner(inner), m_ratio(SanitizeOversamplingRatio(ratio)), m_quality(quality)
{
}

CAudioPluginWrapper::CAudioProcessorWrapper::~CAudioProcessorWrapper() = default;

int CAudioPluginWrapper::CAudioProcessorWrapper::GetTailSize() const
{
    const int tail = m_inner.GetTailSize();
    // A negative tail is passed on unscaled; dividing -1 by a ratio of 4 would round it to 0 and
    // lose the sign.
    return tail < 0 ? tail : RoundToInt(tail / m_ratio);
}

int CAudioPluginWrapper::CAudioProcessorWrapper::GetLatency() const
{
    // The sum is rounded once, at the end. With ratio 2, an inner latency of 100 and delays of 16
    // each, it is 50 + 16 + 16 = 82 host samples.
    return RoundToInt(m_inner.GetLatency() / m_ratio + m_inputDelay + m_outputDelay);
}

void CAudioPluginWrapper::CAudioProcessorWrapper::Init(double sampleRate,
                                                       const Plugin::AudioProcessorSetup& setup)
{
    m_hostSampleRate = sampleRate;
    Plugin::AudioProcessorSetup inner = setup;
    // Rounded up like the length in Process, so a block within the host's maximum stays within the
    // one announced here: 101 samples at ratio 1.5 need 152. A negative maximum goes through
    // unchanged.
    if (setup.maxBlockSize >= 0)
        inner.maxBlockSize = RoundToInt(std::ceil(setup.maxBlockSize * m_ratio));
    m_inner.Init(sampleRate * m_ratio, inner);

    // Counted after the wrapped processor's Init, so a channel layout it changes there is the one
    // the buffers and resamplers are built for.
    const int inputs = DSP::CountChannels(m_inner.GetIOConfiguration(), true);
    const int outputs = DSP::CountChannels(m_inner.GetIOConfiguration(), false);
    m_inputResampler.reset();
    m_outputResampler.reset();
    m_inputResampler = std::make_unique<DSP::CMultiChannelResampler>(inputs, m_quality);
    m_outputResampler = std::make_unique<DSP::CMultiChannelResampler>(outputs, m_quality);
    // The input delay is divided because it is measured at the raised rate, while the output delay
    // already comes in host samples. Mixing the units would shift latency, MIDI and transport.
    m_inputDelay = ValidDelay(m_inputResampler->MeasureLatency(m_ratio), "input") / m_ratio;
    m_outputDelay = ValidDelay(m_outputResampler->MeasureLatency(1.0 / m_ratio), "output");

    const int block =
        setup.maxBlockSize > 0 ? std::min(setup.maxBlockSize, kMaxPreparedBlock) : kDefaultBlock;
    const int innerBlock = int(std::ceil(block * m_ratio));
    m_inputResampler->Reserve(block, m_ratio);
    m_outputResampler->Reserve(innerBlock, 1.0 / m_ratio);
    SetStreams(m_innerInputs, inputs, innerBlock);
    SetStreams(m_innerOutputs, outputs, innerBlock);
    // Staging is at the host's rate and serves both directions, hence the larger channel count.
    SetStreams(m_staging, std::max(inputs, outputs), block);
    m_inputMap.Resize(inputs);
    m_outputMap.Resize(outputs);
    m_midiIn.RemoveAll();
    m_midiOut.RemoveAll();
    const int events = std::max(2048, 4 * block);
    m_midiIn.Reserve(events);
    m_midiOut.Reserve(events);
}

DSP::IAudioStream*
CAudioPluginWrapper::CAudioProcessorWrapper::MapStream(const DSP::IConstAudioStreams* streams, int index,
                                                       int count, bool input, bool& staged)
{
    // The caller's streams are the caller's to be written.
    auto* stream = streams && index < streams->GetCount()
                       ? const_cast<DSP::IAudioStream*>(streams->GetAt(index))
                       : nullptr;
    // Only a contiguous stream that is long enough is used in place; anything else goes through
    // staging.
    if (stream && stream->GetStride() == 1 && stream->GetSize() >= count &&
        (input ? stream->GetReadBuffer() != nullptr : stream->GetWriteBuffer() != nullptr))
        return stream;
    DSP::CDynamicAudioStream& staging = m_staging.GetVector()[index];
    staging.SetSize(count);
    if (input) {
        // A channel the caller did not give is silence.
        if (stream)
            DSP::CopyStream(*stream, staging, count);
        else
            DSP::ClearStream(staging, count);
    } else if (stream) {
        // Set only when the caller has a stream to copy back to. An output channel it did not give
        // is rendered into staging and dropped.
        staged = true;
    }
    return &staging;
}

void CAudioPluginWrapper::CAudioProcessorWrapper::Process(const Plugin::AudioProcessContext& context)
{
    if (!m_inputResampler || !m_outputResampler) {
        m_inner.Process(context);
        return;
    }
    const int samples = std::max(context.samplesCount, 0);
    const int length = int(std::ceil(samples * m_ratio));
    for (int i = 0; i < m_innerInputs.GetCount(); ++i)
        m_innerInputs.GetVector()[i].SetSize(length);
    for (int i = 0; i < m_innerOutputs.GetCount(); ++i)
        m_innerOutputs.GetVector()[i].SetSize(length);

    int innerCount = 0;
    if (context.inputs && m_inputMap.GetCount() > 0) {
        bool unused = false;
        for (int i = 0; i < m_inputMap.GetCount(); ++i)
            m_inputMap.Set(i, MapStream(context.inputs, i, samples, true, unused));
        innerCount = std::min(m_inputResampler->Process(m_inputMap, m_innerInputs, samples, m_ratio), length);
    } else {
        innerCount = std::min(RoundToInt(samples * m_ratio), length);
        for (int i = 0; i < m_innerInputs.GetCount(); ++i)
            m_innerInputs.GetAt(i)->SetSilent(true);
    }

    Plugin::AudioProcessContext inner = context;
    inner.inputs = &m_innerInputs;
    inner.outputs = &m_innerOutputs;
    inner.samplesCount = innerCount;
    inner.midiInput = nullptr;
    inner.midiOutput = nullptr;
    inner.transport = nullptr;

    if (context.midiInput && context.midiInput->GetCount() > 0) {
        for (int i = 0; i < context.midiInput->GetCount(); ++i) {
            MIDI::CMIDIEvent event(*context.midiInput->GetAt(i));
            // The event is moved by the same delay as the audio it belongs to: at ratio 2 with a
            // delay of 16, time 10 becomes 52.
            event.SetTime((event.GetTime() + m_inputDelay) * m_ratio);
            m_midiIn.ProcessEvent(event);
        }
    }
    // Tests the buffer rather than the host's list, because events held over from the last block
    // are due even when this one brings none.
    if (m_midiIn.GetEvents().GetCount() > 0) {
        m_midiIn.GetNextEventTime(innerCount);
        inner.midiInput = &m_midiIn.GetEvents();
    }
    if (context.midiOutput)
        inner.midiOutput = &m_midiOut;
    // Declared outside the branch so that it outlives the call to the wrapped processor, which
    // gets a pointer to it.
    std::optional<CLocalTransportInfoWrapper> transport;
    if (context.transport) {
        transport.emplace(*context.transport, m_ratio, m_inputDelay, m_hostSampleRate);
        inner.transport = &*transport;
    }

    m_inner.Process(inner);

    // Events due within this host block go out now; the later ones wait for the next block.
    const double cut = std::max(innerCount - m_outputDelay * m_ratio, 0.0);
    // The cut is the inner time that lands on the end of the host block. With 1024 inner samples,
    // ratio 2 and a delay of 16 it is 992, and 992 / 2 + 16 = 512.
    if (context.midiOutput) {
        m_midiOut.GetNextEventTime(cut);
        const MIDI::IConstMIDIEvents& events = m_midiOut.GetEvents();
        for (int i = 0; i < events.GetCount(); ++i) {
            MIDI::CMIDIEvent event(*events.GetAt(i));
            event.SetTime(event.GetTime() / m_ratio + m_outputDelay);
            context.midiOutput->ProcessEvent(event);
        }
        m_midiOut.GetNextEventTime(-1.0);
    }
    m_midiOut.RemoveUntil(cut);
    // Events beyond this block (the input delay pushes some there) stay for the next one.
    m_midiIn.GetNextEventTime(-1.0);
    m_midiIn.RemoveUntil(innerCount);

    // Checked only here, so MIDI is still handled for a block without audio outputs.
    if (!context.outputs)
        return;
    bool staged = false;
    // Staging may be overwritten now, as the inputs it held were resampled before the wrapped
    // processor ran.
    for (int i = 0; i < m_outputMap.GetCount(); ++i)
        m_outputMap.Set(i, MapStream(context.outputs, i, samples, false, staged));
    m_outputResampler->Process(m_innerOutputs, m_outputMap, innerCount, 1.0 / m_ratio);
    if (!staged)
        return;
    const int count = std::min(m_outputMap.GetCount(), context.outputs->GetCount());
    for (int i = 0; i < count; ++i) {
        auto* destination = const_cast<DSP::IAudioStream*>(context.outputs->GetAt(i));
        if (m_outputMap.GetAt(i) != destination)
            DSP::CopyStream(*m_outputMap.GetAt(i), *destination, samples);
    }
}

int64_t CLocalTransportInfoWrapper::GetPositionInSamples() const
{
    // The audio being processed entered the input resampler earlier, so the position goes back
    // before it is scaled: 1000 at ratio 2 with a delay of 16 gives 1968. It can be negative near
    // the start.
    return std::llround((double(m_inner.GetPositionInSamples()) - m_inputDelay) * m_ratio);
}

double CLocalTransportInfoWrapper::GetPositionInSeconds() const
{
    // Seconds are the same at both rates, so only the delay is taken off and the ratio plays no
    // part.
    return m_inner.GetPositionInSeconds() - m_inputDelay / m_hostSampleRate;
}

double CLocalTransportInfoWrapper::GetPositionInQuarterNotes() const
{
    const int denominator = m_inner.GetTimeSigDenominator();
    // Scales the offset by the time signature: 1 for a denominator of 4, 0.5 for 8, and 1 when the
    // denominator is not positive, which also avoids dividing by zero.
    const double k = denominator > 0 ? 4.0 / denominator : 1.0;
    const double offset = m_inputDelay / m_hostSampleRate * m_inner.GetTempo() / 60.0 * k;
    if (offset == 0.0)
        return m_inner.GetPositionInQuarterNotes();
    return m_inner.GetPositionInQuarterNotes() - offset;
}

} // namespace Orlo::Audio::PluginHost
