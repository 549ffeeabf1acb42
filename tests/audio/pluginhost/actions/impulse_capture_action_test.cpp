/*
 * Checks the capture of a plug-in's impulse response into a WAV file, from the renderer and the
 * file naming up to the action. A small decaying filter with a known response serves as the
 * plug-in. It is registered, so the action can render a copy made from the property's value while
 * the held instance stays unused. What the copy saw is read from static fields filled when it is
 * deleted, and the files are read back by a minimal WAV parser. An action has to be connected to a
 * model before it writes anything.
 */
#include "audio/pluginhost/actions/impulse_capture_action.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/dsp/filter_product_info.h"
#include "audio/dsp/io_configuration.h"
#include "audio/pluginhost/actions/load_plugin_action.h"
#include "audio/pluginhost/builtin_plugin_property_value.h"
#include "core/dynamic_object.h"
#include "core/object_registry.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/param_capture.h"
#include "tests/audio/pluginhost/actions/action_test_support.h"
#include "tests/audio/pluginhost/test_plugin.h"
#include "tests/system/temp_folder.h"

namespace {

using namespace Orlo;
using namespace Orlo::Audio;

// Every output channel is the input of channel 0 through y = x + decay * y', scaled by the
// channel's gain. Counts the blocks before the impulse.
class CDecayProcessor final : public Test::CTestProcessorBase
{
public:
    explicit CDecayProcessor(int outputs) : CTestProcessorBase(outputs) {}

    int GetTailSize() const override { return -1; }
    int GetLatency() const override { return latency; }
    void Init(double, const Plugin::AudioProcessorSetup& s) override { setup = s; }
    void StartProcessing() override { started = true; }
    void Process(const Plugin::AudioProcessContext& context) override
    {
        const float* in = context.inputs->GetAt(0)->GetReadBuffer();
        // The impulse is recognised only as the first sample of a block, so the renderer has to
        // start it on a block boundary. Blocks before it are counted as preroll.
        if (in[0] == 1.0f)
            impulseSeen = true;
        else if (!impulseSeen)
            ++blocksBeforeImpulse;
        reserved3 = context.reserved3;
        for (int k = 0; k < context.samplesCount; ++k) {
            // The state is shared by the channels and advances once per frame. A single 1 with
            // decay 0.5 gives 1, 0.5, 0.25 and so on, while decay 1 holds 1 for good and so never
            // falls silent.
            state = in[k] + decay * state;
            // With secondGain at 1 the channels are identical and may be folded into one. Another
            // gain makes them differ.
            for (int c = 0; c < context.outputs->GetCount(); ++c)
                Test::OutputStream(context, c).GetWriteBuffer()[k] = state * (c == 0 ? 1.0f : secondGain);
        }
    }
    void StopProcessing() override { started = false; }

    float decay = 0.5f;
    float secondGain = 1.0f;
    int latency = 0;
    float state = 0.0f;
    bool started = false;
    bool impulseSeen = false;
    int blocksBeforeImpulse = 0;
    int reserved3 = 0;
    Plugin::AudioProcessorSetup setup;
};

// Made by the registry; its state is the second channel's gain.
class CDecayPlugin final : public Test::TTestPlugin<CDecayProcessor>
{
public:
    static constexpr const char* kClassId = "{8B1D2E47-5C3A-4F09-9E6B-2A7D4C1F0E35}";
    // What the last deleted instance's processor saw.
    static inline int lastPreroll = -1;
    // Static because the rendered copy is already deleted when a test looks. They hold the latest
    // deletion, so read them before another instance goes.
    static inline int lastBlockSize = -1;

    CDecayPlugin() : TTestPlugin("Decay", 2) {}
    ~CDecayPlugin() override
    {
        lastPreroll = processor.blocksBeforeImpulse;
        lastBlockSize = processor.setup.maxBlockSize;
    }

    // The gain is the whole state. Reading uses the same key, so the copy sounds like the held
    // plug-in only if its state was passed on.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteFloat("gain", processor.secondGain);
    }
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        return stream.ReadFloat("gain", &processor.secondGain);
    }
};

// Lets a copy be made from the class id that the tests put into the property value.
ORLO_REGISTER_FACTORY(CDecayPlugin, Plugin::IAudioPlugin);

// The channel count and frame count of a float WAV file; -1 when it is not one.
std::pair<int, int64_t> ReadWAV(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Twelve bytes are the RIFF header: the mark, a size and the form type. The chunks begin right
    // after it.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
        return {-1, -1};
    int channels = -1;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
            uint16_t count = 0;
            // The chunk's own header takes 8 bytes and the format tag 2 more, so the channel count
            // is at offset 10.
            std::memcpy(&count, &bytes[at + 10], 2);
            channels = count;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0 && channels > 0) {
            // The size is in bytes and a float sample takes 4, so 800 bytes in two channels are
            // 100 frames. The data chunk counts only after a "fmt " chunk has given the channels.
            return {channels, int64_t(size) / 4 / channels};
        }
        // Chunks are padded to an even length, and the size leaves the padding out: a size of 5
        // moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return {-1, -1};
}

std::vector<std::string> Captures(const CTempFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. Sorting puts the lower of two capture numbers
    // first, so files[1] is the newer file.
    std::sort(names.begin(), names.end());
    return names;
}

// The objects a skin model would hold, answered by id.
class CCaptureModel final : public AppEngine::IAppModelConnect
{
public:
    CCaptureModel()
    {
        // The range reaches 1e10, so that a rate of 1e9 gets to the action uncut and is refused
        // there.
        sampleRate.GetEditableInfo() =
            DataModel::Objects::CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1e10, 48000, "Rate");
        sampleRate.SetValue(48000.0);
        propertyObject.AddInterface<Runtime::IConstCaptureCustomPropertyObject>(&property, 0);
        rateObject.AddInterface<Runtime::IConstCaptureParamObject>(&sampleRate, 0);
        // The map only points at the members, so the model must stay alive and in place while an
        // action is connected.
        objects["plugin"] = &propertyObject;
        objects["rate"] = &rateObject;
    }

    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        auto found = objects.find(id);
        // Null for an unknown id, which is how the connect test gets its failure.
        return found == objects.end() ? nullptr : found->second;
    }
    System::IThreadInvoker* GetThreadInvoker() override { return nullptr; }
    System::ITimerProvider* GetTimerProvider() override { return nullptr; }

    DataModel::Objects::CCaptureCustomProperty property;
    DataModel::Objects::CCaptureParam sampleRate;
    Runtime::CDynamicObject propertyObject;
    Runtime::CDynamicObject rateObject;
    std::map<std::string, Runtime::IDynamicObject*> objects;
};

TEST(ImpulseCapture, RendersThePluginCopyIntoTheNextFreeFile)
{
    CTempFolder folder;
    CCaptureModel model;
    PluginHost::CBuiltInPluginPropertyValue value(new CDecayPlugin, CDecayPlugin::kClassId, 0);
    model.property.SetValue(value);
    PluginHost::CCapturePluginAsImpulseAction action("plugin", "rate", nullptr);
    action.SetFolder(folder.Path().c_str());
    ASSERT_TRUE(action.Connect(model));

    // Identical channels fold into one, and the decay's silence is trimmed.
    action.Execute();
    std::vector<std::string> files = Captures(folder);
    ASSERT_EQ(files.size(), 1u);
    const auto mono = ReadWAV(folder / files[0]);
    EXPECT_EQ(mono.first, 1);
    // After 20 halvings the response is near one millionth. The file has to reach at least that
    // far, yet be far shorter than a block of 4096.
    EXPECT_GT(mono.second, 20);
    EXPECT_LT(mono.second, 200);
    // The copy ran one second of 4096-sample blocks before the impulse; the held plug-in never
    // ran.
    EXPECT_EQ(CDecayPlugin::lastPreroll, 12);
    // No block size id was given, and the setup shows 0. The preroll still fits blocks of 4096:
    // 48000 / 4096 is 11.7, rounded up to 12.
    EXPECT_EQ(CDecayPlugin::lastBlockSize, 0);
    EXPECT_FALSE(dynamic_cast<CDecayPlugin*>(value.GetPlugin()->Get())->processor.impulseSeen);

    // A state with another gain on the second channel reaches the copy: a stereo file, in a
    // new file beside the first.
    dynamic_cast<CDecayPlugin*>(value.GetPlugin()->Get())->processor.secondGain = 0.5f;
    model.property.SetValue(value);
    action.Execute();
    files = Captures(folder);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0], files[1]);
    // Gains of 1 and 0.5 make the channels differ, so they are not folded.
    EXPECT_EQ(ReadWAV(folder / files[1]).first, 2);

    // Rates outside 8 kHz to 768 kHz write nothing.
    for (double rate : {1e9, 100.0}) {
        model.sampleRate.SetValue(rate);
        action.Execute();
        EXPECT_EQ(Captures(folder).size(), 2u) << rate;
    }
    action.Disconnect();
    action.Execute();
    EXPECT_EQ(Captures(folder).size(), 2u);
}

TEST(ImpulseCapture, ConnectNeedsThePluginPropertyAndTheRate)
{
    CCaptureModel model;
    PluginHost::CCapturePluginAsImpulseAction missing("nothing", "rate", "");
    EXPECT_FALSE(missing.Connect(model));
    // The ids exist but are swapped, so each object lacks the interface asked of it.
    PluginHost::CCapturePluginAsImpulseAction wrongKind("rate", "plugin", "");
    EXPECT_FALSE(wrongKind.Connect(model));
    // A property holding no plug-in: nothing happens.
    CTempFolder folder;
    PluginHost::CCapturePluginAsImpulseAction empty("plugin", "rate", "");
    empty.SetFolder(folder.Path().c_str());
    // Connecting needs only the property itself. Whether it holds a plug-in is found out at
    // Execute, so one may be loaded later.
    ASSERT_TRUE(empty.Connect(model));
    empty.Execute();
    EXPECT_TRUE(Captures(folder).empty());
}

// The load-plug-in action's own capture looks up the action's property, rate and block size.
TEST(ImpulseCapture, TheLoadPluginActionConnectsItsCaptureWithItsIds)
{
    CTempFolder folder;
    Orlo::Test::CModel model;
    DataModel::Objects::CCaptureParam blockSize;
    blockSize.GetEditableInfo() =
        DataModel::Objects::CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 8192, 256, "Block");
    blockSize.SetValue(256.0);
    model.AddParam("block", blockSize);
    model.plugin.SetValue(
        PluginHost::CBuiltInPluginPropertyValue(new CDecayPlugin, CDecayPlugin::kClassId, 0));
    PluginHost::CLoadAudioPluginAction action(
        nullptr, nullptr,
        Orlo::Test::Attributes(
            {{"plugin_property_id", "dsp.input_property2"}, {"max_block_size_param_id", "block"}}));
    // The capture belongs to the action, which connects and disconnects it along with itself.
    PluginHost::CCapturePluginAsImpulseAction& capture = action.GetImpulseCapture();
    capture.SetFolder(folder.Path().c_str());
    capture.Execute();
    EXPECT_TRUE(Captures(folder).empty()); // not connected yet

    ASSERT_TRUE(action.Connect(model));
    capture.Execute();
    const std::vector<std::string> files = Captures(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ReadWAV(folder / files[0]).first, 1);
    // A second of 256-sample blocks: the block-size parameter reached the copy.
    EXPECT_EQ(CDecayPlugin::lastBlockSize, 256);
    // 48000 / 256 is 187.5, and the preroll runs whole blocks, so 188.
    EXPECT_EQ(CDecayPlugin::lastPreroll, 188);

    action.Disconnect();
    capture.Execute();
    EXPECT_EQ(Captures(folder).size(), 1u);
    model.invoker.RunPending();
}

TEST(ImpulseCapture, RenderingPrerollsOneSecondAndBoundsTheRecording)
{
    CTempFolder folder;
    struct Case
    {
        float decay;
        int latency;
        int64_t expectedFrames; // -1: short
    };
    // A tail that never decays records thirty seconds plus the latency, in whole blocks.
    const Case cases[] = {{0.5f, 0, -1}, {1.0f, 0, 352 * 4096}, {1.0f, 8192, 354 * 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency);
        CDecayProcessor processor(1);
        processor.decay = c.decay;
        processor.latency = c.latency;
        const std::string path = folder / "render.wav";
        // The cases share one path, so each render has to replace the previous file. A block size
        // of 0 selects blocks of 4096.
        ASSERT_TRUE(PluginHost::RenderImpulseResponse(processor, 48000.0, 0, path.c_str()));
        EXPECT_EQ(processor.blocksBeforeImpulse, 12);
        EXPECT_EQ(processor.reserved3, -1);
        // The renderer has to stop the processor it started, also when the recording ends at its
        // limit.
        EXPECT_FALSE(processor.started);
        const auto wav = ReadWAV(path);
        EXPECT_EQ(wav.first, 1);
        if (c.expectedFrames < 0)
            EXPECT_LT(wav.second, 4096);
        else
            EXPECT_EQ(wav.second, c.expectedFrames);
    }
    CDecayProcessor processor(2);
    // 7999 is just below the lowest rate of 8 kHz. NaN compares false with everything, so a check
    // must be written to refuse it as well.
    for (double rate : {1e9, 7999.0, std::nan("")})
        EXPECT_FALSE(PluginHost::RenderImpulseResponse(processor, rate, 256, (folder / "bad.wav").c_str()));
    EXPECT_FALSE(PluginHost::RenderImpulseResponse(processor, 48000.0, 65537, (folder / "bad.wav").c_str()));
    // With no output channel there is nothing to record.
    CDecayProcessor silent(0);
    EXPECT_FALSE(PluginHost::RenderImpulseResponse(silent, 48000.0, 256, (folder / "bad.wav").c_str()));
    // Refused calls leave no file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(folder / "bad.wav"));
}

TEST(ImpulseCapture, CaptureFilesAreCreatedExclusively)
{
    CTempFolder folder;
    folder.MakeFile("IRCapture1.wav", "earlier");
    Core::CCharString path;
    // The result is the number taken: 1 is in use, so 2. The file exists from then on, which is
    // why the same call gives 3 next.
    EXPECT_EQ(PluginHost::CreateCaptureFile(folder.Path().c_str(), 1, path), 2);
    EXPECT_EQ(std::string(path.GetString()), folder / "IRCapture2.wav");
    EXPECT_EQ(PluginHost::CreateCaptureFile(folder.Path().c_str(), 1, path), 3);
    std::ifstream earlier(folder / "IRCapture1.wav");
    std::string content;
    earlier >> content;
    EXPECT_EQ(content, "earlier");
    // A folder that does not exist gives 0, which is no valid number, and the search for a free
    // one ends.
    EXPECT_EQ(PluginHost::CreateCaptureFile((folder / "missing").c_str(), 1, path), 0);
}

} // namespace
