#include "audio/dsp/audio_data.h"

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

// RIFF/WAVE (12), "fmt " with the 16-byte PCM-style body (8 + 16), "data" (8).
constexpr uint32_t kHeaderBytes = 44;
// RIFF's size counts everything after its own field: the rest of the header and the samples.
constexpr uint32_t kRiffSizeOverData = kHeaderBytes - 8;

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void PutU16(unsigned char* at, uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void PutU32(unsigned char* at, uint32_t value)
{
    PutU16(at, value & 0xFFFF);
    PutU16(at + 2, value >> 16);
}

bool WriteU32At(std::FILE* file, long offset, uint32_t value)
{
    unsigned char bytes[4];
    PutU32(bytes, value);
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, file) == 4;
}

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
    if (frames > (int64_t(0xFFFFFFFF) - kRiffSizeOverData) / (int64_t(channelCount) * 4))
        return false;

    std::FILE* opened = nullptr;
    if (System::fopen_s(&opened, path, "wb") != 0 || !opened)
        return false;
    std::unique_ptr<std::FILE, FileCloser> file(opened);

    // The sizes are placeholders until the samples are written.
    const auto sampleRate = static_cast<uint32_t>(int(rate)); // truncated towards zero
    const auto count = static_cast<uint32_t>(channelCount);
    unsigned char header[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    PutU32(header + 4, kRiffSizeOverData - 8);
    PutU32(header + 16, 16);
    PutU16(header + 20, 3); // IEEE float
    PutU16(header + 22, count);
    PutU32(header + 24, sampleRate);
    PutU32(header + 28, sampleRate * count * 32 / 8);
    PutU16(header + 32, count * 4);
    PutU16(header + 34, 32);
    std::copy_n("data", 4, header + 36);
    PutU32(header + 40, 0);
    if (std::fwrite(header, 1, kHeaderBytes, file.get()) != kHeaderBytes)
        return false;

    const int64_t chunkFrames = std::min(frames, kChunkFrames);
    std::unique_ptr<float[]> buffer(chunkFrames > 0 ? new (std::nothrow) float[std::size_t(chunkFrames * channelCount)] : nullptr);
    // An empty block still makes a valid file, but holds no audio to report.
    bool complete = frames > 0 && buffer != nullptr;
    int64_t written = 0;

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
        // x86-64 stores floats little-endian, as WAV wants them.
        const std::size_t values = std::size_t(n) * std::size_t(channelCount);
        const std::size_t put = std::fwrite(buffer.get(), sizeof(float), values, file.get());
        written += int64_t(put / std::size_t(channelCount));
        complete = put == values;
    }
    // The sizes say what was written, also after a short write.
    const auto dataBytes = static_cast<uint32_t>(written * channelCount * 4);
    if (!WriteU32At(file.get(), 4, kRiffSizeOverData + dataBytes) || !WriteU32At(file.get(), 40, dataBytes))
        complete = false;
    if (std::fclose(file.release()) != 0)
        complete = false;
    return complete;
}

} // namespace Orlo::Audio::DSP
