#pragma once

#include <vector>

#include "audio/dsp/audio_stream.h"

struct SRC_STATE_tag;

namespace Orlo::Audio::DSP {

// Converts several channels at a fixed ratio (output rate / input rate, 1/256 to 256) with one
// libsamplerate converter per channel, and measures the delay the converters add. Built and
// reserved in the prepare step; Process runs on the audio thread and allocates nothing for
// blocks within the reserve.
class CMultiChannelResampler
{
public:
    // quality 0: fastest sinc, 2: best sinc, anything else: medium sinc.
    CMultiChannelResampler(int channelCount, int quality);
    CMultiChannelResampler(const CMultiChannelResampler&) = delete;
    CMultiChannelResampler& operator=(const CMultiChannelResampler&) = delete;
    ~CMultiChannelResampler();

    // False when a converter could not be created; that channel then produces nothing.
    bool IsValid() const;
    int GetQuality() const { return m_quality; }
    int GetChannelCount() const { return int(m_converters.size()); }
    // The converter type used for a quality.
    static int GetConverterType(int quality);

    // Scratch for streams that are not plain sample runs (constant, strided, short), for blocks
    // of up to maxFrames at ratio.
    void Reserve(int maxFrames, double ratio);

    // The converters' delay in output samples, measured by feeding silence; -1.0 on an error
    // (also a converter that could not be created). Run right after construction.
    double MeasureLatency(double ratio);

    // Converts frames input frames of every channel the three counts share; returns the frames
    // the last converted channel produced. Never reads or writes past a stream: constant and
    // strided streams go through scratch, and an output shorter than frames * ratio takes what
    // fits.
    int Process(const IConstAudioStreams& inputs, IAudioStreams& outputs, int frames, double ratio);

private:
    std::vector<SRC_STATE_tag*> m_converters;
    int m_quality;
    std::vector<float> m_inputScratch;
    std::vector<float> m_outputScratch;
};

} // namespace Orlo::Audio::DSP
