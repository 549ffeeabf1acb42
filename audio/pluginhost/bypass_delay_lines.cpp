/*
 * Keeps a ring buffer of recent dry samples per channel and plays it back delayed. The buffer
 * sizes are powers of two, so positions wrap with a bit mask, and writeIndex is the slot written
 * last, a convention that Feed and Delay share. Because both advance the same index, switching
 * between processing and bypass continues from the samples already recorded.
 */
#include "audio/pluginhost/bypass_delay_lines.h"

#include <algorithm>
#include <string>
#include <utility>

#include "audio/dsp/audio_stream.h"
#include "core/output_budget.h"

namespace Orlo::Audio::PluginHost {

namespace {

int Count(const DSP::IConstAudioStreams* streams)
{
    return streams ? streams->GetCount() : 0;
}

// The context's output streams are the caller's to be written.
DSP::IAudioStream* Output(const Plugin::AudioProcessContext& context, int index)
{
    return const_cast<DSP::IAudioStream*>(context.outputs->GetAt(index));
}

// The smallest power of two of at least 2 that holds length; length is at most kMaxDelay.
int PowerOfTwoFor(int length)
{
    // For example, 5 gives 8, 8 stays 8, and 0 gives 2.
    int size = 2;
    while (size < length)
        size *= 2;
    return size;
}

// Reads one sample of a stream of any stride.
float Sample(const float* samples, int stride, int index)
{
    return samples[index * stride];
}

} // namespace

void BypassDelayLine::Clear()
{
    buffer.Clear();
    writeIndex = 0;
    cleared = true;
}

void BypassDelayLines::Configure(int minimumLength, int channels)
{
    if (channels >= 0) {
        const size_t count = size_t(channels);
        // Lines that remain keep their delay; a line added here has delay 0 until the next
        // SetDelay.
        if (m_lines.size() > count)
            m_lines.resize(count);
        while (m_lines.size() < count)
            m_lines.push_back(std::make_unique<BypassDelayLine>());
    }
    m_minimumLength = std::clamp(minimumLength, 0, kMaxDelay);
    SetLengths(m_minimumLength);
    ClearAll();
}

void BypassDelayLines::SetDelay(int latency)
{
    int delay = std::max(latency, 0);
    if (delay > kMaxDelay) {
        // The exchange sets the flag and returns its old value, so the warning appears once per
        // object.
        if (!std::exchange(m_cappedTold, true))
            CoreUtilities::WarnOutput(nullptr, "bypass delay: latency " + std::to_string(latency) + " capped at " +
                                                   std::to_string(kMaxDelay) + " samples");
        delay = kMaxDelay;
    }
    // Set before SetLengths, which also takes each line's delay into account: going from 1000 to
    // 100 with no minimum gives 128 slots, where the old delay would hold the size at 1024.
    for (auto& line : m_lines)
        line->delay = delay;
    SetLengths(delay);
}

void BypassDelayLines::SetLengths(int length)
{
    for (auto& line : m_lines) {
        const int wanted = std::clamp(std::max({length, m_minimumLength, line->delay}), 0, kMaxDelay);
        const int size = PowerOfTwoFor(wanted);
        // A line of unchanged size keeps its recorded samples, so a small latency change need not
        // interrupt the signal.
        if (line->buffer.GetSize() == size)
            continue;
        line->buffer.Allocate(size);
        line->Clear();
    }
}

void BypassDelayLines::ClearAll()
{
    for (auto& line : m_lines)
        line->Clear();
}

void BypassDelayLines::Feed(const Plugin::AudioProcessContext& context)
{
    if (!context.inputs)
        return;
    const int n = std::min(GetLinesCount(), Count(context.inputs));
    for (int i = 0; i < n; ++i) {
        BypassDelayLine& line = *m_lines[size_t(i)];
        float* samples = line.buffer.GetSamples();
        if (!samples)
            continue;
        const DSP::IAudioStream& input = *context.inputs->GetAt(i);
        const float* in = input.GetReadBuffer();
        const int stride = input.GetStride();
        // With stride 0 every index reads the same sample, so the stream's size sets no limit.
        const int count =
            std::min(context.samplesCount, stride == 0 ? context.samplesCount : input.GetSize());
        const int mask = line.buffer.GetMask();
        int index = line.writeIndex;
        for (int k = 0; k < count; ++k) {
            index = (index + 1) & mask;
            samples[index] = Sample(in, stride, k);
        }
        line.writeIndex = index;
        line.cleared = false;
    }
}

void BypassDelayLines::ProcessBypassed(const Plugin::AudioProcessContext& context)
{
    if (!context.inputs) {
        const int n = std::min(GetLinesCount(), Count(context.outputs));
        for (int i = 0; i < n; ++i)
            Delay(*m_lines[size_t(i)], nullptr, *Output(context, i), context.samplesCount);
        return;
    }
    if (!context.outputs)
        return;
    const int outputs = Count(context.outputs);
    const int n = std::min({GetLinesCount(), Count(context.inputs), outputs});
    for (int i = 0; i < n; ++i)
        Delay(*m_lines[size_t(i)], context.inputs->GetAt(i), *Output(context, i), context.samplesCount);
    // Outputs that have a line but no input are marked silent. With 4 lines, 2 inputs and 3
    // outputs, outputs 0 and 1 are delayed and output 2 is silenced.
    const int silent = std::min(GetLinesCount(), outputs);
    for (int i = n; i < silent; ++i)
        Output(context, i)->SetSilent(true);
}

void BypassDelayLines::Delay(BypassDelayLine& line, const DSP::IAudioStream* input, DSP::IAudioStream& output,
                             int samplesCount)
{
    float* samples = line.buffer.GetSamples();
    // Without a delay the block passes straight through. Old samples are wiped once, so they can't
    // play out if a delay is set later.
    if (line.delay < 1 || !samples) {
        if (!line.cleared)
            line.Clear();
        if (input)
            DSP::CopyStream(*input, output, samplesCount);
        else
            DSP::ClearStream(output, std::min(samplesCount, output.GetSize()));
        return;
    }
    line.cleared = false;
    // Without input the line is fed silence, so its last samples play out.
    const float* in = input ? input->GetReadBuffer() : nullptr;
    const int inStride = input ? input->GetStride() : 0;
    const int inCount = !input ? 0 : inStride == 0 ? samplesCount : std::min(samplesCount, input->GetSize());
    float* out = output.GetWriteBuffer();
    const int outStride = output.GetStride();
    const int outCount = outStride == 0 ? 1 : std::min(samplesCount, output.GetSize());
    const int mask = line.buffer.GetMask();
    const int delay = line.delay;
    int index = line.writeIndex;
    // Runs over the whole block even when the output is shorter, so the line still advances by
    // samplesCount.
    for (int k = 0; k < samplesCount; ++k) {
        // The slot is read before the new sample is stored, so a buffer exactly as long as the
        // delay is enough. With size 4, delay 4 and index 1, slot (1 - 4 + 1) & 3 = 2 is read, and
        // the new sample then goes into slot 2.
        const float delayed = samples[(index - delay + 1) & mask];
        if (k < outCount)
            out[k * outStride] = delayed;
        index = (index + 1) & mask;
        samples[index] = k < inCount ? Sample(in, inStride, k) : 0.0f;
    }
    line.writeIndex = index;
}

} // namespace Orlo::Audio::PluginHost
