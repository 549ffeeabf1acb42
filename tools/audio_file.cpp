#include "tools/audio_file.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/replacing_file.h"
#include "tools/signal_cleanup.h"

namespace Orlo::Tools {

using Audio::VST3Host::AudioData;

namespace {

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

std::string RateText(double rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", rate);
    return text;
}

// Why a file cannot be opened, in the tool's words.
std::string OpenFailure(int error)
{
    switch (error) {
    case ENOENT:
        return "there is no such file";
    case ENOTDIR:
        return "a folder on its path is a file";
    case EACCES:
        return "permission denied";
    case EISDIR:
        return "it is a folder";
    default:
        return std::strerror(error);
    }
}

// libsndfile writes through a stream that can seek, as formats that seek back to their header
// need: the temporary file, or a spool file for a FIFO or device.
sf_count_t StreamLength(void* user)
{
    std::FILE* stream = static_cast<std::FILE*>(user);
    const off_t position = ::ftello(stream);
    if (position < 0 || ::fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ::ftello(stream);
    ::fseeko(stream, position, SEEK_SET);
    return end;
}
sf_count_t StreamSeek(sf_count_t offset, int whence, void* user)
{
    std::FILE* stream = static_cast<std::FILE*>(user);
    if (::fseeko(stream, offset, whence) != 0)
        return -1;
    return ::ftello(stream);
}
sf_count_t StreamRead(void* target, sf_count_t count, void* user)
{
    return static_cast<sf_count_t>(std::fread(target, 1, static_cast<size_t>(count), static_cast<std::FILE*>(user)));
}
sf_count_t StreamWrite(const void* source, sf_count_t count, void* user)
{
    return static_cast<sf_count_t>(
        std::fwrite(source, 1, static_cast<size_t>(count), static_cast<std::FILE*>(user)));
}
sf_count_t StreamTell(void* user)
{
    return ::ftello(static_cast<std::FILE*>(user));
}

} // namespace

// ---- reading

struct CAudioFileReader::Impl
{
    std::string path;
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file{nullptr, &sf_close};
    SF_INFO info{};
    int64_t read = 0;
    std::vector<float> interleaved;
};

CAudioFileReader::CAudioFileReader() : m_impl(std::make_unique<Impl>()) {}
CAudioFileReader::~CAudioFileReader() = default;

bool CAudioFileReader::Open(const std::string& path, std::string& error)
{
    Impl& impl = *m_impl;
    impl.path = path;
    const std::string cannot = "cannot read " + path + ": ";
    // The file is opened here, so that a missing or unreadable one is named in the tool's words.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = cannot + OpenFailure(errno);
        return false;
    }
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        error = cannot + "it is a folder";
        return false;
    }
    impl.file.reset(sf_open_fd(fd, SFM_READ, &impl.info, SF_TRUE));
    if (!impl.file) {
        error = cannot + "it is not audio in a format the tool reads (WAV, AIFF, FLAC, Ogg, MP3, ...)";
        return false;
    }
    const SF_INFO& info = impl.info;
    if (info.channels < 1 || info.frames < 0) {
        error = cannot + "unsupported channel count or length";
        return false;
    }
    if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate) {
        error = cannot + "its rate of " + std::to_string(info.samplerate) + " Hz is outside " +
                RateText(kMinSampleRate) + " .. " + RateText(kMaxSampleRate) + " Hz";
        return false;
    }
    if (info.frames == 0) {
        error = cannot + "it holds no audio";
        return false;
    }
    return true;
}

int CAudioFileReader::GetChannels() const
{
    return m_impl->info.channels;
}

double CAudioFileReader::GetSampleRate() const
{
    return m_impl->info.samplerate;
}

int64_t CAudioFileReader::GetLength() const
{
    // A stream (a FIFO) may announce any length; it ends where its data ends.
    return m_impl->info.seekable ? m_impl->info.frames : -1;
}

int64_t CAudioFileReader::Read(float* const* channels, int64_t frames, std::string& error)
{
    Impl& impl = *m_impl;
    const int count = impl.info.channels;
    if (!impl.file || frames <= 0)
        return 0;
    impl.interleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(count));
    const sf_count_t n = sf_readf_float(impl.file.get(), impl.interleaved.data(), frames);
    if (n < 0 || (n == 0 && impl.info.seekable && impl.read < impl.info.frames)) {
        error = "cannot read " + impl.path + ": the file ends early";
        return -1;
    }
    for (sf_count_t frame = 0; frame < n; ++frame)
        for (int c = 0; c < count; ++c)
            channels[c][frame] = impl.interleaved[static_cast<size_t>(frame * count + c)];
    impl.read += n;
    return n;
}

// ---- the test signal

CTestSignal::CTestSignal(double sampleRate, int channels, double seconds)
    : m_sampleRate(sampleRate), m_channels(channels),
      m_length(static_cast<int64_t>(std::max(0.0, sampleRate * seconds)))
{
}

int64_t CTestSignal::Read(float* const* channels, int64_t frames, std::string& /*error*/)
{
    const int64_t n = std::clamp<int64_t>(m_length - m_position, 0, frames);
    for (int c = 0; c < m_channels; ++c) {
        const double frequency = 110.0 * (1.0 + 0.005 * c);
        for (int64_t i = 0; i < n; ++i) {
            const double phase = std::fmod(static_cast<double>(m_position + i) * frequency / m_sampleRate, 1.0);
            channels[c][i] = static_cast<float>(0.25 * (2.0 * phase - 1.0));
        }
    }
    m_position += n;
    return n;
}

// ---- writing

struct CAudioFileWriter::Impl
{
    std::string path;
    std::unique_ptr<CoreUtilities::CReplacingFile> target;
    std::FILE* stream = nullptr; // where libsndfile writes: the target's stream or the spool
    std::FILE* spool = nullptr;
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file{nullptr, &sf_close};
    int channels = 0;
    bool clips = false;
    std::vector<float> interleaved;
    float peak = 0.0f;
    std::unique_ptr<CRemoveOnSignal> removeOnSignal;

    ~Impl()
    {
        file.reset();
        if (spool)
            std::fclose(spool);
    }
    bool Fail(std::string& error, const std::string& reason)
    {
        error = "cannot write " + path + ": " + reason;
        return false;
    }
};

CAudioFileWriter::CAudioFileWriter() : m_impl(std::make_unique<Impl>()) {}
CAudioFileWriter::~CAudioFileWriter() = default;

bool CAudioFileWriter::Open(const std::string& path, int channels, double sampleRate, std::string& error)
{
    Impl& impl = *m_impl;
    impl.path = path;
    if (channels < 1 || sampleRate < 1.0)
        return impl.Fail(error, "nothing to write");
    if (path.ends_with('/'))
        return impl.Fail(error, "it names a folder, not a file");
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.channels = channels;
    info.format = FormatOfPath(path);
    if (info.format == 0)
        return impl.Fail(error, "the tool writes .wav, .w64, .caf, .aif, .aiff, .au, .flac, .ogg or .oga");
    if (!sf_format_check(&info))
        return impl.Fail(error, "that format does not take " + std::to_string(channels) + " channels at " +
                                    std::to_string(info.samplerate) + " Hz");
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        struct stat folder;
        const std::string folderPath = path.substr(0, slash);
        if (::stat(folderPath.c_str(), &folder) != 0)
            return impl.Fail(error, errno == ENOENT ? "the folder " + folderPath + " does not exist"
                                                    : OpenFailure(errno));
    }
    impl.target = std::make_unique<CoreUtilities::CReplacingFile>(path.c_str());
    impl.stream = impl.target->Open();
    if (!impl.stream)
        return impl.Fail(error, impl.target->GetFailure());
    if (!impl.target->GetTemporaryPath().empty())
        impl.removeOnSignal =
            std::make_unique<CRemoveOnSignal>(impl.target->GetTemporaryPath(), path + " was not written");
    // A FIFO or a terminal cannot seek: the file is made in a spool file (on disk, not in
    // memory) and copied once complete.
    if (::fseeko(impl.stream, 0, SEEK_CUR) != 0) {
        impl.spool = std::tmpfile();
        if (!impl.spool)
            return impl.Fail(error, std::string("no spool file: ") + std::strerror(errno));
        impl.stream = impl.spool;
    }
    SF_VIRTUAL_IO io{&StreamLength, &StreamSeek, &StreamRead, &StreamWrite, &StreamTell};
    impl.file.reset(sf_open_virtual(&io, SFM_WRITE, &info, impl.stream));
    if (!impl.file)
        return impl.Fail(error, sf_strerror(nullptr));
    // Integer formats clip instead of wrapping around.
    sf_command(impl.file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    impl.channels = channels;
    const int encoding = info.format & SF_FORMAT_SUBMASK;
    impl.clips = encoding != SF_FORMAT_FLOAT && encoding != SF_FORMAT_VORBIS;
    return true;
}

bool CAudioFileWriter::Write(const float* const* channels, int64_t frames, std::string& error)
{
    Impl& impl = *m_impl;
    if (!impl.file)
        return impl.Fail(error, "it is not open");
    const size_t count = static_cast<size_t>(impl.channels);
    constexpr int64_t kChunk = 4096;
    impl.interleaved.resize(static_cast<size_t>(std::min(kChunk, std::max<int64_t>(frames, 1))) * count);
    for (int64_t start = 0; start < frames; start += kChunk) {
        const int64_t n = std::min(kChunk, frames - start);
        for (int64_t frame = 0; frame < n; ++frame)
            for (size_t c = 0; c < count; ++c) {
                const float sample = channels[c][start + frame];
                impl.peak = std::max(impl.peak, std::fabs(sample));
                impl.interleaved[static_cast<size_t>(frame) * count + c] = sample;
            }
        if (sf_writef_float(impl.file.get(), impl.interleaved.data(), n) != n)
            return impl.Fail(error, std::ferror(impl.stream) && errno ? std::strerror(errno)
                                                                      : sf_strerror(impl.file.get()));
    }
    return true;
}

bool CAudioFileWriter::Commit(std::string& error)
{
    Impl& impl = *m_impl;
    if (!impl.file)
        return impl.Fail(error, "it is not open");
    // Closing writes the header's final lengths.
    if (sf_close(impl.file.release()) != 0 || std::ferror(impl.stream))
        return impl.Fail(error, errno ? std::strerror(errno) : "the audio library failed to finish it");
    if (impl.spool) {
        std::FILE* direct = impl.target->Open();
        std::rewind(impl.spool);
        std::vector<char> buffer(size_t{1} << 16);
        size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), impl.spool)) > 0)
            if (std::fwrite(buffer.data(), 1, n, direct) != n)
                break;
        if (std::ferror(impl.spool))
            return impl.Fail(error, std::string("the spool file failed: ") + std::strerror(errno));
    }
    if (!impl.target->Commit())
        return impl.Fail(error, impl.target->GetFailure());
    if (impl.removeOnSignal)
        impl.removeOnSignal->Disarm();
    return true;
}

float CAudioFileWriter::GetPeak() const
{
    return m_impl->peak;
}

bool CAudioFileWriter::Clips() const
{
    return m_impl->clips;
}

std::string CAudioFileWriter::GetTemporaryPath() const
{
    return m_impl->target ? m_impl->target->GetTemporaryPath() : std::string();
}

// ---- whole files

bool ReadAudioFile(const std::string& path, AudioData& audio, std::string& error)
{
    CAudioFileReader reader;
    if (!reader.Open(path, error))
        return false;
    const size_t channels = static_cast<size_t>(reader.GetChannels());
    audio.sampleRate = reader.GetSampleRate();
    audio.channels.assign(channels, {});
    constexpr int64_t kChunk = 65536;
    std::vector<std::vector<float>> chunk(channels, std::vector<float>(kChunk));
    std::vector<float*> pointers;
    for (std::vector<float>& samples : chunk)
        pointers.push_back(samples.data());
    try {
        for (;;) {
            const int64_t n = reader.Read(pointers.data(), kChunk, error);
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            for (size_t c = 0; c < channels; ++c)
                audio.channels[c].insert(audio.channels[c].end(), chunk[c].begin(), chunk[c].begin() + n);
        }
    } catch (const std::bad_alloc&) {
        error = "cannot read " + path + ": not enough memory";
        return false;
    }
}

bool WriteAudioFile(const std::string& path, const AudioData& audio, std::string& error)
{
    CAudioFileWriter writer;
    if (!writer.Open(path, static_cast<int>(audio.channels.size()), audio.sampleRate, error))
        return false;
    std::vector<const float*> pointers;
    for (const std::vector<float>& samples : audio.channels)
        pointers.push_back(samples.data());
    return writer.Write(pointers.data(), audio.GetLength(), error) && writer.Commit(error);
}

AudioData MakeTestSignal(double sampleRate, int channels, double seconds)
{
    CTestSignal signal(sampleRate, channels, seconds);
    AudioData audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(signal.GetLength())));
    std::vector<float*> pointers;
    for (std::vector<float>& samples : audio.channels)
        pointers.push_back(samples.data());
    std::string error;
    signal.Read(pointers.data(), signal.GetLength(), error);
    return audio;
}

} // namespace Orlo::Tools
