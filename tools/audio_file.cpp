#include "tools/audio_file.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sndfile.h>

#include "core/replacing_file.h"

namespace Orlo::Tools {

using Audio::VST3Host::AudioData;

namespace {

struct SndFileCloser
{
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

// Longest input taken: an hour of 8 channels at 192 kHz is far beyond any render job.
constexpr sf_count_t kMaxSamples = sf_count_t{1} << 32;

struct OutputFormat
{
    const char* extension;
    int format;
};

constexpr OutputFormat kOutputFormats[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},     {"w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
    {"caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT},     {"aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    {"aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},   {"au", SF_FORMAT_AU | SF_FORMAT_FLOAT},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}, {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
};

// The format the last part of the path names; 0 for an extension the tool does not write.
int FormatOfPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::string extension = name.substr(dot + 1);
    for (const OutputFormat& format : kOutputFormats)
        if (strcasecmp(extension.c_str(), format.extension) == 0)
            return format.format;
    return 0;
}

// libsndfile writes into memory, so that the bytes reach the target through one safe write and
// formats that seek back to their header work for FIFOs and devices too.
struct MemoryFile
{
    std::vector<char> bytes;
    sf_count_t position = 0;

    static MemoryFile& Of(void* user) { return *static_cast<MemoryFile*>(user); }
    static sf_count_t Length(void* user) { return static_cast<sf_count_t>(Of(user).bytes.size()); }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user)
    {
        MemoryFile& file = Of(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.position : Length(user);
        if (base + offset < 0)
            return -1;
        file.position = base + offset;
        return file.position;
    }
    static sf_count_t Read(void* target, sf_count_t count, void* user)
    {
        MemoryFile& file = Of(user);
        const sf_count_t available = std::max<sf_count_t>(0, Length(user) - file.position);
        const sf_count_t n = std::min(count, available);
        if (n > 0)
            std::memcpy(target, file.bytes.data() + file.position, static_cast<size_t>(n));
        file.position += n;
        return n;
    }
    static sf_count_t Write(const void* source, sf_count_t count, void* user)
    {
        MemoryFile& file = Of(user);
        const size_t end = static_cast<size_t>(file.position + count);
        try {
            if (end > file.bytes.size())
                file.bytes.resize(end);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        std::memcpy(file.bytes.data() + file.position, source, static_cast<size_t>(count));
        file.position += count;
        return count;
    }
    static sf_count_t Tell(void* user) { return Of(user).position; }
};

std::string RateText(double rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", rate);
    return text;
}

} // namespace

bool ReadAudioFile(const std::string& path, AudioData& audio, std::string& error)
{
    SF_INFO info{};
    SndFilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.frames < 0 || info.frames * info.channels > kMaxSamples) {
        error = "cannot read " + path + ": unsupported channel count or length";
        return false;
    }
    if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate) {
        error = "cannot read " + path + ": its rate of " + std::to_string(info.samplerate) + " Hz is outside " +
                RateText(kMinSampleRate) + " .. " + RateText(kMaxSampleRate) + " Hz";
        return false;
    }
    if (info.frames == 0) {
        error = "cannot read " + path + ": it holds no audio";
        return false;
    }
    std::vector<float> interleaved;
    try {
        interleaved.resize(static_cast<size_t>(info.frames * info.channels));
        audio.channels.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(info.frames)));
    } catch (const std::bad_alloc&) {
        error = "cannot read " + path + ": not enough memory";
        return false;
    }
    const sf_count_t read = sf_readf_float(file.get(), interleaved.data(), info.frames);
    if (read != info.frames) {
        error = "cannot read " + path + ": the file ends early";
        return false;
    }
    for (sf_count_t frame = 0; frame < info.frames; ++frame)
        for (int c = 0; c < info.channels; ++c)
            audio.channels[static_cast<size_t>(c)][static_cast<size_t>(frame)] =
                interleaved[static_cast<size_t>(frame * info.channels + c)];
    audio.sampleRate = info.samplerate;
    return true;
}

bool WriteAudioFile(const std::string& path, const AudioData& audio, std::string& error)
{
    if (audio.channels.empty() || audio.sampleRate < 1.0) {
        error = "nothing to write to " + path;
        return false;
    }
    if (path.ends_with('/')) {
        error = "cannot write " + path + ": it names a folder, not a file";
        return false;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(audio.sampleRate));
    info.channels = static_cast<int>(audio.channels.size());
    info.format = FormatOfPath(path);
    if (info.format == 0) {
        error = "cannot write " + path + ": the tool writes .wav, .w64, .caf, .aif, .aiff, .au, .flac, .ogg or .oga";
        return false;
    }
    if (!sf_format_check(&info)) {
        error = "cannot write " + path + ": that format does not take " + std::to_string(info.channels) +
                " channels at " + std::to_string(info.samplerate) + " Hz";
        return false;
    }
    MemoryFile memory;
    SF_VIRTUAL_IO io{&MemoryFile::Length, &MemoryFile::Seek, &MemoryFile::Read, &MemoryFile::Write, &MemoryFile::Tell};
    {
        SndFilePtr file(sf_open_virtual(&io, SFM_WRITE, &info, &memory));
        if (!file) {
            error = "cannot write " + path + ": " + sf_strerror(nullptr);
            return false;
        }
        // Integer formats clip instead of wrapping around.
        sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
        const size_t channels = audio.channels.size();
        const sf_count_t frames = audio.GetLength();
        constexpr sf_count_t kChunk = 4096;
        std::vector<float> interleaved(static_cast<size_t>(kChunk) * channels);
        for (sf_count_t start = 0; start < frames; start += kChunk) {
            const sf_count_t n = std::min(kChunk, frames - start);
            for (sf_count_t frame = 0; frame < n; ++frame)
                for (size_t c = 0; c < channels; ++c)
                    interleaved[static_cast<size_t>(frame) * channels + c] =
                        audio.channels[c][static_cast<size_t>(start + frame)];
            if (sf_writef_float(file.get(), interleaved.data(), n) != n) {
                error = "cannot write " + path + ": " + sf_strerror(file.get());
                return false;
            }
        }
    }
    std::string failure;
    if (!CoreUtilities::ReplaceFileContents(path.c_str(), memory.bytes.data(), memory.bytes.size(), &failure)) {
        error = "cannot write " + path + ": " + failure;
        return false;
    }
    return true;
}

AudioData MakeTestSignal(double sampleRate, int channels, double seconds)
{
    AudioData audio;
    audio.sampleRate = sampleRate;
    const size_t length = static_cast<size_t>(std::max(0.0, sampleRate * seconds));
    for (int c = 0; c < channels; ++c) {
        std::vector<float> samples(length);
        const double frequency = 110.0 * (1.0 + 0.005 * c);
        for (size_t i = 0; i < length; ++i) {
            const double phase = std::fmod(static_cast<double>(i) * frequency / sampleRate, 1.0);
            samples[i] = static_cast<float>(0.25 * (2.0 * phase - 1.0));
        }
        audio.channels.push_back(std::move(samples));
    }
    return audio;
}

} // namespace Orlo::Tools
