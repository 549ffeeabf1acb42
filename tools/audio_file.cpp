#include "tools/audio_file.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include <sndfile.h>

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

} // namespace

bool ReadAudioFile(const std::string& path, AudioData& audio, std::string& error)
{
    SF_INFO info{};
    SndFilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0 ||
        info.frames * info.channels > kMaxSamples) {
        error = "cannot read " + path + ": unsupported channel count, rate or length";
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

bool WriteFloatWav(const std::string& path, const AudioData& audio, std::string& error)
{
    if (audio.channels.empty() || audio.sampleRate < 1.0) {
        error = "nothing to write to " + path;
        return false;
    }
    const std::string partial = path + ".partial";
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(audio.sampleRate));
    info.channels = static_cast<int>(audio.channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    bool written = false;
    {
        SndFilePtr file(sf_open(partial.c_str(), SFM_WRITE, &info));
        if (!file) {
            error = "cannot write " + path + ": " + sf_strerror(nullptr);
            return false;
        }
        const sf_count_t frames = audio.GetLength();
        std::vector<float> interleaved(static_cast<size_t>(frames) * audio.channels.size());
        for (sf_count_t frame = 0; frame < frames; ++frame)
            for (size_t c = 0; c < audio.channels.size(); ++c)
                interleaved[static_cast<size_t>(frame) * audio.channels.size() + c] = audio.channels[c][static_cast<size_t>(frame)];
        written = sf_writef_float(file.get(), interleaved.data(), frames) == frames;
        if (written && sf_error(file.get()) != SF_ERR_NO_ERROR)
            written = false;
        if (!written)
            error = "cannot write " + path + ": " + sf_strerror(file.get());
    }
    std::error_code fsError;
    if (written) {
        std::filesystem::rename(partial, path, fsError);
        if (!fsError)
            return true;
        error = "cannot write " + path + ": " + fsError.message();
    }
    std::filesystem::remove(partial, fsError);
    return false;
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
