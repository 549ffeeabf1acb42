#include "audio/pluginhost/vst3/audio_processor.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "audio/dsp/transport_info.h"
#include "audio/pluginhost/vst3/plugin_adapter.h"
#include "formats/vst3/memory_stream.h"
#include "tests/audio/pluginhost/changing_streams.h"
#include "tests/audio/pluginhost/vst3/vst3_test_support.h"
#include "win32/window_driver.h"
#include "tests/support/allocation_guard.h"

namespace {

namespace VT = Orlo::Test;

using namespace Orlo;
using namespace Orlo::Audio::VST3Host;
using VT::CVST3Block;

struct CGain
{
    CGain()
    {
        std::string error;
        adapter.reset(CVST3PluginAdapter::Create(VT::kTestGainBundle, VT::kGainClass, error));
        EXPECT_TRUE(adapter) << error;
        processor = &adapter->GetProcessor();
    }

    void Init(int32_t maxBlock, double sampleRate = 48000.0)
    {
        Audio::Plugin::AudioProcessorSetup setup;
        setup.maxBlockSize = maxBlock;
        setup.inputsCount = 2;
        setup.outputsCount = 2;
        processor->Init(sampleRate, setup);
    }
    DataModel::Objects::ICaptureParam& Param(int index) { return *processor->GetInputParams()->GetAt(index); }

    std::unique_ptr<CVST3PluginAdapter> adapter;
    CVST3AudioProcessor* processor = nullptr;
};

TEST(CVST3AudioProcessor, ProbesTheLayoutsThePlugInAccepts)
{
    CGain gain;
    const auto& configurations = gain.processor->GetProcessInfo()->GetIOConfigurations();
    // Stereo as it starts, and mono: the stereo proposal describes the default buses again.
    ASSERT_EQ(configurations.GetCount(), 2);
    EXPECT_EQ(configurations.GetAt(0)->GetInputs().GetCount(), 2);
    EXPECT_EQ(configurations.GetAt(0)->GetOutputs().GetCount(), 2);
    EXPECT_EQ(configurations.GetAt(1)->GetInputs().GetCount(), 1);
    EXPECT_EQ(configurations.GetAt(1)->GetOutputBuses().GetCount(), 1);
    EXPECT_EQ(gain.processor->GetBusSetups().size(), 2u);
}

TEST(CVST3AudioProcessor, BeforeInitTheOutputsStaySilent)
{
    CGain gain;
    CVST3Block block(2, 2, 64);
    gain.processor->Process(block.context);
    for (const auto& channel : block.outputData)
        for (float sample : channel)
            ASSERT_EQ(sample, 0.0f);
}

TEST(CVST3AudioProcessor, ProcessesBlocksAboveTheMaximumInPieces)
{
    const struct
    {
        int32_t maxBlock;
        int samples;
    } cases[] = {{64, 64}, {64, 150}, {0, 3000}, {64, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        CGain gain;
        gain.Init(c.maxBlock);
        gain.Param(VT::kGainParam).SetValue(20.0 * std::log10(2.0)); // twice the input
        CVST3Block block(2, 2, c.samples, 0.5f);
        gain.processor->Process(block.context);
        for (const auto& channel : block.outputData)
            for (float sample : channel)
                ASSERT_NEAR(sample, 1.0f, 1e-5f);
    }
}

TEST(CVST3AudioProcessor, OneInputFeedsEveryPlugInChannelAndExtraOutputsAreSilent)
{
    CGain gain;
    gain.Init(64);
    CVST3Block block(1, 3, 32, 0.25f);
    gain.processor->Process(block.context);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(block.outputData[size_t(c)][5], 0.25f, 1e-6f);
    EXPECT_EQ(block.outputData[2][5], 0.0f);
}

// A transport whose values the test sets.
class CTransport final : public Audio::DSP::ITransportInfo
{
public:
    double GetTempo() const override { return tempo; }
    int GetTimeSigNumerator() const override { return 4; }
    int GetTimeSigDenominator() const override { return 4; }
    bool IsPlaying() const override { return true; }
    bool IsCycleActive() const override { return false; }
    bool IsRecording() const override { return false; }
    int64_t GetPositionInSamples() const override { return 0; }
    double GetPositionInSeconds() const override { return 0.0; }
    double GetPositionInQuarterNotes() const override { return position; }
    double GetBarStartInQuarterNotes() const override { return 0.0; }
    double GetCycleStartInQuarterNotes() const override { return 0.0; }
    double GetCycleEndInQuarterNotes() const override { return 0.0; }
    int GetSMPTEFrameRate() const override { return 0; }
    double GetSMPTEOffsetFrames() const override { return 0.0; }

    double tempo = 120.0;
    double position = 4.0;
};

TEST(CVST3AudioProcessor, TheTransportAdvancesFromSubBlockToSubBlockAndNonsenseIsNotReported)
{
    CGain gain;
    gain.Init(0);                             // sub-blocks of 1024
    gain.Param(VT::kModeParam).SetValue(2.0); // the plug-in outputs the position and tempo
    CTransport transport;
    CVST3Block block(2, 2, 3000);
    block.context.transport = &transport;
    gain.processor->Process(block.context);
    EXPECT_NEAR(block.outputData[0][0], 4.0f, 1e-6f);
    EXPECT_NEAR(block.outputData[0][1024], 4.0 + 1024.0 / 48000.0 * 2.0, 1e-5);
    EXPECT_NEAR(block.outputData[0][2048], 4.0 + 2048.0 / 48000.0 * 2.0, 1e-5);
    EXPECT_NEAR(block.outputData[1][0], 0.12f, 1e-6f);

    transport.tempo = std::numeric_limits<double>::infinity();
    transport.position = std::nan("");
    gain.processor->Process(block.context);
    EXPECT_EQ(block.outputData[0][0], 0.0f);
    EXPECT_EQ(block.outputData[1][0], 0.0f);
}

TEST(CVST3AudioProcessor, BypassFollowsThePlugInsOwnParameter)
{
    CGain gain;
    gain.Init(64);
    gain.Param(VT::kGainParam).SetValue(-24.0);
    int notified = 0;
    struct CCount final : Core::ICommand
    {
        void Execute() override { ++*count; }
        int* count;
    } count;
    count.count = &notified;
    gain.processor->GetBypassChangedEvent()->Connect(&count);
    gain.processor->SetBypass(true);
    EXPECT_EQ(gain.Param(VT::kBypassParam).GetValue(), 1.0);
    CVST3Block block(2, 2, 64, 0.5f);
    gain.processor->Process(block.context);
    EXPECT_NEAR(block.outputData[0][10], 0.5f, 1e-6f); // dry through the plug-in
    // The plug-in's own parameter set from a skin turns bypass off again.
    gain.Param(VT::kBypassParam).SetValue(0.0);
    EXPECT_FALSE(gain.processor->IsBypassed());
    EXPECT_EQ(notified, 2);
    gain.processor->GetBypassChangedEvent()->Disconnect(&count);
}

// A damaged state, preset or slot value of NaN never reaches the plug-in, on the main thread (its
// own conversion keeps NaN) or off it (the straight line over the range keeps it too).
TEST(CVST3AudioProcessor, NaNValuesNeverReachThePlugIn)
{
    CGain gain;
    gain.Init(64);
    gain.Param(VT::kGainParam).SetValue(-6.0);
    gain.Param(VT::kGainParam).SetValue(std::nan(""));
    EXPECT_DOUBLE_EQ(gain.Param(VT::kGainParam).GetValue(), -6.0);
    gain.processor->SetInputParamValue(VT::kGainParam, std::nan(""));
    EXPECT_DOUBLE_EQ(gain.Param(VT::kGainParam).GetValue(), -6.0);
    std::thread([&] { gain.Param(VT::kGainParam).SetValue(std::nan("")); }).join();
    CVST3Block block(2, 2, 16, 0.5f);
    gain.processor->Process(block.context);
    EXPECT_NEAR(block.outputData[0][0], 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-5f);
    gain.processor->OnUpdateTick();
    gain.processor->GetMainThreadQueue().Pump();
    EXPECT_DOUBLE_EQ(gain.Param(VT::kGainParam).GetValue(), -6.0);
}

// Values set off the main thread wait in the table for the main thread; the controller is never
// called from the other thread (ThreadSanitizer watches the controller's own values).
TEST(CVST3AudioProcessor, EditsFromOtherThreadsReachTheControllerOnlyOnTheMainThread)
{
    CGain gain;
    gain.Init(64);
    VST3::IEditController* controller = gain.adapter->GetController();
    std::thread other([&] {
        gain.Param(VT::kGainParam).SetValue(12.0);
        gain.Param(VT::kGainParam).SetValue(6.0);
        EXPECT_NEAR(gain.Param(VT::kGainParam).GetValue(), 6.0, 1e-9);
        char* text = gain.Param(VT::kGainParam).GetValueText();
        EXPECT_STREQ(text, "6.00 dB"); // the numeric form: the controller's text is main-thread only
        delete[] text;
    });
    other.join();
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(VT::kGainParam), 0.5);
    // The plug-in's processor has the value with the next block.
    CVST3Block block(2, 2, 16, 0.5f);
    gain.processor->Process(block.context);
    EXPECT_NEAR(block.outputData[0][0], 0.5f * std::pow(10.0f, 6.0f / 20.0f), 1e-5f);
    gain.processor->OnUpdateTick();
    EXPECT_EQ(gain.processor->GetMainThreadQueue().Pump(), 1);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(VT::kGainParam), 0.625); // 6 dB, the last value
    gain.processor->OnUpdateTick();
    EXPECT_EQ(gain.processor->GetMainThreadQueue().Pump(), 0); // nothing waits any more
}

// Nobody pumps the queue by hand: the window layer's loop of the main thread runs it, as
// GetMessage, a menu or a dialog would.
TEST(CVST3AudioProcessor, TheMainThreadQueueRunsFromTheWindowLayersLoop)
{
    const size_t watchesBefore = Win32::GetWatchCount();
    {
        CGain gain;
        gain.Init(64);
        EXPECT_EQ(Win32::GetWatchCount(), watchesBefore + 1);
        std::thread([&] { gain.Param(VT::kGainParam).SetValue(6.0); }).join();
        gain.processor->OnUpdateTick();
        Win32::DispatchPending();
        EXPECT_DOUBLE_EQ(gain.adapter->GetController()->getParamNormalized(VT::kGainParam), 0.625);
    }
    EXPECT_EQ(Win32::GetWatchCount(), watchesBefore);
}

TEST(CVST3AudioProcessor, ReportedOutputValuesReachTheControllerAtTheFlush)
{
    CGain gain;
    gain.Init(64);
    auto& level = gain.processor->GetParams().GetAdapter(VT::kLevelParam);
    CVST3Block block(2, 2, 64, 0.5f);
    gain.processor->Process(block.context);
    EXPECT_EQ(gain.adapter->GetController()->getParamNormalized(VT::kLevelParam), 0.0);
    gain.processor->OnUpdateTick();
    gain.processor->GetMainThreadQueue().Pump();
    EXPECT_NEAR(level.GetValue(), 0.5, 1e-6);
}

// One processor, block after block, while the host changes its streams under it. Every block's
// input (a new value each time, at 0 dB) comes through, and the level the plug-in reports last is
// the one the controller gets.
TEST(CVST3AudioProcessor, StreamsThatChangeBetweenBlocksAreFollowed)
{
    using Shapes = VT::CChangingStreams;
    CGain gain;
    gain.Init(64);
    Shapes shapes;
    float value = 0.0f;
    for (Shapes::Shape shape : Orlo::Test::kChangingStreamsBlocks) {
        SCOPED_TRACE(int(shape));
        value += 0.0625f;
        const auto& context = shapes.Prepare(shape, value);
        {
            VT::CAllocationGuard guard; // blocks allocate nothing, whatever their streams
            gain.processor->Process(context);
            EXPECT_TRUE(guard.IsClean());
        }
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < Shapes::kFrames; ++k)
                ASSERT_NEAR(shapes.Output(c, k), value * float(c + 1), 1e-6f) << c << " " << k;
    }
    gain.processor->OnUpdateTick();
    gain.processor->GetMainThreadQueue().Pump();
    EXPECT_NEAR(gain.processor->GetParams().GetAdapter(VT::kLevelParam).GetValue(), 2.0 * value, 1e-6);
}

// Blocks on one thread while the main thread delivers waiting values and reloads the table: the
// plug-in's processor is never entered by both at once (ThreadSanitizer watches the host's change
// lists and the plug-in's values).
TEST(CVST3AudioProcessor, BlocksAndMainThreadCallsTakeTurns)
{
    CGain gain;
    gain.Init(64);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        CVST3Block block(2, 2, 64, 0.5f);
        for (int i = 0; i < 2000; ++i)
            gain.processor->Process(block.context);
        done = true;
    });
    int turns = 0;
    while (!done || turns < 10) {
        gain.Param(VT::kGainParam).SetValue(-6.0 * (turns % 4));
        gain.processor->DeliverPendingValues();
        if (turns % 8 == 0)
            gain.processor->ReloadValues();
        ++turns;
    }
    audio.join();
    EXPECT_GE(turns, 10);
}

TEST(CVST3AudioProcessor, TheWatchdogDeliversChangesWhileNoBlocksCome)
{
    CGain gain;
    gain.Init(64);
    for (int i = 0; i < 12; ++i)
        gain.processor->OnWatchdog(); // 1.8 s without a block
    gain.Param(VT::kGainParam).SetValue(24.0);
    auto componentState = [&] {
        auto stream = VST3::MakeObject<VST3::CMemoryStream>();
        gain.adapter->GetComponent()->getState(stream.Get());
        return std::string(stream->GetBytes().begin(), stream->GetBytes().end());
    };
    EXPECT_EQ(componentState().find("gain=1\n"), std::string::npos);
    gain.processor->OnWatchdog();
    // The flush reached the plug-in's processor without a block.
    EXPECT_NE(componentState().find("gain=1\n"), std::string::npos);
}

} // namespace
