#include "tools/render_tool.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <mpg123.h>
#include <sndfile.h>

#include "formats/vst3/host/preset_file.h"
#include "tools/audio_file.h"

using namespace Orlo::Tools;
using Orlo::Audio::VST3Host::AudioData;
using Orlo::Audio::VST3Host::VST3Preset;
using Orlo::Audio::VST3Host::WriteVST3Preset;

namespace {

const std::string kTestGain = ORLO_TEST_VST3_DIR "/Orlo Test Gain.vst3";

// The header of a mono float WAV of frames frames, written byte by byte so that it may carry
// any rate and any length.
std::string WavHeader(uint32_t rate, uint32_t frames)
{
    std::string bytes;
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes += "RIFF";
    put(36 + frames * 4, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(3, 2); // IEEE float
    put(1, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(32, 2);
    bytes += "data";
    put(frames * 4, 4);
    return bytes;
}

// seconds of a constant level in a format libsndfile writes; false when it cannot.
bool WriteConstant(const std::string& path, int format, int rate, int channels, double seconds, float level)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const std::vector<float> second(static_cast<size_t>(rate * channels), level);
    sf_count_t frames = static_cast<sf_count_t>(std::lround(seconds * rate));
    bool written = true;
    for (sf_count_t start = 0; start < frames && written; start += rate) {
        const sf_count_t n = std::min<sf_count_t>(rate, frames - start);
        written = sf_writef_float(file, second.data(), n) == n;
    }
    return sf_close(file) == 0 && written;
}

void WriteWav(const std::string& path, uint32_t rate, uint32_t frames)
{
    std::string bytes = WavHeader(rate, frames);
    const float sample = 0.1f;
    for (uint32_t i = 0; i < frames; ++i)
        bytes.append(reinterpret_cast<const char*>(&sample), sizeof sample);
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the tool against the test bundle in a scratch folder of its own.
class RenderToolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("orlo-render-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                    "-" + std::to_string(::getpid())); // two runs on one machine keep apart
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string PathOf(const char* name) const { return (m_folder / name).string(); }

    int Run(std::vector<std::string> args)
    {
        m_out.str({});
        m_err.str({});
        return RunRenderTool(args, m_setup, m_out, m_err);
    }
    std::string ReadBytes(const std::string& path) const
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    RenderToolSetup m_setup{kTestGain, "orlo-vst3-render of Test 9.99 (build test)", false, {}};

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
    // Not a terminal: no progress, only the summary of what was written.
    EXPECT_EQ(m_err.str(), "wrote " + out + ": 4.0 s (128000 frames) of 2 channels at 32000 Hz, peak -18.0 dBFS\n");
}

TEST_F(RenderToolTest, ReadsAnyCommonFormatAndWritesFloatAtItsRateAndChannelCount)
{
    // A mono 16-bit file at 22050 Hz: the output keeps one channel and the rate, as floats.
    const std::string in = PathOf("in.wav");
    ASSERT_TRUE(WriteConstant(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 1000 / 22050.0, 0.5f));
    const std::string out = PathOf("out.wav");
    ASSERT_EQ(Run({"--in", in, "--out", out, "--set", "Gain=6"}), 0) << m_err.str();
    AudioData rendered;
    std::string error;
    ASSERT_TRUE(ReadAudioFile(out, rendered, error));
    ASSERT_EQ(rendered.channels.size(), 1u);
    EXPECT_EQ(rendered.sampleRate, 22050.0);
    EXPECT_EQ(rendered.GetLength(), 1000);
    EXPECT_NEAR(rendered.channels[0][999], 0.5 * std::pow(10.0, 6.0 / 20.0), 1e-6);

    // MP3, which the README names among the inputs.
    const std::string mp3 = PathOf("in.mp3");
    ASSERT_TRUE(WriteConstant(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 1.0, 0.25f));
    ASSERT_EQ(Run({"--in", mp3, "--out", out}), 0) << m_err.str();
    ASSERT_TRUE(ReadAudioFile(out, rendered, error));
    EXPECT_EQ(rendered.channels.size(), 2u);
    EXPECT_EQ(rendered.sampleRate, 44100.0);
    EXPECT_GE(rendered.GetLength(), 44100);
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
    EXPECT_NE(listing.find("1\tGain\t-24.0 dB .. 24.0 dB\t12.0 dB\n"), std::string::npos) << listing;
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
    EXPECT_NE(m_out.str().find("1\tGain\t-24.0 dB .. 24.0 dB\t-12.0 dB\n"), std::string::npos) << m_out.str();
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
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("nothing.wav", PathOf("dangling.wav").c_str()), 0);
    std::filesystem::create_directories(PathOf("folder"));
    std::ofstream(PathOf("empty.preset")).flush();
    std::ofstream(PathOf("huge.preset")) << "gain=0.5\n";
    std::filesystem::resize_file(PathOf("huge.preset"), (size_t{16} << 20) + 1); // sparse
    WriteWav(PathOf("slow.wav"), 800, 100);
    WriteWav(PathOf("fast.wav"), 2000000000, 100);
    WriteWav(PathOf("header.wav"), 48000, 0);
    struct Case { std::vector<std::string> args; std::string expected; };
    const Case cases[] = {
        {{"--out", out, "--set", "Volume=3"}, "unknown parameter 'Volume'"},
        {{"--out", out, "--set", "Gain=loud"},
         "cannot read 'loud' as a value of 'Gain': it takes a number from -24 .. 24 dB"},
        {{"--out", out, "--set", "Gain=24.5 dB"}, "'Gain' cannot be 24.5 dB: its range is -24 .. 24 dB"},
        {{"--out", out, "--set", "Gain=-6 Hz"}, "cannot read '-6 Hz' as a value of 'Gain'"},
        {{"--out", out, "--set", "Mode=Loud"}, "'Mode': it takes one of Clean, Invert, Transport"},
        {{"--out", out, "--set", "Bypass=0.7"}, "'Bypass': it takes one of Off, On (or 0 .. 1)"},
        {{"--out", out, "--set", "Level=0.5"}, "'Level' cannot be set"},
        {{"--out", out, "--in", PathOf("missing.wav")}, "missing.wav: there is no such file"},
        {{"--out", out, "--in", notAudio}, "notes.txt: it is not audio in a format the tool reads"},
        {{"--out", out, "--in", m_folder.string()}, "it is a folder"},
        {{"--out", out, "--preset", PathOf("missing.preset")}, "cannot read preset"},
        {{"--out", out, "--preset", badPreset}, "bad.preset is not a preset of this plug-in (the plug-in refused the state)"},
        {{"--out", out, "--plugin", PathOf("None.vst3")},
         "cannot load the plug-in " + PathOf("None.vst3") + ": there is no such bundle (a .vst3 folder)"},
        // A bare name is not looked up among the system's libraries.
        {{"--out", out, "--plugin", "libc.so.6"}, "cannot load the plug-in libc.so.6: there is no such bundle"},
        {{"--out", out, "--plugin", PathOf("folder")},
         "folder: it is not a VST 3 bundle for Linux: it holds no Contents/x86_64-linux/folder.so"},
        {{"--out", PathOf("no/such/folder/out.wav")}, "/no/such/folder does not exist"},
        {{"--out", out, "--tempo", "0"}, "for --tempo"},
        {{"--out", out, "--preset", m_folder.string()}, "is a folder"},
        {{"--out", out, "--preset", PathOf("fifo")}, "is a FIFO"},
        {{"--out", out, "--preset", "/dev/zero"}, "is a device"},
        {{"--out", out, "--preset", PathOf("huge.preset")}, "is larger than 16 MB"},
        {{"--out", out, "--preset", PathOf("empty.preset")}, "the file is empty"},
        {{"--out", out, "--in", PathOf("slow.wav")}, "its rate of 800 Hz is outside 1000 .. 768000 Hz"},
        {{"--out", out, "--in", PathOf("fast.wav")}, "its rate of 2000000000 Hz is outside"},
        {{"--out", out, "--in", PathOf("header.wav")}, "holds no audio"},
        {{"--out", out, "--in", PathOf("slow.wav"), "--rate", "44100"}, "with --in the file's own rate is used"},
        {{"--out", out + ".mp3"}, "the tool writes .wav,"},
        {{"--out", PathOf("folder/")}, "it names a folder"},
        {{"--out", PathOf("folder")}, "is a folder"},
        {{"--out", PathOf("fifo")}, "is a FIFO that nobody reads"},
        {{"--out", PathOf("dangling.wav")}, "a symbolic link to nothing"},
        {{"--out", "/dev/full"}, "No space left on device"},
        // A newline in a name would split the line: such names are quoted as the shell writes them.
        {{"--out", out, "--in", PathOf("new\nline.wav")}, "cannot read $'" + PathOf("new\\nline.wav") + "': there"},
        {{"--out", PathOf("new\nline/out.wav")}, "the folder $'" + PathOf("new\\nline") + "' does not exist"},
        {{"--out", out, "--preset", PathOf("it's\tnew")}, "cannot read preset $'" + PathOf("it\\'s\\tnew") + "': "},
        {{"--out", out, "--set", "Gain\n=6"}, "unknown parameter $'Gain\\n'"},
        {{"--out", out, "--block", "5\n12"}, "invalid value $'5\\n12' for --block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_NE(Run(c.args), 0);
        const std::string message = m_err.str();
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Nothing but the files made above: no output, no temporary file, the special files as they were.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 10);
    EXPECT_TRUE(std::filesystem::is_fifo(PathOf("fifo")));
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf("dangling.wav")));
}

// An output that is not a regular file is never replaced: a FIFO and a device are written
// directly and stay what they were, a symbolic link is followed and stays a link.
TEST_F(RenderToolTest, WritesThroughFifosDevicesAndLinksAndKeepsThemAsTheyWere)
{
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader's end is open before the tool runs; a thread drains it until the writer closes.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    std::string piped;
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            pollfd ready{readEnd, POLLIN, 0};
            ::poll(&ready, 1, -1);
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n > 0)
                piped.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
    });
    const int code = Run({"--out", fifo, "--rate", "8000"});
    if (code != 0)
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // ends the reader
    reader.join();
    ::close(readEnd);
    ASSERT_EQ(code, 0) << m_err.str();
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    std::ofstream(PathOf("piped.wav"), std::ios::binary) << piped;
    AudioData rendered;
    std::string error;
    ASSERT_TRUE(ReadAudioFile(PathOf("piped.wav"), rendered, error)) << error;
    EXPECT_EQ(rendered.GetLength(), 32000);

    ASSERT_EQ(Run({"--out", "/dev/null"}), 0) << m_err.str();
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    const std::string node = PathOf("null");
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        ASSERT_EQ(Run({"--out", node}), 0) << m_err.str();
        EXPECT_TRUE(std::filesystem::is_character_file(node));
    }

    const std::string target = PathOf("target.wav");
    std::ofstream(target) << "old";
    ASSERT_EQ(::symlink("target.wav", PathOf("link.wav").c_str()), 0);
    ASSERT_EQ(Run({"--out", PathOf("link.wav"), "--rate", "8000"}), 0) << m_err.str();
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf("link.wav")));
    ASSERT_TRUE(ReadAudioFile(target, rendered, error)) << error;
    EXPECT_EQ(rendered.GetLength(), 32000);
}

// The extension names the format; no extension writes WAV.
TEST_F(RenderToolTest, WritesTheFormatTheExtensionNames)
{
    struct Case
    {
        const char* name;
        int format;
        std::string start = {}; // the file's first bytes, where readers need them so
    };
    const Case cases[] = {{"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                          {"out.AIFF", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
                          {"out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                          {"out", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                          // A 28-byte header: sox warns that one of 24 is too small.
                          {"out.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, std::string(".snd\0\0\0\x1c", 8)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run({"--out", PathOf(c.name), "--rate", "8000", "--set", "Gain=0"}), 0) << m_err.str();
        SF_INFO info{};
        SNDFILE* file = sf_open(PathOf(c.name).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        sf_close(file);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.frames, 32000);
        EXPECT_EQ(info.samplerate, 8000);
        EXPECT_EQ(ReadBytes(PathOf(c.name)).substr(0, c.start.size()), c.start);
    }
}

// A plug-in's NaN or infinite samples are counted and kept out of the peak; formats other than
// float cannot hold them (FLAC's encoder failed with "No Error."), so they get 0 and full scale.
TEST_F(RenderToolTest, WritesNaNAndInfinitiesEveryFormatCanHold)
{
    struct Case
    {
        const char* name;
        bool keeps; // the file holds NaN and infinities as they came
    };
    const Case cases[] = {{"out.wav", true}, {"out.flac", false}, {"out.au", true}, {"out.ogg", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kFrames = 4800;
        std::vector<float> samples(kFrames, 0.25f);
        samples[100] = std::nanf("");
        samples[200] = INFINITY;
        samples[300] = -INFINITY;
        const float* channels[] = {samples.data()};
        CAudioFileWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(PathOf(c.name), 1, 48000, error, kFrames)) << error;
        ASSERT_TRUE(writer.Write(channels, kFrames, error)) << error;
        ASSERT_TRUE(writer.Commit(error)) << error;
        EXPECT_EQ(writer.GetNonFiniteCount(), 3);
        EXPECT_EQ(writer.GetPeak(), 0.25f);
        SF_INFO info{};
        SNDFILE* file = sf_open(PathOf(c.name).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<float> back(kFrames);
        EXPECT_EQ(sf_readf_float(file, back.data(), kFrames), kFrames);
        sf_close(file);
        if (c.keeps) {
            EXPECT_TRUE(std::isnan(back[100]));
            EXPECT_EQ(back[200], INFINITY);
        } else if (info.format == (SF_FORMAT_FLAC | SF_FORMAT_PCM_24)) {
            EXPECT_EQ(back[100], 0.0f);
            EXPECT_NEAR(back[200], 1.0f, 1e-6);
            EXPECT_NEAR(back[300], -1.0f, 1e-6);
        }
        if (!c.keeps) {
            for (int i = 0; i < kFrames; ++i)
                ASSERT_TRUE(std::isfinite(back[static_cast<size_t>(i)])) << i;
        }
    }
}

// --in - and --out - are the standard streams. Through a pipe, FLAC (which libsndfile reads
// only from a file that seeks) comes in through a spool file, and the output goes out through
// one, in TMPDIR; no file named "-" appears.
TEST_F(RenderToolTest, ReadsAndWritesTheStandardStreamsThroughPipes)
{
    const std::string flac = PathOf("in.flac");
    ASSERT_TRUE(WriteConstant(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5, 0.25f));
    const std::string spool = PathOf("spool");
    std::filesystem::create_directories(spool);
    const std::string tool = std::string("'") + ORLO_RENDER_TOOL + "' --plugin '" + kTestGain + "'";
    const std::string out = PathOf("out.wav");
    const std::string log = PathOf("log");
    struct Case
    {
        std::string command;
        int64_t frames; // of out.wav; 0: the command fails
        std::string message;
    };
    // A stream read whole first says so at once: a slow one would show nothing until its end.
    const std::string spooling =
        " into a spool file in " + spool +
        " (TMPDIR) first: only WAV, AIFF and AU of PCM or float samples are read as they "
        "come\n";
    const Case cases[] = {
        {"cat in.flac | TMPDIR=" + spool + " " + tool + " --in - --out out.wav", 22050,
         "reading standard input" + spooling + "wrote out.wav: "},
        {"cat in.flac | TMPDIR=" + spool + " " + tool + " --in /dev/stdin --out out.wav", 22050,
         "reading /dev/stdin" + spooling + "wrote out.wav: "},
        {"cat in.flac | TMPDIR=" + spool + " " + tool + " --in - --out - | cat > out.wav", 22050,
         "reading standard input" + spooling +
             "wrote standard output: 0.5 s (22050 frames) of 2 channels at 44100 Hz, peak -12.0 dBFS, through a "
             "spool file in " + spool + "\n"},
        {tool + " --rate 8000 --out - > out.wav", 32000, "wrote standard output: "},
        {"{ TMPDIR=" + PathOf("none") + " " + tool + " --out -; echo $? > status; } | cat > /dev/null; "
         "exit $(cat status)",
         0,
         "error: cannot write standard output: no spool file in " + PathOf("none") +
             " (TMPDIR): there is no such folder\n"},
        {tool + " --out - --list > out.wav", 0, "error: --list prints to standard output"},
        {"echo not audio | " + tool + " --in - --out out.wav", 0,
         "error: cannot read standard input: it is not audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::filesystem::remove(out);
        const std::string command = "cd '" + m_folder.string() + "' && (" + c.command + ") 2> '" + log + "'";
        const int status = std::system(command.c_str());
        const std::string message = ReadBytes(log);
        EXPECT_EQ(message.find(c.message), c.frames > 0 ? 0u : message.find("error: ")) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_FALSE(std::filesystem::exists(PathOf("-")));
        EXPECT_TRUE(std::filesystem::is_empty(spool));
        if (c.frames == 0) {
            EXPECT_NE(status, 0);
            continue;
        }
        EXPECT_EQ(status, 0) << message;
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_close(file);
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    }
    // Into a file that holds another program's output already, written after it or appended: the
    // WAV follows what is there.
    for (const std::string& command : {"{ echo text; " + tool + " --rate 8000 --out -; } > out.txt",
                                       "echo text > out.txt; " + tool + " --rate 8000 --out - >> out.txt"}) {
        SCOPED_TRACE(command);
        const std::string run =
            "cd '" + m_folder.string() + "' && (export TMPDIR=" + spool + "; " + command + ") 2> log";
        ASSERT_EQ(std::system(run.c_str()), 0) << ReadBytes(log);
        const std::string bytes = ReadBytes(PathOf("out.txt"));
        ASSERT_EQ(bytes.substr(0, 9), "text\nRIFF");
        std::ofstream(out, std::ios::binary) << bytes.substr(5);
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_close(file);
        EXPECT_EQ(info.frames, 32000);
        EXPECT_TRUE(std::filesystem::is_empty(spool));
    }
}

// The test signal as 16-bit WAV or FLAC, so that both hold the same samples.
bool WriteSignal(const std::string& path, int format, int frames)
{
    const AudioData signal = MakeTestSignal(44100, 2, static_cast<double>(frames) / 44100);
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> interleaved;
    for (size_t i = 0; i < signal.channels[0].size(); ++i)
        interleaved.insert(interleaved.end(), {signal.channels[0][i], signal.channels[1][i]});
    const sf_count_t n = static_cast<sf_count_t>(interleaved.size() / 2);
    const bool written = sf_writef_float(file, interleaved.data(), n) == n;
    return sf_close(file) == 0 && written;
}

// Sets the length a FLAC's header claims: STREAMINFO's total samples (36 bits from byte 21; 0 as
// encoders write it into a pipe, not knowing it), its MD5 (bytes 26 to 41) left out.
void SetFlacLength(const std::string& path, uint64_t frames)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    char bytes[42];
    file.read(bytes, sizeof bytes);
    ASSERT_EQ(std::string(bytes, 4), "fLaC");
    bytes[21] = static_cast<char>((bytes[21] & 0xF0) | ((frames >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        bytes[22 + i] = static_cast<char>((frames >> (24 - 8 * i)) & 0xFF);
    std::fill(bytes + 26, bytes + 42, '\0');
    file.seekp(0);
    file.write(bytes, sizeof bytes);
}

std::vector<float> ReadSamples(const std::string& path, SF_INFO& info)
{
    info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    // Block by block: a header may claim any length.
    std::vector<float> samples;
    std::vector<float> block(static_cast<size_t>(4096 * info.channels));
    for (sf_count_t n; (n = sf_readf_float(file, block.data(), 4096)) > 0;)
        samples.insert(samples.end(), block.begin(), block.begin() + n * info.channels);
    sf_close(file);
    return samples;
}

// A header's length is a claim: the render holds the frames the input holds. A FLAC that does
// not state its length renders whole, from a file and through a pipe, into any format, and so does
// a CAF whose audio runs to the end; a file cut short renders what it holds and says what it lacks;
// an empty input is called empty.
TEST_F(RenderToolTest, RendersTheFramesAnInputHoldsWhateverItsHeaderClaims)
{
    constexpr int kFrames = 30000;
    ASSERT_TRUE(WriteSignal(PathOf("in.wav"), SF_FORMAT_WAV, kFrames));
    ASSERT_TRUE(WriteSignal(PathOf("streamed.flac"), SF_FORMAT_FLAC, kFrames));
    std::filesystem::copy_file(PathOf("streamed.flac"), PathOf("claims.flac"));
    SetFlacLength(PathOf("streamed.flac"), 0);
    // A FLAC cut short (the header claims 2^35 frames): the 32-bit formats must not be refused.
    SetFlacLength(PathOf("claims.flac"), uint64_t{1} << 35);
    SF_INFO info{};
    ReadSamples(PathOf("streamed.flac"), info);
    ASSERT_EQ(info.frames, SF_COUNT_MAX) << "libsndfile reads it as not stating its length";
    // The WAV cut to 12,000 frames, its header still claiming 30,000.
    const std::string wav = ReadBytes(PathOf("in.wav"));
    std::ofstream(PathOf("short.wav"), std::ios::binary) << wav.substr(0, wav.size() - (kFrames - 12000) * 4);
    // The sizes a writer into a pipe puts in the header, not knowing them: no claim.
    std::string placeholder = wav;
    for (const size_t at : {size_t{4}, placeholder.find("data") + 4})
        placeholder.replace(at, 4, "\xFF\xFF\xFF\xFF");
    std::ofstream(PathOf("placeholder.wav"), std::ios::binary) << placeholder;
    // A header that gives the audio no length (a recorder that ended before it wrote it).
    std::string noLength = wav;
    noLength.replace(noLength.find("data") + 4, 4, std::string(4, '\0'));
    std::ofstream(PathOf("nolength.wav"), std::ios::binary) << noLength;
    // An RF64 as writers into a pipe leave it: no size in its ds64 chunk, none in the others.
    std::string rf64 = "RF64\xFF\xFF\xFF\xFFWAVEds64" + std::string("\x1C\0\0\0", 4) + std::string(28, '\0') +
                       wav.substr(12);
    rf64.replace(rf64.find("data") + 4, 4, "\xFF\xFF\xFF\xFF");
    std::ofstream(PathOf("streamed-rf64.wav"), std::ios::binary) << rf64;
    // A CAF as writers into a pipe leave it (the audio's size -1: to the end), and one cut short.
    ASSERT_TRUE(WriteSignal(PathOf("in.caf"), SF_FORMAT_CAF, kFrames));
    const std::string caf = ReadBytes(PathOf("in.caf"));
    ASSERT_EQ(caf.size() - caf.rfind("data"), 12 + 4 + kFrames * 4)
        << "the audio (after an edit count) ends the file";
    std::string openEnded = caf;
    openEnded.replace(openEnded.rfind("data") + 4, 8, std::string(8, '\xFF'));
    std::ofstream(PathOf("streamed.caf"), std::ios::binary) << openEnded;
    std::ofstream(PathOf("short.caf"), std::ios::binary) << caf.substr(0, caf.size() - (kFrames - 12000) * 4);
    std::ofstream(PathOf("empty.wav")).flush();
    const std::string tool = std::string("'") + ORLO_RENDER_TOOL + "' --plugin '" + kTestGain + "' --set Gain=-6";
    ASSERT_EQ(std::system(("cd '" + m_folder.string() + "' && " + tool + " --in in.wav --out ref.wav 2> log").c_str()),
              0) << ReadBytes(PathOf("log"));
    const std::vector<float> reference = ReadSamples(PathOf("ref.wav"), info);
    ASSERT_EQ(info.frames, kFrames);

    struct Case
    {
        std::string command;
        int64_t frames; // of out.*; 0: the command fails
        std::string message;
    };
    const Case cases[] = {
        {tool + " --in streamed.flac --out out.wav", kFrames, "wrote out.wav: 0.7 s (30000 frames)"},
        {tool + " --in streamed.flac --out out.flac", kFrames, "wrote out.flac: 0.7 s (30000 frames)"},
        {"cat streamed.flac | " + tool + " --in - --out out.wav", kFrames, "wrote out.wav: 0.7 s (30000 frames)"},
        {"cat streamed.flac | " + tool + " --in - --out out.flac", kFrames, "wrote out.flac: 0.7 s (30000 frames)"},
        {tool + " --in claims.flac --out out.aif", kFrames,
         "wrote out.aif: 0.7 s (30000 frames) of 2 channels at 44100 Hz, peak -18.0 dBFS\nwarning: claims.flac holds "
         "30000 of the 34359738368 frames its header claims"},
        {tool + " --in short.wav --out out.wav", 12000,
         "wrote out.wav: 0.3 s (12000 frames) of 2 channels at 44100 Hz, peak -18.0 dBFS\nwarning: short.wav holds "
         "12000 of the 30000 frames its header claims: the render is as long as what it holds\n"},
        {"cat short.wav | " + tool + " --in - --out out.wav", 12000,
         "\nwarning: standard input holds 12000 of the 30000 frames its header claims"},
        {tool + " --in streamed.caf --out out.wav", kFrames, "wrote out.wav: 0.7 s (30000 frames)"},
        {"cat streamed.caf | " + tool + " --in - --out out.flac", kFrames, "wrote out.flac: 0.7 s (30000 frames)"},
        {tool + " --in short.caf --out out.wav", 12000,
         "wrote out.wav: 0.3 s (12000 frames) of 2 channels at 44100 Hz, peak -18.0 dBFS\nwarning: short.caf holds "
         "12000 of the 30000 frames its header claims: the render is as long as what it holds\n"},
        {tool + " --in placeholder.wav --out out.wav", kFrames, "wrote out.wav: 0.7 s (30000 frames)"},
        {"cat placeholder.wav | " + tool + " --in - --out out.wav", kFrames, "wrote out.wav: 0.7 s (30000 frames)"},
        {tool + " --in nolength.wav --out out.wav", kFrames,
         "warning: the header of nolength.wav gives its audio no length: the tool reads the 30000 frames that "
         "follow it\nwrote out.wav: 0.7 s (30000 frames)"},
        {"cat streamed-rf64.wav | " + tool + " --in - --out out.wav", kFrames,
         "warning: the header of standard input gives its audio no length: the tool reads the 30000 frames that "
         "follow it\nwrote out.wav: 0.7 s (30000 frames)"},
        {tool + " --in empty.wav --out out.wav", 0, "error: cannot read empty.wav: it is empty\n"},
        {tool + " --in - --out out.wav < /dev/null", 0, "error: cannot read standard input: it is empty\n"},
        {"cat empty.wav | " + tool + " --in - --out out.wav", 0, "error: cannot read standard input: it is empty\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (const char* name : {"out.wav", "out.flac", "out.aif"})
            std::filesystem::remove(PathOf(name));
        const int status = std::system(("cd '" + m_folder.string() + "' && TMPDIR='" + m_folder.string() + "' " +
                                        c.command + " 2> log").c_str());
        const std::string message = ReadBytes(PathOf("log"));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        if (c.frames == 0) {
            EXPECT_NE(status, 0);
            EXPECT_EQ(message, c.message);
            continue;
        }
        EXPECT_EQ(status, 0) << message;
        EXPECT_EQ(message.find("warning") != std::string::npos, c.message.find("warning") != std::string::npos)
            << message;
        const std::string output = c.command.substr(c.command.rfind(' ') + 1);
        const bool flac = output.ends_with(".flac");
        const std::vector<float> samples = ReadSamples(PathOf(output.c_str()), info);
        EXPECT_EQ(info.frames, c.frames);
        ASSERT_EQ(samples.size(), static_cast<size_t>(c.frames) * 2);
        // 24-bit FLAC holds the float render to within its step.
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR(samples[i], reference[i], flac ? 1e-6 : 0.0) << "sample " << i;
    }

    // Cut while it is read: the render ends where the file ends, with the same warning.
    std::filesystem::copy_file(PathOf("in.wav"), PathOf("cut.wav"));
    m_setup.afterBlock = [&](int64_t done) {
        if (done == 512)
            std::filesystem::resize_file(PathOf("cut.wav"), wav.size() - (kFrames - 2048) * 4);
    };
    ASSERT_EQ(Run({"--in", PathOf("cut.wav"), "--out", PathOf("out.wav")}), 0) << m_err.str();
    EXPECT_NE(m_err.str().find("(2048 frames)"), std::string::npos) << m_err.str();
    EXPECT_NE(m_err.str().find("\nwarning: " + PathOf("cut.wav") + " holds 2048 of the 30000 frames its header claims"),
              std::string::npos)
        << m_err.str();
}

// Two seconds of stereo MP3 libsndfile encodes at a bitrate mode into a file (with a tag that
// counts its frames) or into a pipe (none): a loud second, then a quiet one, so that a variable
// bitrate varies. The file's bytes; empty when it fails.
std::string EncodeMp3(const std::string& path, int mode, bool intoAPipe)
{
    std::vector<float> interleaved;
    for (int i = 0; i < 88200; ++i) {
        const float level = i < 44100 ? 0.5f : 0.01f;
        const float saw = static_cast<float>(std::fmod(i * 0.01, 1.0) * 2.0 - 1.0);
        interleaved.insert(interleaved.end(), {level * saw, level * static_cast<float>(std::sin(i * 0.03))});
    }
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    int ends[2] = {-1, -1};
    std::string piped;
    std::thread reader;
    SNDFILE* file = nullptr;
    if (intoAPipe) {
        if (::pipe(ends) != 0)
            return {};
        reader = std::thread([&] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
                piped.append(buffer, static_cast<size_t>(n));
        });
        // libsndfile closes the descriptor, and so ends the reader's loop, even when it fails.
        file = sf_open_fd(ends[1], SFM_WRITE, &info, SF_TRUE);
    } else {
        file = sf_open(path.c_str(), SFM_WRITE, &info);
    }
    if (file)
        sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    bool written = file && sf_error(file) == SF_ERR_NO_ERROR &&
                   sf_writef_float(file, interleaved.data(), 88200) == 88200;
    written = file && sf_close(file) == 0 && written;
    if (intoAPipe) {
        reader.join();
        ::close(ends[0]);
        std::ofstream(path, std::ios::binary) << piped;
    }
    std::ifstream in(path, std::ios::binary);
    return written ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

// Every frame of an MP3 stream, decoded from memory as libsndfile's decoder does (float,
// gapless, no resampling): fed in one piece with no length known, it decodes to the end.
// (libsndfile itself reads an MP3 on a pipe to the end too, but reads outside its buffer there.)
std::vector<float> DecodeEveryFrame(const std::string& bytes)
{
    int failure = MPG123_OK;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> decoder(mpg123_new(nullptr, &failure),
                                                                     &mpg123_delete);
    std::vector<float> samples;
    if (!decoder)
        return samples;
    mpg123_handle* handle = decoder.get();
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_QUIET, 0.0);
    if (mpg123_open_feed(handle) != MPG123_OK ||
        mpg123_feed(handle, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != MPG123_OK)
        return samples;
    std::vector<float> block(4096 * 2);
    for (;;) {
        size_t done = 0;
        const int status = mpg123_read(handle, reinterpret_cast<unsigned char*>(block.data()),
                                       block.size() * sizeof(float), &done);
        samples.insert(samples.end(), block.begin(), block.begin() + done / sizeof(float));
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
            break;
    }
    return samples;
}

// An MP3 with no tag that counts its frames (what an encoder writes into a pipe) renders every
// frame it holds, at a variable bitrate or a constant one, from a file and through a pipe, with
// no warning: its first frame's guess at the length is no claim. A tagged one renders as
// libsndfile decodes it, the encoder's delay and padding cut, and one cut short still warns.
TEST_F(RenderToolTest, RendersEveryFrameOfAnMp3WhetherATagCountsThemOrNot)
{
    const std::string tagged = EncodeMp3(PathOf("tagged.mp3"), SF_BITRATE_MODE_VARIABLE, false);
    const std::string vbr = EncodeMp3(PathOf("vbr.mp3"), SF_BITRATE_MODE_VARIABLE, true);
    const std::string cbr = EncodeMp3(PathOf("cbr.mp3"), SF_BITRATE_MODE_CONSTANT, true);
    ASSERT_FALSE(tagged.empty() || vbr.empty() || cbr.empty());
    const auto hasTag = [](const std::string& bytes) {
        const std::string start = bytes.substr(0, 1024);
        return start.find("Xing") != std::string::npos || start.find("Info") != std::string::npos;
    };
    ASSERT_TRUE(hasTag(tagged));
    ASSERT_FALSE(hasTag(vbr) || hasTag(cbr));
    std::ofstream(PathOf("short.mp3"), std::ios::binary) << tagged.substr(0, tagged.size() / 2);
    SF_INFO info{};
    const std::vector<float> wholeVbr = DecodeEveryFrame(vbr);
    const std::vector<float> wholeCbr = DecodeEveryFrame(cbr);
    const std::vector<float> gapless = ReadSamples(PathOf("tagged.mp3"), info);
    const std::vector<float> cut = ReadSamples(PathOf("short.mp3"), info);
    ASSERT_EQ(gapless.size(), 88200u * 2);
    ASSERT_GT(wholeVbr.size(), gapless.size()) << "the delay and padding are not cut";
    ASSERT_LT(cut.size(), gapless.size());

    const std::string tool =
        std::string("'") + ORLO_RENDER_TOOL + "' --plugin '" + kTestGain + "' --set Gain=-6";
    struct Case
    {
        std::string command;
        const std::vector<float>& decoded;
        std::string message; // a warning; empty for none
    };
    const Case cases[] = {
        {tool + " --in vbr.mp3 --out out.wav", wholeVbr, ""},
        {"cat vbr.mp3 | " + tool + " --in - --out out.wav", wholeVbr, ""},
        {tool + " --in cbr.mp3 --out out.wav", wholeCbr, ""},
        {"cat cbr.mp3 | " + tool + " --in - --out out.wav", wholeCbr, ""},
        {tool + " --in tagged.mp3 --out out.wav", gapless, ""},
        {tool + " --in short.mp3 --out out.wav", cut,
         "warning: short.mp3 holds " + std::to_string(cut.size() / 2) +
             " of the 88200 frames its header claims"},
    };
    const float gain = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::filesystem::remove(PathOf("out.wav"));
        const int status = std::system(
            ("cd '" + m_folder.string() + "' && TMPDIR='" + m_folder.string() + "' " + c.command + " 2> log")
                .c_str());
        const std::string message = ReadBytes(PathOf("log"));
        EXPECT_EQ(status, 0) << message;
        EXPECT_NE(message.find("(" + std::to_string(c.decoded.size() / 2) + " frames)"), std::string::npos)
            << message;
        EXPECT_EQ(message.find("warning") != std::string::npos, !c.message.empty()) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        const std::vector<float> samples = ReadSamples(PathOf("out.wav"), info);
        EXPECT_EQ(samples.size(), c.decoded.size());
        const size_t both = std::min(samples.size(), c.decoded.size());
        size_t same = 0;
        while (same < both && std::fabs(samples[same] - c.decoded[same] * gain) <= 1e-6f)
            ++same;
        EXPECT_EQ(same, both) << "the first sample that differs";
    }
}

// The frames a summary line names ("(N frames)"); -1 when there is none.
int64_t FramesWritten(const std::string& message)
{
    const size_t at = message.find(" frames)");
    const size_t open = message.rfind('(', at);
    return at == std::string::npos || open == std::string::npos ? -1 : std::stoll(message.substr(open + 1));
}

// The lines of message that begin with prefix, the input's name made "INPUT".
std::string LinesBeginning(const std::string& message, const std::string& prefix, const std::string& name)
{
    std::string lines;
    std::istringstream in(message);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) {
            for (size_t at; !name.empty() && (at = line.find(name)) != std::string::npos;)
                line.replace(at, name.size(), "INPUT");
            lines += line + "\n";
        }
    return lines;
}

// What other programs write renders alike from a file and through a pipe: the same frames, the
// same warning or error, and an end. Ogg streams chained one after another (cat a.ogg b.ogg)
// render whole; FLAC inside Ogg is read, and so is Vorbis multiplexed with video; an MP3 whose frames lean on
// the bit reservoir, or cut short, prints none of the decoder's own lines; block codings cut short (IMA and
// MS ADPCM, GSM) render what they hold, not silence for the blocks that are not there; a damaged 8SVX is
// refused, through a pipe as well.
TEST_F(RenderToolTest, ReadsWhatOtherProgramsWriteAlikeFromAFileAndThroughAPipe)
{
    const char* data = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const std::string folder = std::string(data) + "/tools/";
    const int ogg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    const int opus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    ASSERT_TRUE(WriteConstant(PathOf("a.ogg"), ogg, 44100, 2, 0.5, 0.25f));
    ASSERT_TRUE(WriteConstant(PathOf("b.ogg"), ogg, 44100, 2, 0.3, 0.125f));
    ASSERT_TRUE(WriteConstant(PathOf("c.ogg"), ogg, 22050, 1, 0.3, 0.125f));
    ASSERT_TRUE(WriteConstant(PathOf("a.opus"), opus, 48000, 2, 0.5, 0.25f));
    ASSERT_TRUE(WriteConstant(PathOf("b.opus"), opus, 48000, 2, 0.3, 0.125f));
    std::ofstream(PathOf("chained.ogg"), std::ios::binary)
        << ReadBytes(PathOf("a.ogg")) << ReadBytes(PathOf("b.ogg"));
    std::ofstream(PathOf("mixed.ogg"), std::ios::binary)
        << ReadBytes(PathOf("a.ogg")) << ReadBytes(PathOf("c.ogg"));
    std::ofstream(PathOf("chained.opus"), std::ios::binary)
        << ReadBytes(PathOf("a.opus")) << ReadBytes(PathOf("b.opus"));
    // Bytes between the links, and a first link cut inside its last page.
    std::ofstream(PathOf("junk.ogg"), std::ios::binary)
        << ReadBytes(PathOf("a.ogg")) << std::string(400, 'J') << ReadBytes(PathOf("b.ogg"));
    const std::string first = ReadBytes(PathOf("a.ogg"));
    std::ofstream(PathOf("cut.ogg"), std::ios::binary)
        << first.substr(0, first.size() - 100) << ReadBytes(PathOf("b.ogg"));
    SF_INFO info{};
    ReadSamples(PathOf("chained.ogg"), info);
    ASSERT_EQ(info.frames, 22050) << "libsndfile reads the first stream only";
    // 8SVX with a header cut inside its VHDR chunk and zeros after.
    std::ofstream(PathOf("damaged.8svx"), std::ios::binary) << std::string("FORM\0\0\x03\x7C"
                                                                           "8SVXVHDR\0\0\0\x14\0\0\x03\0",
                                                                           24)
                                                            << std::string(15, '\0');
    // Block codings cut to about half.
    for (const auto& [name, coding] :
         {std::pair{"ima.wav", SF_FORMAT_IMA_ADPCM}, std::pair{"ms.wav", SF_FORMAT_MS_ADPCM},
          std::pair{"gsm.wav", SF_FORMAT_GSM610}}) {
        ASSERT_TRUE(WriteConstant(PathOf("whole.wav"), SF_FORMAT_WAV | coding, 8000, 1, 0.5, 0.25f)) << name;
        const std::string bytes = ReadBytes(PathOf("whole.wav"));
        std::ofstream(PathOf(name), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    // A tagged MP3 cut short: its tag's length does not fit the file.
    const std::string tagged = EncodeMp3(PathOf("tagged.mp3"), SF_BITRATE_MODE_VARIABLE, false);
    ASSERT_FALSE(tagged.empty());
    std::ofstream(PathOf("short.mp3"), std::ios::binary) << tagged.substr(0, tagged.size() / 2);
    const std::string tool = std::string("'") + ORLO_RENDER_TOOL + "' --plugin '" + kTestGain + "'";
    struct Case
    {
        std::string input;
        int64_t frames;      // -1: any, 0: refused
        std::string message; // in the file's run, the name made INPUT; "*": any
    };
    const Case cases[] = {
        {PathOf("chained.ogg"), 22050 + 13230, ""},
        {PathOf("chained.opus"), 24000 + 14400, ""},
        {PathOf("junk.ogg"), 22050 + 13230, ""},
        // The first link's one page of audio is cut, the second link whole.
        {PathOf("cut.ogg"), 13230, ""},
        {PathOf("mixed.ogg"), 0,
         "error: cannot read INPUT: stream 2 of the 2 chained in it is 22050 Hz, 1 channel, the first 44100 "
         "Hz, 2 "
         "channels: the tool renders chained streams of one rate and channel count\n"},
        {folder + "flac_in_ogg_by_ffmpeg.oga", 800, ""},
        {folder + "flac_in_ogg_by_flac.oga", 800, ""},
        {folder + "vorbis_with_theora.ogv", 2400, ""},
        {folder + "mono_8khz_vbr.mp3", 4000, ""},
        {PathOf("short.mp3"), -1, "warning: INPUT holds "},
        {PathOf("damaged.8svx"), 0, "error: cannot read INPUT: it is not audio"},
        {PathOf("ima.wav"), -1, "warning: INPUT holds "},
        {PathOf("ms.wav"), -1, "warning: INPUT holds "},
        // libsndfile takes a cut GSM's length from what it holds: no claim, no warning.
        {PathOf("gsm.wav"), -1, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string messages[2];
        int64_t frames[2] = {};
        for (int piped = 0; piped < 2; ++piped) {
            std::filesystem::remove(PathOf("out.wav"));
            // A read that never ends fails instead of keeping the tests waiting.
            const std::string command = "cd '" + m_folder.string() + "' && TMPDIR='" + m_folder.string() +
                                        "' " +
                                        (piped ? "cat '" + c.input + "' | timeout 60 " + tool + " --in -"
                                               : "timeout 60 " + tool + " --in '" + c.input + "'") +
                                        " --out out.wav 2> log";
            const int status = std::system(command.c_str());
            const std::string message = ReadBytes(PathOf("log"));
            EXPECT_EQ(WEXITSTATUS(status), c.frames == 0 ? 1 : 0) << message;
            // Only the tool's own lines, none of a library's.
            std::string own =
                LinesBeginning(message, "wrote ", "") + LinesBeginning(message, "warning: ", "") +
                LinesBeginning(message, "error: ", "") + LinesBeginning(message, "reading ", "");
            EXPECT_EQ(own.size(), message.size()) << message;
            frames[piped] = FramesWritten(message);
            messages[piped] = LinesBeginning(message, "warning: ", piped ? "standard input" : c.input) +
                              LinesBeginning(message, "error: ", piped ? "standard input" : c.input);
        }
        EXPECT_EQ(frames[0], frames[1]);
        EXPECT_EQ(messages[0], messages[1]);
        if (c.frames > 0) {
            EXPECT_EQ(frames[0], c.frames);
        }
        if (c.message.empty()) {
            EXPECT_EQ(messages[0], "");
        } else if (c.message != "*") {
            EXPECT_EQ(messages[0].find(c.message), 0u) << messages[0];
        }
    }
}

// What the command line alone decides is refused at once, before an input that has not come yet
// (a pipe whose writer takes its time) is read or spooled.
TEST_F(RenderToolTest, RefusesWhatTheCommandLineDecidesBeforeAnyInputComes)
{
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(PathOf("folder.wav"));
    std::ofstream(PathOf("file")) << "a file";
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--out", PathOf("nodir/out.wav")},
         "error: cannot write " + PathOf("nodir/out.wav") + ": the folder " + PathOf("nodir") +
             " does not exist\n"},
        {{"--out", PathOf("folder.wav")}, "error: cannot write " + PathOf("folder.wav") + ": is a folder\n"},
        {{"--out", PathOf("file/out.wav")},
         "error: cannot write " + PathOf("file/out.wav") + ": names a folder that is a file\n"},
        {{"--out", PathOf("out.mp3")},
         "error: cannot write " + PathOf("out.mp3") + ": the tool writes .wav,"},
        {{"--out", PathOf("out.wav"), "--set", "Gain=400"}, "error: "},
        {{"--out", PathOf("out.wav"), "--set", "Nothing=1"}, "error: "},
        {{"--out", PathOf("out.wav"), "--preset", PathOf("none.preset")}, "error: cannot read preset "},
        {{"--out", PathOf("out.wav"), "--plugin", PathOf("None.vst3")}, "error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A writer that sends nothing: the input is held open until the run ends, or for at most
        // 20 seconds, after which it ends empty (and the run fails the test).
        const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        std::atomic<bool> done{false};
        std::atomic<bool> waited{false};
        std::thread closer([&] {
            for (int i = 0; i < 200 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done) {
                waited = true;
                ::close(writer);
            }
        });
        std::vector<std::string> args{"--in", fifo};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Run(args), 1);
        done = true;
        closer.join();
        if (!waited)
            ::close(writer);
        EXPECT_FALSE(waited) << "the refusal waited for the input";
        EXPECT_EQ(m_err.str().find(c.message), 0u) << m_err.str();
        EXPECT_EQ(m_err.str().find("cannot read"), c.message.find("cannot read")) << m_err.str();
    }
}

// A float WAV's fmt chunk has the 18-byte form with no extension (cbSize 0) that readers expect
// of a coding other than PCM (sox warns of a 16-byte one), into a file, through a pipe, and as
// RF64; libsndfile reads each back whole.
TEST_F(RenderToolTest, WritesFloatWavWithTheFmtChunkReadersExpect)
{
    const std::string tool =
        std::string("'") + ORLO_RENDER_TOOL + "' --plugin '" + kTestGain + "' --rate 8000";
    for (const std::string& command : {tool + " --out out.wav", tool + " --out - | cat > out.wav",
                                       tool + " --out out", tool + " --out - > out.wav"}) {
        SCOPED_TRACE(command);
        const std::string output = command.ends_with(" out") ? "out" : "out.wav";
        ASSERT_EQ(std::system(("cd '" + m_folder.string() + "' && TMPDIR='" + m_folder.string() + "' " +
                               command + " 2> log")
                                  .c_str()),
                  0)
            << ReadBytes(PathOf("log"));
        const std::string bytes = ReadBytes(PathOf(output.c_str()));
        const size_t fmt = bytes.find("fmt ");
        ASSERT_NE(fmt, std::string::npos);
        EXPECT_EQ(bytes.substr(fmt + 4, 4), std::string("\x12\0\0\0", 4)) << "an 18-byte fmt chunk";
        EXPECT_EQ(bytes.substr(fmt + 8, 2), std::string("\x03\0", 2)) << "IEEE float";
        EXPECT_EQ(bytes.substr(fmt + 24, 2), std::string("\0\0", 2)) << "no extension";
        EXPECT_EQ(bytes.substr(fmt + 26, 4), "fact");
        SF_INFO info{};
        EXPECT_EQ(ReadSamples(PathOf(output.c_str()), info).size(), 32000u * 2);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    }
    // RF64 (the size limit made small), for a length known before and for one known only at the
    // end: its sizes in ds64. Under the limit, a length known only at the end is a WAV.
    const std::vector<float> samples(600, 0.5f);
    const float* channels[] = {samples.data()};
    for (const auto& [announced, limit] :
         {std::pair{int64_t{600}, 1000}, std::pair{int64_t{-1}, 1000}, std::pair{int64_t{-1}, 100000}}) {
        SCOPED_TRACE(std::to_string(announced) + " frames announced, a limit of " + std::to_string(limit));
        CAudioFileWriter writer;
        writer.SetSizeLimit(static_cast<uint64_t>(limit));
        std::string error;
        ASSERT_TRUE(writer.Open(PathOf("large.wav"), 1, 8000, error, announced)) << error;
        ASSERT_TRUE(writer.Write(channels, 600, error) && writer.Commit(error)) << error;
        const bool rf64 = limit < 2400;
        EXPECT_EQ(writer.IsRF64(), rf64);
        const std::string bytes = ReadBytes(PathOf("large.wav"));
        EXPECT_EQ(bytes.substr(0, 4), rf64 ? "RF64" : "RIFF");
        EXPECT_EQ(bytes.substr(bytes.find("fmt ") + 4, 4), std::string("\x12\0\0\0", 4));
        SF_INFO info{};
        EXPECT_EQ(ReadSamples(PathOf("large.wav"), info), samples);
        EXPECT_EQ(info.format, (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT);
    }
}

// On a terminal (here `script`'s), an input that keeps the user waiting says so at once: a FIFO
// that no program writes into yet, and a stream read into a spool file first, with its progress.
TEST_F(RenderToolTest, SaysOnATerminalWhatTheInputWaitsFor)
{
    if (std::system("command -v script > /dev/null") != 0)
        GTEST_SKIP() << "no script (util-linux) to give the program a terminal";
    ASSERT_TRUE(WriteSignal(PathOf("in.flac"), SF_FORMAT_FLAC, 22050));
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    const std::string tool = std::string(ORLO_RENDER_TOOL) + " --plugin '" + kTestGain + "'";
    const std::string command = "cd '" + m_folder.string() + "' && TMPDIR='" + m_folder.string() + "' script -qec \"" +
                                tool + " --in fifo --out out.wav\" /dev/null > log";
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The writer comes once the program says it waits for one.
    bool waiting = false;
    for (int tries = 0; tries < 6000 && !waiting; ++tries) {
        waiting = ReadBytes(PathOf("log")).find("waiting for a program") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waiting) << ReadBytes(PathOf("log"));
    // Without waiting: with no reader there (the program ended), the open fails instead.
    const int writer = ::open(PathOf("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0)
        ::kill(-child, SIGKILL);
    ASSERT_GE(writer, 0) << ReadBytes(PathOf("log"));
    ::fcntl(writer, F_SETFL, 0);
    const std::string flac = ReadBytes(PathOf("in.flac"));
    EXPECT_EQ(::write(writer, flac.data(), flac.size()), static_cast<ssize_t>(flac.size()));
    ::close(writer);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string log = ReadBytes(PathOf("log"));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\rwaiting for a program to write into fifo (a FIFO)"), 1u) << log;
    EXPECT_EQ(count("reading fifo into a spool file in " + m_folder.string() + " (TMPDIR) first"), 1u) << log;
    EXPECT_GE(count("\rspooling: "), 1u) << log;
    EXPECT_EQ(count("wrote out.wav: 0.5 s (22050 frames)"), 1u) << log;
    // What waited is gone before the next line: the lines written over are cleared.
    EXPECT_LT(log.find("waiting for"), log.find("reading fifo")) << log;
}

// A format that does not take the rate is named, with those that do, before anything renders:
// libsndfile's own words ("Format not recognised.") would name neither.
TEST_F(RenderToolTest, NamesTheFormatsThatTakeARate)
{
    struct Case
    {
        const char* name;
        const char* rate;
        const char* message;
    };
    const Case cases[] = {
        {"out.ogg", "768000",
         "error: cannot write {out}: .ogg does not take 2 channels at 768000 Hz: write .wav, .w64, .caf, .aif, "
         ".aiff and .au instead\n"},
        {"out.flac", "768000",
         "error: cannot write {out}: .flac does not take 2 channels at 768000 Hz: write .wav, .w64, .caf, .aif, "
         ".aiff and .au instead\n"},
        {"out.oga", "256000",
         "error: cannot write {out}: .oga does not take 2 channels at 256000 Hz: write .wav, .w64, .caf, .aif, "
         ".aiff, .au and .flac instead\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = PathOf(c.name);
        EXPECT_EQ(Run({"--rate", c.rate, "--out", out}), 1);
        std::string message = c.message;
        message.replace(message.find("{out}"), 5, out);
        EXPECT_EQ(m_err.str(), message);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    ASSERT_EQ(Run({"--rate", "192000", "--out", PathOf("out.ogg")}), 0) << m_err.str();
}

// Past 4 GiB a .wav is RF64 (its sizes would overflow: the header would tell a reader a fraction
// of the audio), and formats with 32-bit sizes are refused before anything renders, naming
// formats that hold the length.
TEST(RenderOutputFormat, SwitchesToRF64AndRefusesFormatsThatCannotHoldTheLength)
{
    constexpr int64_t kLastWav = (int64_t{0xFFFFFFFF} - 4096) / 8; // stereo float frames
    struct Case
    {
        const char* path;
        int64_t frames;
        int format; // 0: refused
        bool rf64;
    };
    const Case cases[] = {
        {"big.wav", kLastWav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
        {"big.wav", kLastWav + 1, SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true},
        {"big", kLastWav + 1, SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true},
        {"big.aiff", kLastWav, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false},
        {"big.aiff", kLastWav + 1, 0, false},
        {"big.au", kLastWav + 1, 0, false},
        {"big.w64", kLastWav * 4, SF_FORMAT_W64 | SF_FORMAT_FLOAT, false},
        {"big.caf", kLastWav * 4, SF_FORMAT_CAF | SF_FORMAT_FLOAT, false},
        {"big.flac", (int64_t{1} << 36) - 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
        {"big.flac", int64_t{1} << 36, 0, false},
        {"big.wav", -1, SF_FORMAT_RF64 | SF_FORMAT_FLOAT, false}, // libsndfile keeps WAV under 4 GiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.frames));
        OutputFormatChoice choice;
        std::string reason;
        EXPECT_EQ(ChooseOutputFormat(c.path, 2, 48000, c.frames, choice, reason), c.format != 0) << reason;
        if (c.format == 0) {
            EXPECT_NE(reason.find(": write .wav (RF64 past 4 GiB), .w64 or .caf"), std::string::npos) << reason;
            // Just past the limit, the sizes the message gives still differ.
            if (c.frames == kLastWav + 1) {
                EXPECT_NE(reason.find("holds at most 4294967295 bytes (4.0 GiB) and " +
                                      std::to_string(kLastWav + 1) + " frames take 4294967296 bytes with the header"),
                          std::string::npos)
                    << reason;
            }
            continue;
        }
        EXPECT_EQ(choice.format, c.format);
        EXPECT_EQ(choice.rf64, c.rf64);
    }
}

// A real RF64 file (past a smaller limit) reads back whole, and the summary line says RF64.
TEST_F(RenderToolTest, WritesAnRF64FileThatReadsBackWhole)
{
    const std::string out = PathOf("big.wav");
    for (const bool large : {false, true}) {
        CAudioFileWriter writer;
        writer.SetSizeLimit(large ? 64 * 1024 : kFileSizeLimit32);
        std::string error;
        ASSERT_TRUE(writer.Open(out, 2, 48000, error, 48000)) << error;
        std::vector<float> left(48000, 0.25f);
        std::vector<float> right(48000, -0.25f);
        const float* channels[] = {left.data(), right.data()};
        ASSERT_TRUE(writer.Write(channels, 48000, error)) << error;
        ASSERT_TRUE(writer.Commit(error)) << error;
        EXPECT_EQ(writer.IsRF64(), large);
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<float> samples(2 * 48000);
        EXPECT_EQ(sf_readf_float(file, samples.data(), 48000), 48000);
        sf_close(file);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, large ? SF_FORMAT_RF64 : SF_FORMAT_WAV);
        EXPECT_EQ(info.frames, 48000);
        EXPECT_EQ(samples[95999], -0.25f);
    }
    // An input that turns out longer than it announced is refused before the size overflows.
    CAudioFileWriter writer;
    writer.SetSizeLimit(64 * 1024);
    std::string error;
    ASSERT_TRUE(writer.Open(PathOf("small.aiff"), 1, 48000, error, 1000)) << error;
    std::vector<float> samples(20000, 0.1f);
    const float* channels[] = {samples.data()};
    EXPECT_FALSE(writer.Write(channels, 20000, error));
    EXPECT_EQ(error, "cannot write " + PathOf("small.aiff") +
                         ": .aiff holds at most 65536 bytes: write .wav (RF64 past 4 GiB), .w64 or .caf");
}

// The output is checked before anything is read or loaded: an output that is the input (by any
// path to it) leaves the input whole; a bad folder or format is named before the plug-in loads and
// before a block is rendered.
TEST_F(RenderToolTest, ChecksTheOutputBeforeItReadsOrRenders)
{
    const std::string in = PathOf("take.wav");
    WriteWav(in, 8000, 4000);
    const std::string original = ReadBytes(in);
    ASSERT_EQ(::symlink("take.wav", PathOf("link.wav").c_str()), 0);
    ASSERT_EQ(::link(in.c_str(), PathOf("hard.wav").c_str()), 0);
    int blocks = 0;
    m_setup.afterBlock = [&](int64_t) { ++blocks; };
    struct Case { std::vector<std::string> args; const char* expected; };
    const Case cases[] = {
        {{"--in", in, "--out", in}, "is the input file: give --out another name"},
        {{"--in", in, "--out", (m_folder / "." / "take.wav").string()}, "is the input file"},
        {{"--in", in, "--out", PathOf("link.wav")}, "is the input file"},
        {{"--in", PathOf("link.wav"), "--out", PathOf("hard.wav")}, "is the input file"},
        // The plug-in named does not exist: the output's fault is found first.
        {{"--in", in, "--out", PathOf("nodir/x.wav"), "--plugin", PathOf("None.vst3")}, "nodir does not exist"},
        {{"--in", in, "--out", PathOf("x.mp3"), "--plugin", PathOf("None.vst3")}, "the tool writes .wav,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(Run(c.args), 1);
        EXPECT_NE(m_err.str().find(c.expected), std::string::npos) << m_err.str();
        EXPECT_EQ(blocks, 0);
    }
    EXPECT_EQ(ReadBytes(in), original);
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf("link.wav")));
}

// On a terminal the render shows how far it is on one line it writes over, and clears it before
// the summary.
TEST_F(RenderToolTest, ShowsProgressOnATerminalAndEndsWithASummary)
{
    m_setup.showProgress = true;
    const std::string out = PathOf("out.flac");
    ASSERT_EQ(Run({"--out", out, "--rate", "8000", "--set", "Gain=24"}), 0) << m_err.str();
    const std::string err = m_err.str();
    EXPECT_EQ(err.rfind("\rrendering: ", 0), 0u) << err;
    EXPECT_NE(err.find(" of 4.0 s ("), std::string::npos) << err;
    const std::string summary = "wrote " + out + ": 4.0 s (32000 frames) of 2 channels at 8000 Hz, peak 12.0 dBFS "
                                "(above full scale: clipped)\n";
    ASSERT_GE(err.size(), summary.size());
    EXPECT_EQ(err.substr(err.size() - summary.size()), summary);
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
    EXPECT_EQ(err[err.size() - summary.size() - 1], '\r') << "the progress line is cleared first";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
std::atomic<bool> g_watchingMemory{false};
std::atomic<size_t> g_peakMemory{0};

void NoteAllocation(const volatile void*, size_t)
{
    if (!g_watchingMemory.load(std::memory_order_relaxed))
        return;
    const size_t now = __sanitizer_get_current_allocated_bytes();
    size_t peak = g_peakMemory.load();
    while (now > peak && !g_peakMemory.compare_exchange_weak(peak, now)) {
    }
}
void NoteFree(const volatile void*) {}

// The render streams: the most memory held at once, from the first block to the end (the write
// included), is the same for a long input as for a short one, to within a few blocks.
TEST_F(RenderToolTest, MemoryDoesNotGrowWithTheInputsLength)
{
    static const int installed = __sanitizer_install_malloc_and_free_hooks(&NoteAllocation, &NoteFree);
    ASSERT_NE(installed, 0);
    constexpr int kBlock = 1024;
    constexpr size_t kBlockBytes = kBlock * 2 * sizeof(float);
    auto peakOf = [&](int seconds) {
        const std::string in = PathOf("in.wav");
        EXPECT_TRUE(WriteConstant(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, seconds, 0.25f));
        g_peakMemory = 0;
        m_setup.afterBlock = [](int64_t) { g_watchingMemory = true; };
        const int code = Run({"--in", in, "--out", PathOf("out.wav"), "--block", std::to_string(kBlock)});
        g_watchingMemory = false;
        EXPECT_EQ(code, 0) << m_err.str();
        return g_peakMemory.load();
    };
    peakOf(1); // the first run sets up what stays for the process (caches, the module's statics)
    const size_t shortPeak = peakOf(1);
    const size_t longPeak = peakOf(60); // 23 MB of input, 23 MB of output
    EXPECT_LT(longPeak, shortPeak + 4 * kBlockBytes) << "short: " << shortPeak << ", long: " << longPeak;
}
#endif

// Whether the process has a file open in the folder (named or not) that holds more than bytes.
bool WritesInto(pid_t process, const std::filesystem::path& folder, uintmax_t bytes)
{
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(process) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        struct stat status;
        if (target.starts_with(folder.string() + "/") && ::stat(entry.path().c_str(), &status) == 0 &&
            S_ISREG(status.st_mode) && static_cast<uintmax_t>(status.st_size) > bytes)
            return true;
    }
    return false;
}

// Ended while it writes (Ctrl-C, Ctrl-\, a TERM from the system, a closed pipe, kill -9), the
// program leaves the existing output as it was and no file beside it, and ends as the signal
// ends a program. The input is a FIFO the test feeds, so that the program is surely mid-render
// when the signal comes.
TEST_F(RenderToolTest, AnInterruptedRenderLeavesNothingBehind)
{
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGUSR1, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string in = PathOf("in.wav");
        const std::string out = PathOf("out.wav");
        std::filesystem::remove(in);
        ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
        std::ofstream(out) << "old";
        // Read and write: the open does not wait for the program's end.
        const int feed = ::open(in.c_str(), O_RDWR);
        ASSERT_GE(feed, 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execl(ORLO_RENDER_TOOL, ORLO_RENDER_TOOL, "--plugin", kTestGain.c_str(), "--in", in.c_str(), "--out",
                    out.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A float WAV header announcing ten minutes, then one second of audio.
        std::string wav = WavHeader(48000, 48000 * 600);
        wav.append(48000 * 4, '\0');
        ASSERT_EQ(::write(feed, wav.data(), wav.size()), static_cast<ssize_t>(wav.size()));
        // Once its output has data, the program is rendering; it waits for more input.
        bool writing = false;
        for (int tries = 0; tries < 3000 && !writing; ++tries) {
            writing = WritesInto(child, m_folder, 4096);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(writing);
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(feed);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(ReadBytes(out), "old");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"in.wav", "out.wav"}));
    }
}

// The plain forms people write: spaces around "=", unit letters and prefixes in any case, and the
// version.
TEST_F(RenderToolTest, TakesSettingsAsPeopleWriteThem)
{
    struct Case { const char* setting; const char* shown; };
    const Case cases[] = {
        {"Gain = 6", "\t6.0 dB\n"},       {" Gain=6 ", "\t6.0 dB\n"}, {"Gain= 6", "\t6.0 dB\n"},
        {"Gain =6 dB", "\t6.0 dB\n"},     {"Gain=6 DB", "\t6.0 dB\n"}, {"mode = Invert ", "\tInvert\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_EQ(Run({"--list", "--set", c.setting}), 0) << m_err.str();
        EXPECT_NE(m_out.str().find(c.shown), std::string::npos) << m_out.str();
    }
    ASSERT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(m_out.str(), m_setup.versionText + "\n");
    ASSERT_EQ(Run({"--help"}), 0);
    EXPECT_NE(m_out.str().find("--version"), std::string::npos);
    EXPECT_EQ(Run({"--out", PathOf("x.wav"), "--set", "Gain=loud"}), 1);
    EXPECT_NE(m_err.str().find("-24 .. 24 dB (the unit may follow the number)"), std::string::npos) << m_err.str();
}

#ifdef ORLO_WAH_VST3_BUNDLE
// The Pellow Wah as run.sh renders through it: one line per parameter with its range and value as
// a person reads them, one line per MIDI group, and the values it refuses.
TEST_F(RenderToolTest, ThePellowWahListsItsRangesAsHostsSeeThemAndRefusesValuesOutsideThem)
{
    const std::string wah = ORLO_WAH_VST3_BUNDLE;
    ASSERT_EQ(Run({"--plugin", wah, "--list", "--set", "Attack=1000 ms", "--set", "Sync Rate=1/64T", "--set",
                   "Sync=1", "--set", "Hi Freq=2.5 kHz"}),
              0)
        << m_err.str();
    const std::string listing = m_out.str();
    for (const char* line : {"\tAttack\t0.1 ms .. 1000.0 ms\t1000.0 ms\n", "\tSync Rate\t1/64T;1/64;",
                             ";3x;4x\t1/64T\n", "\tSync\tOff;On\tOn\n", "\tLo Freq\t20.0 Hz .. 22.0 kHz\t400 Hz\n",
                             "\tHi Freq\t20.0 Hz .. 22.0 kHz\t2.50 kHz\n", "\tMIDI Controller\t0 .. 1\t2080 parameters",
                             "\tMIDI Program Change\t0 .. 127\t16 parameters, one per MIDI channel, for hosts that "
                             "send program changes; they do not work from the tool"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    for (const char* stray : {"  ", " \t", " \n", "\t\t", " .. \t"})
        EXPECT_EQ(listing.find(stray), std::string::npos) << "'" << stray << "' in\n" << listing;
    EXPECT_LT(std::count(listing.begin(), listing.end(), '\n'), 40) << listing;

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
        {"Position=0x20", "cannot read '0x20' as a value of 'Position'"},
        {"Position=inf", "cannot read 'inf' as a value of 'Position'"},
        {"Position=50 k", "cannot read '50 k' as a value of 'Position'"}, // no metric letters in %
        {"Hi Freq=2.2 kOct", "cannot read '2.2 kOct' as a value of 'Hi Freq'"},
        {"Hi Freq=23 kHz", "'Hi Freq' cannot be 23 kHz: its range is 20 .. 22000 Hz"},
        {"MIDI Controller=1", "'MIDI Controller' names 2080 parameters: pick one by its ID, as in --set \"#"},
        {"#99999=1", "no parameter has the ID 99999"},
        {"#24=200", "cannot read '200' as a value of '#24': it takes a whole number from 0 .. 127"},
        // Program changes are off until a channel is chosen: refused rather than ignored.
        {"#24=1", "the plug-in applied no preset for '#24=1' before the first block"},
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

// What --list prints can be given back, with or without its units and metric letter.
TEST_F(RenderToolTest, ThePellowWahTakesTheTextsItShows)
{
    const std::string wah = ORLO_WAH_VST3_BUNDLE;
    struct Case
    {
        const char* setting;
        const char* shown;
    };
    const Case cases[] = {
        {"Hi Freq=2.20 k", "\tHi Freq\t20.0 Hz .. 22.0 kHz\t2.20 kHz\n"},
        {"Hi Freq=2.2 kHz", "\t2.20 kHz\n"},
        {"Hi Freq=2200", "\t2.20 kHz\n"},
        {"hi freq=1.5e3 Hz", "\t1.50 kHz\n"},
        {"Hi Freq=2.5 KHz", "\t2.50 kHz\n"},
        {" Hi Freq = 2.5 KHZ ", "\t2.50 kHz\n"},
        {"Hi Freq=2.5khz", "\t2.50 kHz\n"},
        {"Attack=100 MS", "\tAttack\t0.1 ms .. 1000.0 ms\t100.0 ms\n"},
        {"Position=60 %", "\tPosition\t0 % .. 100 %\t60 %\n"},
        {"In Gain=-6.5 dB", "\tIn Gain\t-20.0 dB .. +20.0 dB\t-6.5 dB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_EQ(Run({"--plugin", wah, "--list", "--set", c.setting}), 0) << m_err.str();
        EXPECT_NE(m_out.str().find(c.shown), std::string::npos) << m_out.str();
    }
    // A name many parameters share is reached by the ID its group line shows.
    ASSERT_EQ(Run({"--plugin", wah, "--list"}), 0);
    const std::string listing = m_out.str();
    const size_t group = listing.find("\tMIDI Controller\t");
    ASSERT_NE(group, std::string::npos);
    const size_t lineStart = listing.rfind('\n', group) + 1;
    const std::string firstId = listing.substr(lineStart, listing.find("..", lineStart) - lineStart);
    EXPECT_EQ(Run({"--plugin", wah, "--list", "--set", "#" + firstId + "=0.5"}), 0) << m_err.str();
}

// Hosts always report a tempo: without --tempo the synced oscillator runs at 120 BPM in 4/4 instead
// of standing still.
TEST_F(RenderToolTest, ThePellowWahSyncsToTheHostDefaultTempoWhenNoneIsGiven)
{
    const std::string wah = ORLO_WAH_VST3_BUNDLE;
    const std::vector<std::string> lfo = {"--plugin", wah, "--rate", "8000", "--set", "Auto Mode=On", "--set",
                                          "Auto Type=LFO Wah", "--set", "Depth=100", "--set", "Sync=On",
                                          "--set", "Sync Rate=1/4"};
    auto render = [&](std::vector<std::string> extra, const char* name) {
        std::vector<std::string> args = lfo;
        args.insert(args.end(), {"--out", PathOf(name)});
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(Run(args), 0) << m_err.str();
        AudioData rendered;
        std::string error;
        EXPECT_TRUE(ReadAudioFile(PathOf(name), rendered, error)) << error;
        return rendered.channels;
    };
    const auto byDefault = render({}, "default.wav");
    EXPECT_EQ(byDefault, render({"--tempo", "120", "--sig", "4/4"}, "told.wav"));
    EXPECT_NE(byDefault, render({"--tempo", "60"}, "slow.wav"));
}

// Each factory preset loads when chosen by name, whatever was loaded before: another factory
// preset, the same one, or a preset file (after which "Factory Preset" names none). Its values
// are then those of its file. The plug-in skips a choice only when "Factory Preset" reads as it
// already, so those cases get a row each.
TEST_F(RenderToolTest, ThePellowWahLoadsEveryFactoryPresetAfterAnyOther)
{
    const std::string wah = ORLO_WAH_VST3_BUNDLE;
    const std::vector<std::string> names = {"Auto Wah", "Default", "Half Pedal", "Slow LFO", "Synced Sweep"};
    auto fileOf = [](const std::string& name) { return std::string(ORLO_WAH_FACTORY_PRESETS "/") + name + ".preset"; };
    // The listing without its "Factory Preset" line, and that line's value.
    auto split = [](const std::string& listing, std::string& chosen) {
        const size_t line = listing.find("\tFactory Preset\t");
        EXPECT_NE(line, std::string::npos) << listing;
        const size_t start = listing.rfind('\n', line) + 1;
        const size_t end = listing.find('\n', line) + 1;
        const std::string text = listing.substr(start, end - start - 1);
        chosen = text.substr(text.rfind('\t') + 1);
        return listing.substr(0, start) + listing.substr(end);
    };
    std::map<std::string, std::string> values;
    for (const std::string& name : names) {
        ASSERT_EQ(Run({"--plugin", wah, "--list", "--preset", fileOf(name)}), 0) << m_err.str();
        std::string chosen;
        values[name] = split(m_out.str(), chosen);
        EXPECT_EQ(chosen, "none (a preset file)") << name;
    }
    auto check = [&](std::vector<std::string> args, const std::string& wanted) {
        SCOPED_TRACE(testing::PrintToString(args));
        args.insert(args.begin(), {"--plugin", wah, "--list"});
        ASSERT_EQ(Run(args), 0) << m_err.str();
        std::string chosen;
        EXPECT_EQ(split(m_out.str(), chosen), values[wanted]);
        EXPECT_EQ(chosen, wanted);
    };
    // Each preset after another one; then the cases where "Factory Preset" reads as the wanted
    // preset already: a fresh instance (Default), the same preset again, and after a file (which
    // reads as the first preset).
    for (size_t i = 0; i < names.size(); ++i)
        check({"--set", "Factory Preset=" + names[(i + 1) % names.size()], "--set", "Factory Preset=" + names[i]},
              names[i]);
    check({"--set", "Factory Preset=Default"}, "Default");
    check({"--set", "Factory Preset=Slow LFO", "--set", "Factory Preset=Slow LFO"}, "Slow LFO");
    check({"--preset", fileOf("Half Pedal"), "--set", "Factory Preset=Half Pedal"}, "Half Pedal");
    check({"--preset", fileOf("Default"), "--set", "Factory Preset=" + names[0]}, names[0]);
    // Settings win over the preset, given before it or after.
    ASSERT_EQ(Run({"--plugin", wah, "--list", "--set", "Position=60", "--set", "Factory Preset=Auto Wah", "--set",
                   "Depth=-30"}),
              0);
    EXPECT_NE(m_out.str().find("\tPosition\t0 % .. 100 %\t60 %\n"), std::string::npos) << m_out.str();
    EXPECT_NE(m_out.str().find("\tDepth\t-100 % .. 100 %\t-30 %\n"), std::string::npos) << m_out.str();
    EXPECT_NE(m_out.str().find("\tAuto Mode\tOff;On\tOn\n"), std::string::npos) << m_out.str();
}

// "Factory Preset" (and program changes) take effect before the first block: the render equals
// one with the preset file loaded.
TEST_F(RenderToolTest, ThePellowWahAppliesAFactoryPresetChosenByParameterBeforeTheFirstBlock)
{
    const std::string wah = ORLO_WAH_VST3_BUNDLE;
    ASSERT_EQ(Run({"--plugin", wah, "--list"}), 0);
    if (m_out.str().find("\tFactory Preset\tAuto Wah;") == std::string::npos &&
        m_out.str().find(";Auto Wah;") == std::string::npos)
        GTEST_SKIP() << "needs hosts to select factory presets through \"Factory Preset\" (a list of the "
                        "factory presets' names); it lists:\n"
                     << m_out.str().substr(m_out.str().find("Factory Preset"), 80);
    const std::string preset = ORLO_WAH_FACTORY_PRESETS "/Auto Wah.preset";
    ASSERT_EQ(Run({"--plugin", wah, "--rate", "8000", "--preset", preset, "--out", PathOf("file.wav")}), 0)
        << m_err.str();
    ASSERT_EQ(Run({"--plugin", wah, "--rate", "8000", "--set", "Factory Preset=Auto Wah", "--out",
                   PathOf("chosen.wav")}),
              0)
        << m_err.str();
    ASSERT_EQ(Run({"--plugin", wah, "--rate", "8000", "--preset", ORLO_WAH_FACTORY_PRESETS "/Default.preset", "--set",
                   "Factory Preset=Auto Wah", "--out", PathOf("after-file.wav")}),
              0)
        << m_err.str();
    AudioData file, chosen, afterFile;
    std::string error;
    ASSERT_TRUE(ReadAudioFile(PathOf("file.wav"), file, error));
    ASSERT_TRUE(ReadAudioFile(PathOf("chosen.wav"), chosen, error));
    ASSERT_TRUE(ReadAudioFile(PathOf("after-file.wav"), afterFile, error));
    EXPECT_EQ(file.channels, chosen.channels);
    EXPECT_EQ(file.channels, afterFile.channels);
}
#endif

} // namespace
