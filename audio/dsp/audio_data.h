#pragma once

#include <cstdint>

#include "audio/dsp/audio_stream.h"
#include "core/array.h"
#include "core/collections.h"

namespace Orlo::Audio::DSP {

// A block of multichannel audio: sample rate, length in frames, one stream per channel.
class IAudioData
{
public:
    virtual double GetSampleRate() const = 0;
    virtual int64_t GetLength() const = 0;
    virtual IAudioStreams& GetChannels() = 0;
    virtual const IConstAudioStreams& GetChannels() const = 0;
    virtual ~IAudioData() = default;
};

// Writes audio as a RIFF/WAVE file of interleaved 32-bit IEEE floats: a 44-byte header (a 16-byte
// "fmt " chunk, then "data") and the samples, no other chunk. True only when a file holding
// every frame was written: a null path, a file that cannot be created, a block too large for
// RIFF's 4 GiB sizes or a short write give false. An empty block writes a valid empty file and
// gives false, since it holds no audio.
bool SaveToWAV(const char* path, const IAudioData& audio);

} // namespace Orlo::Audio::DSP

namespace Orlo::Audio {

// Audio in memory. Owns the channel streams but not their samples: the user sets the rate and
// length, sizes the channels with GetChannelArray().SetCount and points each stream at a buffer.
class CAudioData final : public virtual DSP::IAudioData
{
public:
    CAudioData() : m_channelVector(m_channels) {}
    CAudioData(const CAudioData&) = delete;
    CAudioData& operator=(const CAudioData&) = delete;

    void SetSampleRate(double sampleRate) { m_sampleRate = sampleRate; }
    void SetLength(int64_t length) { m_length = length; }
    Core::Array<DSP::CAudioStream>& GetChannelArray() { return m_channels; }

    // IAudioData
    double GetSampleRate() const override { return m_sampleRate; }
    int64_t GetLength() const override { return m_length; }
    DSP::IAudioStreams& GetChannels() override { return m_channelVector; }
    const DSP::IConstAudioStreams& GetChannels() const override { return m_channelVector; }

private:
    double m_sampleRate = 0.0;
    int64_t m_length = 0;
    Core::Array<DSP::CAudioStream> m_channels;
    Containers::TVectorAdapter<DSP::CAudioStream, DSP::IAudioStream> m_channelVector;
};

} // namespace Orlo::Audio
