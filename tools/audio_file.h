#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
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

// Where the reader tells what keeps the user waiting while it opens an input.
struct ReadNotices
{
    std::ostream* err = nullptr; // a line when a stream is spooled first; none when null
    bool terminal = false;       // err is a terminal: it also shows the spool's progress and what a FIFO waits for
};

// Any audio file libsndfile knows (WAV of any sample format, AIFF, FLAC, Ogg, MP3, ...), read as
// floats; "-" is standard input. Through a pipe, WAV, AIFF and AU are read as they come; other
// formats are first read whole into an unnamed spool file in GetSpoolFolder(). An empty file, one
// without frames, or at a rate outside kMinSampleRate .. kMaxSampleRate, is refused. A file ends
// where its audio ends, whatever its header claims.
class CAudioFileReader final : public IAudioSource
{
public:
    CAudioFileReader();
    ~CAudioFileReader() override;
    // Reads the header; false with one line saying why.
    bool Open(const std::string& path, std::string& error, const ReadNotices& notices = {});

    int GetChannels() const override;
    double GetSampleRate() const override;
    // Frames in all as known before reading: -1 for a stream and a FLAC that does not state it.
    int64_t GetLength() const override;
    // The frames the file's header claims (-1: it claims none); more than a file holds that was cut.
    int64_t GetHeaderLength() const;
    int64_t GetFramesRead() const;
    // The path as messages name it (quoted when it must be), or "standard input".
    const std::string& GetName() const;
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

// The largest WAV, AIFF or AU file: their sizes are 32-bit.
constexpr uint64_t kFileSizeLimit32 = 0xFFFFFFFFu;

// How a render goes into the file a path names.
struct OutputFormatChoice
{
    int format = 0;           // libsndfile's format
    bool rf64 = false;        // a .wav past sizeLimit: RF64, a WAV with 64-bit sizes
    bool rf64IfLarge = false; // a .wav of a length not known before: RF64 only if it passes 4 GiB
    uint64_t byteLimit = 0;   // the largest file the format holds (0: no limit)
    int64_t frameLimit = 0;   // the frames the format counts (0: no limit)
};

// The format for frames frames (-1: not known before the end) of channels channels at rate Hz in
// the format the path's extension names (no extension: WAV). False with the reason when the
// format does not take the channels, the rate or the length, naming formats that do.
bool ChooseOutputFormat(const std::string& path, int channels, int rate, int64_t frames, OutputFormatChoice& choice,
                        std::string& reason, uint64_t sizeLimit = kFileSizeLimit32);

// Where spool files go: TMPDIR, else /tmp.
std::string GetSpoolFolder();

// What can be checked of an output from its path alone, before any input is read: the name is a
// file's, its extension names a format the tool writes, its folder exists. False with one line.
bool CheckOutputPath(const std::string& path, std::string& error);

// Writes audio block by block in the format the file name's extension names: .wav (and a name
// without an extension, such as /dev/null; RF64 past 4 GiB), .w64, .caf, .aif/.aiff and .au as
// 32-bit floats, .flac as 24-bit, .ogg/.oga as Vorbis; "-" is standard output, as WAV. The file
// is written through CReplacingFile, wherever the path the person running the tool named leads
// (CWritePlaces::Anywhere: a link there is followed, as the shell would): a regular file appears
// complete or not at all, a FIFO or character device is written directly (once the audio is
// complete), anything else is refused.
// An output that cannot seek (a pipe) is made in an unnamed spool file in GetSpoolFolder() and
// copied once complete. While a named temporary file exists, the signals that end a program
// remove it first (signal_cleanup.h). Every method: false with one line saying why.
class CAudioFileWriter final
{
public:
    CAudioFileWriter();
    ~CAudioFileWriter();
    // Everything about the output that can be checked before any audio: the name, the format
    // for the channels, rate and length (frames, -1 when not known), the folder (it exists and
    // takes the file) or the FIFO's reader.
    bool Open(const std::string& path, int channels, double sampleRate, std::string& error, int64_t frames = -1);
    bool Write(const float* const* channels, int64_t frames, std::string& error);
    // Finishes the file and puts it in place of the target.
    bool Commit(std::string& error);
    // The largest absolute sample written.
    float GetPeak() const;
    // Whether the format clips samples beyond full scale (integer formats).
    bool Clips() const;
    // The samples given that were NaN or infinite (not in the peak). Formats other than float
    // cannot hold them: there NaN is written as 0 and an infinity as full scale.
    int64_t GetNonFiniteCount() const;
    // Whether the .wav written is RF64 (known for sure after Commit).
    bool IsRF64() const;
    // Whether the file is made in a spool file first.
    bool IsSpooled() const;
    // The path, or "standard output".
    const std::string& GetName() const;
    // The named file written until Commit (empty for an unnamed one, a FIFO or a device).
    std::string GetTemporaryPath() const;
    // The size past which a .wav is RF64 and .aif, .aiff and .au are refused (before Open; tests
    // make it small).
    void SetSizeLimit(uint64_t bytes);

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
