/*
 * Checks that SaveToWAV turns multi-channel float blocks into WAV files, with one check made on
 * samples decoded by libsndfile and another on the raw header bytes. Each test points a CAudioData
 * at vectors it owns, saves into a temporary folder and reads the file back. The later cases cover
 * blocks with no frames, inputs that must be refused, and channels holding fewer floats than the
 * block's length.
 */
#include "audio/dsp/audio_data.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/system/temp_folder.h"

using namespace Orlo::Audio;
using namespace Orlo::Audio::DSP;

namespace {

// Audio over caller-owned channel buffers.
void Point(CAudioData& data, std::vector<std::vector<float>>& buffers, double rate)
{
    data.SetSampleRate(rate);
    // The block's length comes from the first channel alone; with no buffers it is 0, so
    // buffers[0] is not touched.
    data.SetLength(buffers.empty() ? 0 : int64_t(buffers[0].size()));
    data.GetChannelArray().SetCount(int(buffers.size()));
    for (std::size_t c = 0; c < buffers.size(); ++c)
        data.GetChannelArray()[int(c)].Set(buffers[c].data(), int(buffers[c].size()));
}

struct ReadBack
{
    // libsndfile wants the format field zero before it opens an ordinary file for reading, hence
    // the braces.
    SF_INFO info{};
    std::vector<float> samples;
};

// A file that can't be opened gives empty samples, so comparisons with expected audio fail rather
// than crash.
ReadBack Read(const std::string& path)
{
    ReadBack result;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &result.info);
    if (!file)
        return result;
    result.samples.resize(std::size_t(result.info.frames * result.info.channels));
    // This call counts frames, not single floats, so the buffer needs frames * channels elements.
    sf_readf_float(file, result.samples.data(), result.info.frames);
    sf_close(file);
    return result;
}

std::vector<unsigned char> Bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Reads a little-endian value. Each byte is widened before its shift, since a byte promoted to int
// could reach the sign bit at << 24. The caller makes sure that at + 3 is inside the vector.
uint32_t U32(const std::vector<unsigned char>& b, std::size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

} // namespace

TEST(SaveToWAV, WritesInterleavedFloatsAtTheTruncatedRate)
{
    std::vector<std::vector<float>> buffers(2, std::vector<float>(480));
    for (int k = 0; k < 480; ++k) {
        buffers[0][std::size_t(k)] = float(k) / 480.0f;
        buffers[1][std::size_t(k)] = -float(k) / 1000.0f;
    }
    CAudioData data;
    // The fraction tells truncation from rounding: 48000.9 must give 48000, not 48001.
    Point(data, buffers, 48000.9);
    const CTempFolder folder;
    const std::string path = folder / "interleaved.wav";
    ASSERT_TRUE(SaveToWAV(path.c_str(), data));

    const ReadBack back = Read(path);
    EXPECT_EQ(back.info.samplerate, 48000);
    EXPECT_EQ(back.info.channels, 2);
    EXPECT_EQ(back.info.frames, 480);
    EXPECT_EQ(back.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Stops the test here if the count is wrong, as the loop indexes up to 2 * 479 + 1 = 959.
    ASSERT_EQ(back.samples.size(), 960u);
    for (int k = 0; k < 480; ++k) {
        ASSERT_EQ(back.samples[std::size_t(2 * k)], buffers[0][std::size_t(k)]) << k;
        ASSERT_EQ(back.samples[std::size_t(2 * k + 1)], buffers[1][std::size_t(k)]) << k;
    }
}

// The layout is fixed: a 44-byte header ("fmt " of 16 bytes, then "data") and no other chunk.
TEST(SaveToWAV, WritesTheFortyFourByteHeaderAndTheSamplesAfterIt)
{
    std::vector<std::vector<float>> buffers(2, std::vector<float>(48000));
    for (int k = 0; k < 48000; ++k) {
        buffers[0][std::size_t(k)] = 0.5f;
        buffers[1][std::size_t(k)] = float(k) / 48000.0f;
    }
    CAudioData data;
    Point(data, buffers, 44100.0);
    const CTempFolder folder;
    const std::string path = folder / "header.wav";
    ASSERT_TRUE(SaveToWAV(path.c_str(), data));
    const auto bytes = Bytes(path);
    // 48000 frames * 2 channels * 4 bytes = 384000 bytes of samples.
    ASSERT_EQ(bytes.size(), 44u + 384000u);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    // The RIFF size leaves out its own first 8 bytes: 384044 - 8 = 384036.
    EXPECT_EQ(U32(bytes, 4), 384036u);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(U32(bytes, 16), 16u);
    // One 32-bit read covers two 16-bit fields, the first in the low half.
    EXPECT_EQ(U32(bytes, 20), 3u | 2u << 16); // IEEE float, 2 channels
    EXPECT_EQ(U32(bytes, 24), 44100u);
    // Bytes per second: 44100 frames * 8 bytes.
    EXPECT_EQ(U32(bytes, 28), 352800u);
    EXPECT_EQ(U32(bytes, 32), 8u | 32u << 16); // block align, bits
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    EXPECT_EQ(U32(bytes, 40), 384000u);
    for (int k : {0, 1, 24000, 47999}) {
        float sample = 0;
        // Picks the second channel of frame k. For k = 47999 the offset is 44 + 95999 * 4 =
        // 384040, the file's last four bytes.
        std::memcpy(&sample, bytes.data() + 44 + (k * 2 + 1) * 4, 4);
        EXPECT_EQ(sample, buffers[1][std::size_t(k)]) << k;
    }
}

TEST(SaveToWAV, AnEmptyBlockWritesAValidEmptyFileButSaysNoAudioWasSaved)
{
    std::vector<std::vector<float>> buffers(1);
    CAudioData data;
    Point(data, buffers, 44100.0);
    const CTempFolder folder;
    const std::string path = folder / "empty.wav";
    // False here doesn't mean that no file was made: the header is still written, with a data size
    // of 0.
    EXPECT_FALSE(SaveToWAV(path.c_str(), data));
    const auto bytes = Bytes(path);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(U32(bytes, 4), 36u);
    EXPECT_EQ(U32(bytes, 40), 0u);
    const ReadBack back = Read(path);
    EXPECT_EQ(back.info.channels, 1);
    EXPECT_EQ(back.info.frames, 0);
}

TEST(SaveToWAV, RefusesWhatCannotBeWrittenCompletely)
{
    std::vector<std::vector<float>> buffers(2, std::vector<float>(4, 0.5f));
    CAudioData data;
    Point(data, buffers, 44100.0);
    EXPECT_FALSE(SaveToWAV(nullptr, data));
    EXPECT_FALSE(SaveToWAV("/nonexistent-folder/x.wav", data));

    // More data than RIFF's 32-bit sizes can describe: refused before any file is made.
    const CTempFolder folder;
    const std::string path = folder / "huge.wav";
    // Only the stated length grows; the buffers still hold 4 samples each. 2^29 * 8 is 2^32, one
    // more than a 32-bit size can hold.
    data.SetLength(int64_t(1) << 29); // 2 channels of 4-byte samples: 4 GiB
    EXPECT_FALSE(SaveToWAV(path.c_str(), data));
    EXPECT_FALSE(std::filesystem::exists(path));

    CAudioData noChannels;
    noChannels.SetSampleRate(44100.0);
    EXPECT_FALSE(SaveToWAV((folder / "none.wav").c_str(), noChannels));
}

TEST(SaveToWAV, ConstantAndShortChannelsReadWithinTheirSamples)
{
    float constant = 0.25f;
    std::vector<float> shortChannel = {1.0f, 2.0f};
    CAudioData data;
    data.SetSampleRate(8000.0);
    data.SetLength(4);
    data.GetChannelArray().SetCount(2);
    // One float serves all four frames, so stepping through memory from it would read past the
    // variable.
    data.GetChannelArray()[0].Set(&constant, 4, 0, 0);
    data.GetChannelArray()[1].Set(shortChannel.data(), 2);
    const CTempFolder folder;
    const std::string path = folder / "constant.wav";
    ASSERT_TRUE(SaveToWAV(path.c_str(), data));
    // Frames 2 and 3 lie beyond the short channel's two samples and come out as 0, while the
    // constant channel keeps giving 0.25.
    EXPECT_EQ(Read(path).samples, (std::vector<float>{0.25f, 1, 0.25f, 2, 0.25f, 0, 0.25f, 0}));
}
