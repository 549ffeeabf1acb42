#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/vst3/host/plugin_instance.h"

namespace Orlo::Tools {

// The sample rates the tool renders at, for generated signals and input files alike.
constexpr double kMinSampleRate = 1000.0;
constexpr double kMaxSampleRate = 768000.0;

// Audio read block by block, so that a render holds one block of it at a time.
class IAudioSource
{
public:
    virtual ~IAudioSource() = default;
    virtual int GetChannels() const = 0;
    virtual double GetSampleRate() const = 0;
    // Frames in all; -1 when the source cannot tell (a stream).
    virtual int64_t GetLength() const = 0;
    // Up to frames frames into one buffer per channel; returns the frames read (0 at the end), or
    // -1 with error saying why.
    virtual int64_t Read(float* const* channels, int64_t frames, std::string& error) = 0;
};

// Any audio file libsndfile knows (WAV of any sample format, AIFF, FLAC, Ogg, MP3, ...), read as
// floats. A file without frames, or at a rate outside kMinSampleRate .. kMaxSampleRate, is refused.
class CAudioFileReader final : public IAudioSource
{
public:
    CAudioFileReader();
    ~CAudioFileReader() override;
    // Reads the header; false with one line saying why.
    bool Open(const std::string& path, std::string& error);

    int GetChannels() const override;
    double GetSampleRate() const override;
    int64_t GetLength() const override;
    int64_t Read(float* const* channels, int64_t frames, std::string& error) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The generated test signal: detuned sawtooth waves, one per channel, at a quarter of full scale.
class CTestSignal final : public IAudioSource
{
public:
    CTestSignal(double sampleRate, int channels, double seconds);
    int GetChannels() const override { return m_channels; }
    double GetSampleRate() const override { return m_sampleRate; }
    int64_t GetLength() const override { return m_length; }
    int64_t Read(float* const* channels, int64_t frames, std::string& error) override;

private:
    double m_sampleRate;
    int m_channels;
    int64_t m_length;
    int64_t m_position = 0;
};

// Writes audio block by block in the format the file name's extension names: .wav (and a name
// without an extension, such as /dev/null), .w64, .caf, .aif/.aiff and .au as 32-bit floats,
// .flac as 24-bit, .ogg/.oga as Vorbis. The file is written through CReplacingFile: a regular
// file appears complete or not at all, a FIFO or character device is written directly (once
// the audio is complete), anything else is refused. While a temporary file exists, SIGINT,
// SIGTERM and SIGHUP remove it before they end the program. Every method: false with one line
// saying why.
class CAudioFileWriter final
{
public:
    CAudioFileWriter();
    ~CAudioFileWriter();
    // Everything about the output that can be checked before any audio: the name, the format
    // for the channels and rate, the folder (it exists and takes the file) or the FIFO's reader.
    bool Open(const std::string& path, int channels, double sampleRate, std::string& error);
    bool Write(const float* const* channels, int64_t frames, std::string& error);
    // Finishes the file and puts it in place of the target.
    bool Commit(std::string& error);
    // The largest absolute sample written.
    float GetPeak() const;
    // Whether the format clips samples beyond full scale (integer formats).
    bool Clips() const;
    // The file written until Commit (empty for a FIFO or device).
    std::string GetTemporaryPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Reads a whole file (CAudioFileReader) into memory.
bool ReadAudioFile(const std::string& path, Audio::VST3Host::AudioData& audio, std::string& error);

// Writes audio held in memory through CAudioFileWriter.
bool WriteAudioFile(const std::string& path, const Audio::VST3Host::AudioData& audio, std::string& error);

// CTestSignal held in memory.
Audio::VST3Host::AudioData MakeTestSignal(double sampleRate, int channels, double seconds);

} // namespace Orlo::Tools
