#include "audio/dsp/audio_data.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "system/win32utf8/kernel_functions.h"

namespace Orlo::Audio::DSP {

namespace {

// Interleaving goes through a fixed buffer, so a long block never needs one large allocation.
constexpr int64_t kChunkFrames = 4096;

// Header bytes before the samples: RIFF/WAVE (12), "fmt " (8 + 18), "fact" (8 + 4), "data" (8).
constexpr int64_t kHeaderAllowance = 64;

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

bool SaveToWAV(const char* path, const IAudioData& audio)
{
    if (!path)
        return false;
    const IConstAudioStreams& channels = audio.GetChannels();
    const int channelCount = channels.GetCount();
    const double rate = audio.GetSampleRate();
    const int64_t frames = audio.GetLength();
    if (channelCount <= 0 || frames < 0 || !(rate >= 1.0) || rate > double(std::numeric_limits<int>::max()))
        return false;
    // RIFF sizes are 32-bit: refuse a block whose data cannot be described rather than write a
    // file whose header lies.
    if (frames > (int64_t(0xFFFFFFFF) - kHeaderAllowance) / (int64_t(channelCount) * 4))
        return false;

    std::FILE* opened = nullptr;
    if (System::fopen_s(&opened, path, "wb") != 0 || !opened)
        return false;
    std::unique_ptr<std::FILE, FileCloser> file(opened);

    SF_INFO info{};
    info.samplerate = int(rate); // truncated towards zero
    info.channels = channelCount;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sound = sf_open_fd(fileno(file.get()), SFM_WRITE, &info, SF_FALSE);
    if (!sound)
        return false;
    // No PEAK chunk: the layout stays header, "fact", data.
    sf_command(sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    const int64_t chunkFrames = std::min(frames, kChunkFrames);
    std::unique_ptr<float[]> buffer(chunkFrames > 0 ? new (std::nothrow) float[std::size_t(chunkFrames * channelCount)] : nullptr);
    bool complete = chunkFrames == 0 || buffer != nullptr;

    for (int64_t done = 0; complete && done < frames; done += chunkFrames) {
        const int n = int(std::min(chunkFrames, frames - done));
        for (int c = 0; c < channelCount; ++c) {
            // Channel c lands at offset c of each frame; a stream shorter than the block, or
            // flagged silent, gives zeros.
            const IAudioStream& source = *channels.GetAt(c);
            const float* p = source.IsSilent() ? nullptr : source.GetReadBuffer();
            const int64_t stride = source.GetStride();
            float* out = buffer.get() + c;
            for (int k = 0; k < n; ++k) {
                const int64_t index = done + k;
                const bool inside = p && (stride == 0 || index < source.GetSize());
                out[int64_t(k) * channelCount] = inside ? p[index * stride] : 0.0f;
            }
        }
        complete = sf_writef_float(sound, buffer.get(), n) == n;
    }
    // Closing fixes up the header sizes; a failure there leaves a file that lies about its size.
    if (sf_close(sound) != 0)
        complete = false;
    if (std::fflush(file.get()) != 0)
        complete = false;
    return complete;
}

} // namespace Orlo::Audio::DSP
