/*
 * Drives a plug-in instance through its life against test bundles: opening, parameters and their
 * texts, processing, state, block rendering and teardown. The parameterised tests run once for
 * each class name in ControllerKinds, on a module the fixture loads anew for each test. The
 * lifecycle tests go through OpenAndClose instead, which loads its own module under a journal, so
 * that loading and unloading are recorded as well. An instance has to be opened before it is
 * prepared, and prepared before it processes blocks.
 */
#include "formats/vst3/host/plugin_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/host_objects.h"
#include "tests/formats/vst3/gain_plugin/vst3_journal.h"

using namespace Orlo::Audio::VST3Host;
using namespace Orlo::VST3;

namespace {

const std::string kTestGain = ORLO_TEST_VST3_DIR "/Orlo Test Gain.vst3";
constexpr ParamID kGainId = 1;
constexpr ParamID kModeId = 2;
constexpr ParamID kLevelId = 3;

// The test bundle loaded once per test, with a host context and a recording handler.
class PluginInstanceTest : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so tests can rely on a loaded
        // module.
        ASSERT_TRUE(m_module.Load(kTestGain, error)) << error;
    }

    bool Open(CPluginInstance& instance, const char* className)
    {
        const ClassDescription* description = m_module.FindClass("Audio Module Class", className);
        std::string error;
        const bool opened =
            description && instance.Open(m_module, *description, static_cast<IHostApplication*>(m_host.Get()),
                                         static_cast<IComponentHandler*>(m_handler.Get()), error);
        // Only records the failure. Callers wrap the call in ASSERT_TRUE, because a helper cannot
        // end the test that called it.
        EXPECT_TRUE(opened) << error;
        return opened;
    }

    // Declared first and so destroyed last, after the host and handler objects. An instance local
    // to a test body is gone before any of these members.
    CPluginModule m_module;
    TPtr<CHostApplication> m_host = MakeObject<CHostApplication>("Test Host");
    TPtr<CRecordingComponentHandler> m_handler = MakeObject<CRecordingComponentHandler>();
};

// Both ways a host reaches a controller: a separate class with connection points, or the
// component's own through queryInterface.
INSTANTIATE_TEST_SUITE_P(ControllerKinds, PluginInstanceTest,
                         testing::Values("Test Gain", "Test Gain Joint"));

TEST_P(PluginInstanceTest, ListsParametersAndReadsValuesAsTextItemsOrPlainNumbers)
{
    CPluginInstance instance;
    ASSERT_TRUE(Open(instance, GetParam()));
    const auto parameters = instance.GetParameters();
    ASSERT_EQ(parameters.size(), 4u);
    EXPECT_EQ(parameters[1].title, "Gain");
    EXPECT_EQ(parameters[1].units, "dB");
    EXPECT_EQ(parameters[2].stepCount, 2);

    struct Case
    {
        const char* name;
        const char* text;
        bool parses;
        double normalized;
    };
    // Gain is linear over 48 dB starting at -24: "-6" gives (-6 + 24) / 48 = 0.375 and "12 dB"
    // gives 36 / 48 = 0.75. Mode has a step count of 2, so item index 1 gives 1 / 2 = 0.5. The
    // mixed spellings of the names check that lookup ignores case.
    const Case cases[] = {
        {"Gain", "-6", true, 0.375},      {"gain", "12 dB", true, 0.75},
        {"Mode", "Transport", true, 1.0}, // item texts the plug-in shows but does not read
        {"MODE", "invert", true, 0.5},    {"Mode", "1", true, 0.5}, // a plain value: the item index
        {"Bypass", "On", true, 1.0},      {"Bypass", "0", true, 0.0},
        {"Gain", "loud", false, 0.0},     {"Gain", "100", true, 1.0}, // the plug-in's own reading clamps
        {"Gain", "6 dBx", false, 0.0},    {"Mode", "", false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << "=" << c.text);
        ParameterDescription parameter{};
        ASSERT_TRUE(instance.FindParameter(c.name, parameter));
        // Starts outside the normalized range, so a parse that reports success without writing a
        // value fails the comparison.
        double normalized = -1.0;
        EXPECT_EQ(instance.ParseValue(parameter, c.text, normalized), c.parses);
        if (c.parses) {
            EXPECT_DOUBLE_EQ(normalized, c.normalized);
        }
    }
    ParameterDescription parameter{};
    EXPECT_FALSE(instance.FindParameter("Volume", parameter));
    // The way back from value to text: 0.0 is the low end of the gain range.
    EXPECT_EQ(instance.GetValueText(kGainId, 0.0), "-24.0");
}

TEST_P(PluginInstanceTest, ParametersSetBeforeProcessingReachControllerAndProcessorAndOutputsComeBack)
{
    CPluginInstance instance;
    ASSERT_TRUE(Open(instance, GetParam()));
    std::string error;
    ASSERT_TRUE(instance.Prepare(44100.0, 64, 2, error)) << error;
    EXPECT_EQ(instance.GetChannels(), 2);
    // The controller shows the new value at once, before any block has run. The processor's copy
    // can only be seen in the output of the first ProcessBlock below.
    instance.SetParameter(kGainId, 0.375); // -6 dB
    instance.SetParameter(kModeId, 0.5);   // invert
    EXPECT_DOUBLE_EQ(instance.GetController()->getParamNormalized(kGainId), 0.375);

    float left[64], right[64], outLeft[64], outRight[64];
    std::fill(std::begin(left), std::end(left), 0.5f);
    std::fill(std::begin(right), std::end(right), -0.25f);
    float* inputs[] = {left, right};
    float* outputs[] = {outLeft, outRight};
    ASSERT_TRUE(instance.ProcessBlock(inputs, outputs, 64, nullptr));
    // -6 dB is a factor of about 0.501, and the invert mode flips the sign: 0.5 becomes about
    // -0.251 on the left and -0.25 becomes about 0.125 on the right.
    const float gain = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    EXPECT_FLOAT_EQ(outLeft[63], -0.5f * gain);
    EXPECT_FLOAT_EQ(outRight[0], 0.25f * gain);
    // The level travels the other way, from the processor to the controller. It follows the louder
    // channel, 0.5 * gain, not the right one's 0.25 * gain.
    EXPECT_NEAR(instance.GetController()->getParamNormalized(kLevelId), 0.5 * gain, 1e-6);

    EXPECT_EQ(instance.GetOutputSilenceFlags(), 0u);
    std::fill(std::begin(right), std::end(right), 0.0f);
    ASSERT_TRUE(instance.ProcessBlock(inputs, outputs, 64, nullptr));
    // One bit per channel: only channel 1, the right one, is silent, so the flags are 1 << 1 = 2.
    EXPECT_EQ(instance.GetOutputSilenceFlags(), 2u) << "a silent input channel stays flagged silent";

    // A parameter flush without audio, and blocks the set-up does not allow.
    EXPECT_TRUE(instance.ProcessBlock(nullptr, nullptr, 0, nullptr));
    // One sample more than the 64 given to Prepare.
    EXPECT_FALSE(instance.ProcessBlock(inputs, outputs, 65, nullptr));
    instance.Unprepare();
    // The same call succeeded earlier; without the set-up even an allowed length is refused.
    EXPECT_FALSE(instance.ProcessBlock(inputs, outputs, 64, nullptr));
}

TEST_P(PluginInstanceTest, StateMovesBetweenInstancesAndABadBlobIsRefused)
{
    CPluginInstance first;
    CPluginInstance second;
    ASSERT_TRUE(Open(first, GetParam()));
    ASSERT_TRUE(Open(second, GetParam()));
    std::string error;
    // Only the first instance is prepared. The second loads and saves its state without a
    // processing set-up.
    ASSERT_TRUE(first.Prepare(48000.0, 32, 2, error));
    first.SetParameter(kGainId, 0.75);
    float silence[32] = {};
    float out[2][32];
    float* inputs[] = {silence, silence};
    float* outputs[] = {out[0], out[1]};
    // The block carries the gain change to the processor before the state is saved.
    ASSERT_TRUE(first.ProcessBlock(inputs, outputs, 32, nullptr));
    std::vector<char> blob;
    ASSERT_TRUE(first.SaveState(blob));
    int32_t length = 0;
    // The blob starts with a four-byte length in native byte order, and the check below shows that
    // exactly that many bytes follow it.
    std::memcpy(&length, blob.data(), 4);
    EXPECT_EQ(static_cast<size_t>(length) + 4, blob.size());

    ASSERT_TRUE(second.LoadState(blob, error)) << error;
    EXPECT_DOUBLE_EQ(second.GetController()->getParamNormalized(kGainId), 0.75);
    std::vector<char> again;
    ASSERT_TRUE(second.SaveState(again));
    // Equal bytes show that nothing was lost or added on the way through the second instance.
    EXPECT_EQ(again, blob);

    // Reads as a length of zero with no state behind it. The refusal must leave the gain loaded
    // before, 0.75, in place.
    const std::vector<char> broken = {0, 0, 0, 0};
    EXPECT_FALSE(second.LoadState(broken, error));
    EXPECT_DOUBLE_EQ(second.GetController()->getParamNormalized(kGainId), 0.75);
}

TEST_P(PluginInstanceTest, RendersInBlocksWithAShorterLastBlockAndReportsTheTransport)
{
    CPluginInstance instance;
    ASSERT_TRUE(Open(instance, GetParam()));
    std::string error;
    ASSERT_TRUE(instance.Prepare(48000.0, 100, 1, error)) << error;
    EXPECT_EQ(instance.GetChannels(), 1);
    instance.SetParameter(kModeId, 1.0); // the output shows the transport
    AudioData input;
    input.sampleRate = 48000.0;
    // 250 samples in blocks of 100 make blocks of 100, 100 and 50, so the last one is shorter.
    input.channels.assign(1, std::vector<float>(250, 0.1f));
    CProcessContextBuilder transport(48000.0);
    transport.SetTempo(120.0);
    transport.SetPlaying(true);
    AudioData output;
    ASSERT_TRUE(Render(instance, input, output, 100, &transport, error)) << error;
    ASSERT_EQ(output.channels.size(), 1u);
    ASSERT_EQ(output.GetLength(), 250);
    // Each block shows the musical position at its start: 2 quarter notes per second.
    EXPECT_FLOAT_EQ(output.channels[0][0], 0.0f);
    // 120 beats per minute are 2 quarter notes per second, so sample 100 shows 100 * 2 / 48000,
    // about 0.00417. Sample 249 lies in the third block and shows that block's start, sample 200.
    EXPECT_FLOAT_EQ(output.channels[0][100], static_cast<float>(100 * 2.0 / 48000.0));
    EXPECT_FLOAT_EQ(output.channels[0][249], static_cast<float>(200 * 2.0 / 48000.0));
    // The transport moves on by the samples really rendered, 100 + 100 + 50, not by three full
    // blocks.
    EXPECT_EQ(transport.Get().projectTimeSamples, 250);

    // Three channels against the one prepared: Render must refuse and name the limit in its error.
    input.channels.assign(3, std::vector<float>(10, 0.0f));
    EXPECT_FALSE(Render(instance, input, output, 100, nullptr, error));
    EXPECT_NE(error.find("at most 1 channels"), std::string::npos) << error;
}

// Opens a class of a bundle with the journal on, then closes it and unloads the module.
// False when the class did not open; lines get the journal, "--- closed" marking the close.
bool OpenAndClose(const std::string& bundle, const char* className, std::vector<std::string>& lines)
{
    // Has to exist before the module loads, as ModuleEntry is the first line expected, and has to
    // outlive the inner scope so that ModuleExit is still written to it.
    Orlo::Test::CVST3Journal journal;
    bool opened = false;
    size_t closedAt = 0;
    {
        // The inner scope ends the module's life before the journal is read. Locals are destroyed
        // in reverse order, so the instance, handler and host go before the module.
        CPluginModule module;
        std::string error;
        EXPECT_TRUE(module.Load(bundle, error)) << error;
        const ClassDescription* description = module.FindClass("Audio Module Class", className);
        EXPECT_NE(description, nullptr);
        TPtr<CHostApplication> host = MakeObject<CHostApplication>("Test Host");
        TPtr<CRecordingComponentHandler> handler = MakeObject<CRecordingComponentHandler>();
        CPluginInstance instance;
        opened =
            description && instance.Open(module, *description, static_cast<IHostApplication*>(host.Get()),
                                         static_cast<IComponentHandler*>(handler.Get()), error);
        // The number of lines so far is also the index of the first line Close adds. The marker
        // goes in after the final read; for "Test Gain" seven lines come before it, so it lands at
        // index 7.
        closedAt = journal.Lines().size();
        instance.Close();
    }
    lines = journal.Lines();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(closedAt), "--- closed");
    return opened;
}

TEST(PluginInstanceLifecycle, EveryKindOfControllerIsSetUpAndTornDownOnceInOrder)
{
    // Teardown mirrors set-up: the connections are cut and the handler is cleared while both
    // objects are still initialised, and the controller is terminated before the component.
    const std::vector<std::string> separate = {
        "ModuleEntry",
        "component.initialize",
        "controller.initialize",
        "component.connect",
        "controller.connect",
        "controller.setComponentHandler",
        "controller.setComponentState",
        "--- closed",
        "component.disconnect",
        "controller.disconnect",
        "controller.setComponentHandler(null)",
        "controller.terminate",
        "component.terminate",
        "ModuleExit",
    };
    const struct
    {
        const char* className;
        std::vector<std::string> expected;
    } cases[] = {
        {"Test Gain", separate},
        // A controller object the component hands out that is not the component itself.
        {"Test Gain Joint", separate},
        // One object: initialised and terminated once, never connected to itself.
        {"Test Gain Single",
         {
             "ModuleEntry",
             "component.initialize",
             "controller.initialize",
             "controller.setComponentHandler",
             "controller.setComponentState",
             "--- closed",
             "controller.setComponentHandler(null)",
             "component.terminate",
             "controller.terminate",
             "ModuleExit",
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        std::vector<std::string> lines;
        EXPECT_TRUE(OpenAndClose(kTestGain, c.className, lines));
        // Compares whole lists, so a missing, repeated or swapped call fails as well.
        EXPECT_EQ(lines, c.expected);
    }
}

// A component that refuses to initialise is terminated all the same; a controller that refuses
// is not used (nor terminated) and the component goes with it.
TEST(PluginInstanceLifecycle, ARefusedInitialisationFailsTheOpenAndTerminatesTheComponent)
{
    const struct
    {
        const char* bundle;
        const char* className;
        // 0 where the component refuses, since the open stops before it reaches the controller; 1
        // where the controller is asked and refuses, because the attempt itself is journalled.
        int controllerInitializations;
    } cases[] = {
        {"Orlo Broken ComponentInit", "Test Gain", 0},
        {"Orlo Broken ControllerInit", "Test Gain", 1},
        {"Orlo Broken ControllerInit", "Test Gain Joint", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + ": " + c.className);
        std::vector<std::string> lines;
        EXPECT_FALSE(
            OpenAndClose(std::string(ORLO_TEST_VST3_DIR "/") + c.bundle + ".vst3", c.className, lines));
        const auto count = [&](const char* line) { return std::count(lines.begin(), lines.end(), line); };
        EXPECT_EQ(count("component.initialize"), 1);
        EXPECT_EQ(count("component.terminate"), 1);
        EXPECT_EQ(count("controller.initialize"), c.controllerInitializations);
        EXPECT_EQ(count("controller.terminate"), 0);
        // Connecting comes after both initialisations, so a refusal of either must leave no
        // connect line.
        EXPECT_EQ(count("component.connect"), 0);
        // The module must still unload after a failed open.
        EXPECT_EQ(count("ModuleExit"), 1);
    }
}

// Shares the fixture but not its parameter, so GetParam() must not be called here; the class is
// named directly.
TEST_F(PluginInstanceTest, ClosingTearsDownSoTheModuleCanUnloadWithoutLeaks)
{
    CPluginInstance instance;
    ASSERT_TRUE(Open(instance, "Test Gain"));
    std::string error;
    ASSERT_TRUE(instance.Prepare(48000.0, 32, 2, error));
    instance.Close();
    // Closing twice must do no harm. The first Close also has to cope with an instance that is
    // still prepared.
    instance.Close();
    EXPECT_EQ(instance.GetComponent(), nullptr);
    EXPECT_EQ(instance.GetController(), nullptr);
    // Unloads while the instance object still exists. Its destructor runs after the module's code
    // may be gone, so Close must have let go of the component and controller, as the two checks
    // above confirm.
    m_module.Unload();
}

} // namespace
