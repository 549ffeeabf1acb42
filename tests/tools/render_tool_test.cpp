#include "tools/render_tool.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "formats/vst3/host/preset_file.h"
#include "tools/audio_file.h"

using namespace Orlo::Tools;
using Orlo::Audio::VST3Host::AudioData;
using Orlo::Audio::VST3Host::VST3Preset;
using Orlo::Audio::VST3Host::WriteVST3Preset;

namespace {

const std::string kTestGain = ORLO_TEST_VST3_DIR "/Orlo Test Gain.vst3";

// Runs the tool against the test bundle in a scratch folder of its own.
class RenderToolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("orlo-render-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string PathOf(const char* name) const { return (m_folder / name).string(); }

    int Run(std::vector<std::string> args)
    {
        m_out.str({});
        m_err.str({});
        return RunRenderTool(args, kTestGain, m_out, m_err);
    }

    std::filesystem::path m_folder;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

TEST_F(RenderToolTest, RendersTheTestSignalThroughTheBundleWithTheSettingsGiven)
{
    const std::string out = PathOf("out.wav");
    ASSERT_EQ(Run({"--out", out, "--set", "Gain=-6", "--set", "mode=Invert", "--rate", "32000", "--block", "300"}), 0)
        << m_err.str();
    AudioData rendered;
    std::string error;
    ASSERT_TRUE(ReadAudioFile(out, rendered, error)) << error;
    const AudioData source = MakeTestSignal(32000.0, 2, 4.0);
    ASSERT_EQ(rendered.channels.size(), 2u);
    EXPECT_EQ(rendered.sampleRate, 32000.0);
    ASSERT_EQ(rendered.GetLength(), source.GetLength());
    const float gain = static_cast<float>(-std::pow(10.0, -6.0 / 20.0));
    for (size_t c = 0; c < 2; ++c)
        for (size_t i : {size_t{0}, size_t{299}, size_t{300}, rendered.channels[c].size() - 1})
            EXPECT_FLOAT_EQ(rendered.channels[c][i], source.channels[c][i] * gain) << c << ":" << i;
    EXPECT_TRUE(m_err.str().empty());
}

TEST_F(RenderToolTest, ReadsAnyCommonFormatAndWritesFloatAtItsRateAndChannelCount)
{
    // A mono 16-bit file at 22050 Hz: the output keeps one channel and the rate, as floats.
    const std::string in = PathOf("in.wav");
    {
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        const std::vector<short> samples(1000, 16384); // 0.5
        EXPECT_EQ(sf_write_short(file, samples.data(), 1000), 1000);
        sf_close(file);
    }
    const std::string out = PathOf("out.wav");
    ASSERT_EQ(Run({"--in", in, "--out", out, "--set", "Gain=6"}), 0) << m_err.str();
    AudioData rendered;
    std::string error;
    ASSERT_TRUE(ReadAudioFile(out, rendered, error));
    ASSERT_EQ(rendered.channels.size(), 1u);
    EXPECT_EQ(rendered.sampleRate, 22050.0);
    EXPECT_EQ(rendered.GetLength(), 1000);
    EXPECT_NEAR(rendered.channels[0][999], 0.5 * std::pow(10.0, 6.0 / 20.0), 1e-6);
}

TEST_F(RenderToolTest, ReportsTheTransportAsAHostDoes)
{
    const std::string out = PathOf("out.wav");
    ASSERT_EQ(Run({"--out", out, "--set", "Mode=Transport", "--tempo", "150", "--sig", "3/4", "--playing",
                   "--block", "480", "--rate", "48000"}),
              0)
        << m_err.str();
    AudioData rendered;
    std::string error;
    ASSERT_TRUE(ReadAudioFile(out, rendered, error));
    // Block k starts at k * 10 ms: 2.5 quarter notes per second at 150 BPM.
    EXPECT_FLOAT_EQ(rendered.channels[0][0], 0.0f);
    EXPECT_FLOAT_EQ(rendered.channels[0][480 * 7], static_cast<float>(7 * 0.01 * 2.5));
    EXPECT_FLOAT_EQ(rendered.channels[1][100], 0.15f);

    ASSERT_EQ(Run({"--out", out, "--set", "Mode=Transport", "--tempo", "150"}), 0);
    ASSERT_TRUE(ReadAudioFile(out, rendered, error));
    EXPECT_EQ(rendered.channels[1][100], 0.0f) << "a stopped transport";
}

TEST_F(RenderToolTest, LoadsAPresetFirstAndListsParametersWithRangesAndCurrentTexts)
{
    const std::string preset = PathOf("loud.preset");
    std::ofstream(preset) << "gain=0.75\nmode=0.5\n";
    ASSERT_EQ(Run({"--preset", preset, "--set", "Bypass=On", "--list"}), 0) << m_err.str();
    const std::string listing = m_out.str();
    EXPECT_NE(listing.find("1\tGain [dB]\t-24.0 .. 24.0\t12.0\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("2\tMode\tClean;Invert;Transport\tInvert\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("0\tBypass\tOff;On\tOn\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("(output)"), std::string::npos);
}

TEST_F(RenderToolTest, LoadsVST3PresetFilesOfItsOwnClassOnly)
{
    // The component state of the gain plug-in: its framed state text.
    const char text[] = "gain=0.25\nmode=1\n";
    const int32_t length = sizeof(text); // with the NUL
    VST3Preset preset;
    preset.classId = Orlo::VST3::Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000001);
    preset.componentState.resize(4 + sizeof(text));
    std::memcpy(preset.componentState.data(), &length, 4);
    std::memcpy(preset.componentState.data() + 4, text, sizeof(text));
    const std::string own = PathOf("own.vstpreset");
    {
        const std::vector<char> bytes = WriteVST3Preset(preset);
        std::ofstream(own, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_EQ(Run({"--preset", own, "--list"}), 0) << m_err.str();
    EXPECT_NE(m_out.str().find("1\tGain [dB]\t-24.0 .. 24.0\t-12.0\n"), std::string::npos) << m_out.str();
    EXPECT_NE(m_out.str().find("2\tMode\tClean;Invert;Transport\tTransport\n"), std::string::npos);

    preset.classId = Orlo::VST3::Uid::FromWords(1, 2, 3, 4);
    const std::string other = PathOf("other.vstpreset");
    {
        const std::vector<char> bytes = WriteVST3Preset(preset);
        std::ofstream(other, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(Run({"--preset", other, "--list"}), 1);
    EXPECT_NE(m_err.str().find("belongs to another plug-in"), std::string::npos) << m_err.str();
}

TEST_F(RenderToolTest, FailuresPrintOneLineExitNonZeroAndLeaveNoOutputFile)
{
    const std::string out = PathOf("out.wav");
    const std::string badPreset = PathOf("bad.preset");
    std::ofstream(badPreset) << "volume=11\n";
    const std::string notAudio = PathOf("notes.txt");
    std::ofstream(notAudio) << "not audio";
    struct Case { std::vector<std::string> args; const char* expected; };
    const Case cases[] = {
        {{"--out", out, "--set", "Volume=3"}, "unknown parameter 'Volume'"},
        {{"--out", out, "--set", "Gain=loud"},
         "cannot read 'loud' as a value of 'Gain': it takes a number from -24 .. 24 dB"},
        {{"--out", out, "--set", "Gain=24.5 dB"}, "'Gain' cannot be 24.5 dB: its range is -24 .. 24 dB"},
        {{"--out", out, "--set", "Gain=-6 Hz"}, "cannot read '-6 Hz' as a value of 'Gain'"},
        {{"--out", out, "--set", "Mode=Loud"}, "'Mode': it takes one of Clean, Invert, Transport"},
        {{"--out", out, "--set", "Bypass=0.7"}, "'Bypass': it takes one of Off, On (or 0 .. 1)"},
        {{"--out", out, "--set", "Level=0.5"}, "'Level' cannot be set"},
        {{"--out", out, "--in", PathOf("missing.wav")}, "cannot read"},
        {{"--out", out, "--in", notAudio}, "cannot read"},
        {{"--out", out, "--preset", PathOf("missing.preset")}, "cannot read preset"},
        {{"--out", out, "--preset", badPreset}, "refused the state"},
        {{"--out", out, "--plugin", PathOf("None.vst3")}, "None.vst3"},
        {{"--out", PathOf("no/such/folder/out.wav")}, "cannot write"},
        {{"--out", out, "--tempo", "0"}, "for --tempo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_NE(Run(c.args), 0);
        const std::string message = m_err.str();
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(out + ".partial"));
    }
}

#ifdef ORLO_WAH_VST3_BUNDLE
// The Pellow Wah as run.sh renders through it: the ranges hosts see, and the values it refuses.
TEST_F(RenderToolTest, ThePellowWahListsItsRangesAsHostsSeeThemAndRefusesValuesOutsideThem)
{
    const std::string wah = ORLO_WAH_VST3_BUNDLE;
    ASSERT_EQ(Run({"--plugin", wah, "--list", "--set", "Attack=1000 ms", "--set", "Sync Rate=1/64T", "--set",
                   "Sync=1"}),
              0)
        << m_err.str();
    const std::string listing = m_out.str();
    EXPECT_NE(listing.find("\tAttack [ms]\t0.1 .. 1000.0\t1000.0\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\tSync Rate\t1/64T;1/64;"), std::string::npos) << listing;
    EXPECT_NE(listing.find(";3x;4x\t1/64T\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\tSync\tOff;On\tOn\n"), std::string::npos) << listing;

    const std::string out = PathOf("wah.wav");
    struct Case
    {
        const char* setting;
        const char* expected;
    };
    const Case cases[] = {
        {"Attack=2000", "'Attack' cannot be 2000: its range is 0.1 .. 1000 ms"},
        {"Attack=0.05", "'Attack' cannot be 0.05: its range is 0.1 .. 1000 ms"},
        {"Sync Rate=1/5", "cannot read '1/5' as a value of 'Sync Rate': it takes one of 1/64T, 1/64,"},
        {"Sync Rate=24", "(or 0 .. 23)"},
        {"Sync=0.7", "cannot read '0.7' as a value of 'Sync': it takes one of Off, On (or 0 .. 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(Run({"--plugin", wah, "--out", out, "--set", c.setting}), 1);
        const std::string message = m_err.str();
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}
#endif

} // namespace
