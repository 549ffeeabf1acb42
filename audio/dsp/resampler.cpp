/*
 * Runs one mono libsamplerate converter per channel, created in the constructor and freed in the
 * destructor. A converter keeps its filter history between calls, so Process must see the blocks
 * of a stream in order, and a channel must keep its index. The two scratch buffers are shared by
 * the channels, which works because Process handles one channel after another. MeasureLatency
 * feeds the same converters, so it changes the history from which Process then continues.
 */
#include "audio/dsp/resampler.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace Orlo::Audio::DSP {

// A negative count gives no channels. src_new returns null on failure; the slot then stays null
// for IsValid to find and for the other methods to step around.
CMultiChannelResampler::CMultiChannelResampler(int channelCount, int quality)
    : m_converters(std::size_t(std::max(channelCount, 0)), nullptr), m_quality(quality)
{
    for (auto& converter : m_converters) {
        int error = 0;
        converter = src_new(GetConverterType(quality), 1, &error);
    }
}

CMultiChannelResampler::~CMultiChannelResampler()
{
    for (SRC_STATE* converter : m_converters) {
        if (converter)
            src_delete(converter);
    }
}

int CMultiChannelResampler::GetConverterType(int quality)
{
    switch (quality) {
    case 0: return SRC_SINC_FASTEST;
    case 2: return SRC_SINC_BEST_QUALITY;
    default: return SRC_SINC_MEDIUM_QUALITY;
    }
}

bool CMultiChannelResampler::IsValid() const
{
    return std::find(m_converters.begin(), m_converters.end(), nullptr) == m_converters.end();
}

void CMultiChannelResampler::Reserve(int maxFrames, double ratio)
{
    // Written as !(ratio > 0) so that NaN is turned away too; ratio <= 0 would let it pass.
    if (maxFrames <= 0 || !(ratio > 0))
        return;
    m_inputScratch.resize(std::max(m_inputScratch.size(), std::size_t(maxFrames)));
    // 512 frames at 48000/44100 give 557.28 samples, so room is made for 558. The buffers only
    // grow: a later call with smaller values leaves them as they are.
    const double output = std::ceil(double(maxFrames) * ratio);
    // Keeps an infinite or huge product away from the integer cast and the allocation.
    if (output < 1e9)
        m_outputScratch.resize(std::max(m_outputScratch.size(), std::size_t(output)));
}

double CMultiChannelResampler::MeasureLatency(double ratio)
{
    if (!std::isfinite(ratio) || !(ratio > 0))
        return m_converters.empty() ? 0.0 : -1.0;
    float input[256] = {};
    float output[1024];
    // Capped before the conversion: a zero, huge or NaN ratio must not reach an integer cast
    // (the library refuses such ratios below).
    const auto rounded = [](double value, long limit) {
        // Rounds to the nearest integer within 0 to limit: 3.6 gives 4, and 300 with limit 256
        // gives 256. NaN fails both comparisons and gives 0.
        return value + 0.5 >= double(limit) ? limit : value + 0.5 >= 0.0 ? long(value + 0.5) : 0L;
    };
    // Small steps, so that the first output is noticed early: ratio 0.25 feeds 4 frames with room
    // for 1, ratio 2 feeds 2 frames with room for 4.
    const long frames = rounded(std::max(ratio, 1.0 / ratio), 256L);
    const long room = rounded(double(frames) * ratio, 1024L);
    double result = 0.0;
    for (SRC_STATE* converter : m_converters) {
        if (!converter) {
            result = -1.0;
            continue;
        }
        long used = 0;
        // Silence goes in until the first sample comes out; the bound only stops a converter
        // that never answers.
        for (int call = 0;; ++call) {
            SRC_DATA data{};
            data.data_in = input;
            data.data_out = output;
            data.input_frames = frames;
            data.output_frames = room;
            data.src_ratio = ratio;
            if (call == 100000 || src_process(converter, &data) != 0) {
                result = -1.0;
                break;
            }
            used += data.input_frames_used;
            if (data.output_frames_gen > 0) {
                // Input consumed so far, counted in output samples, less what already came out:
                // 100 frames used at ratio 2 with 4 produced gives 196.
                result = double(used) * ratio - double(data.output_frames_gen);
                break;
            }
        }
    }
    return result;
}

int CMultiChannelResampler::Process(const IConstAudioStreams& inputs, IAudioStreams& outputs, int frames,
                                    double ratio)
{
    if (frames <= 0 || !(ratio > 0))
        return 0;
    const int channels = std::min({int(m_converters.size()), inputs.GetCount(), outputs.GetCount()});
    const double capacityValue = std::ceil(double(frames) * ratio);
    // Too large a product becomes 0, so neither this cast nor the later one to int can overflow.
    const long capacity = capacityValue < 2e9 ? long(capacityValue) : 0;
    int result = 0;
    for (int i = 0; i < channels; ++i) {
        SRC_STATE* converter = m_converters[std::size_t(i)];
        if (!converter)
            continue;
        const IAudioStream& in = *inputs.GetAt(i);
        IAudioStream& out = *outputs.GetAt(i);

        // Contiguous, long enough and not flagged silent: read in place; otherwise through
        // scratch (a silent or constant stream stands for frames samples it does not hold).
        const float* source = in.IsSilent() ? nullptr : in.GetReadBuffer();
        if (!source || in.GetStride() != 1 || in.GetSize() < frames) {
            if (m_inputScratch.size() < std::size_t(frames))
                m_inputScratch.resize(std::size_t(frames)); // only without a Reserve
            CAudioStream scratch(m_inputScratch.data(), frames);
            if (source)
                CopyStream(in, scratch, frames);
            else
                std::fill_n(m_inputScratch.data(), frames, 0.0f);
            source = m_inputScratch.data();
        }

        float* target = nullptr;
        long room = capacity;
        const bool direct = out.GetStride() == 1;
        if (direct) {
            room = std::min(room, long(out.GetSize()));
            // With no room the write buffer is not requested and the channel is skipped below.
            target = room > 0 ? out.GetWriteBuffer() : nullptr;
        } else {
            if (m_outputScratch.size() < std::size_t(room))
                m_outputScratch.resize(std::size_t(room)); // only without a Reserve
            target = m_outputScratch.data();
        }
        if (!target)
            continue;

        // Zero-initialised, so end_of_input stays 0 and the converter keeps its tail for the next
        // block.
        SRC_DATA data{};
        data.data_in = source;
        data.data_out = target;
        data.input_frames = frames;
        data.output_frames = room;
        data.src_ratio = ratio;
        // A channel that fails leaves result at the count of an earlier channel, or at 0.
        if (src_process(converter, &data) != 0)
            continue;
        result = int(data.output_frames_gen);
        if (!direct) {
            const CAudioStream produced(m_outputScratch.data(), result);
            // A stride of 0 means one stored sample, so at most one is copied there; otherwise the
            // size of the stream limits the copy.
            CopyStream(produced, out, std::min(result, out.GetStride() == 0 ? 1 : out.GetSize()));
        }
    }
    return result;
}

} // namespace Orlo::Audio::DSP
