#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/pluginhost/hosted_plugin.h"
#include "formats/vst3/funknown.h"

namespace Orlo::Test {

inline const std::string kTestGainBundle = ORLO_TEST_VST3_DIR "/Orlo Test Gain.vst3";
inline const std::string kMissingExitBundle = ORLO_TEST_VST3_DIR "/Orlo Missing Exit.vst3";
// The classes of the test gain bundle: a component with a separate controller, and one that is
// its own controller.
inline constexpr VST3::Uid kGainClass = VST3::Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000001);
inline constexpr VST3::Uid kJointGainClass =
    VST3::Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000003);
enum : int
{
    kBypassParam = 0,
    kGainParam = 1,
    kModeParam = 2,
    kLevelParam = 3
};

// Prepares a plug-in as a host does before edits must reach its processor.
inline void Prepare(Audio::Plugin::IAudioPlugin& plugin)
{
    Audio::Plugin::AudioProcessorSetup setup;
    setup.maxBlockSize = 64;
    plugin.GetAudioProcessor()->Init(48000.0, setup);
}

// Channels of plain float memory and a processing context over them.
struct CVST3Block
{
    CVST3Block(int inputCount, int outputCount, int samples, float value = 1.0f)
        : inputData(size_t(inputCount), std::vector<float>(size_t(samples), value)),
          outputData(size_t(outputCount), std::vector<float>(size_t(samples), -9.0f))
    {
        for (auto& channel : inputData)
            inputStreams.emplace_back(channel.data(), int(channel.size()));
        for (auto& channel : outputData)
            outputStreams.emplace_back(channel.data(), int(channel.size()));
        inputs =
            std::make_unique<Audio::DSP::CAudioStreams>(int(inputStreams.size()), inputStreams.data(), false);
        outputs = std::make_unique<Audio::DSP::CAudioStreams>(int(outputStreams.size()), outputStreams.data(),
                                                              false);
        context.inputs = inputs.get();
        context.outputs = outputs.get();
        context.samplesCount = samples;
    }

    std::vector<std::vector<float>> inputData;
    std::vector<std::vector<float>> outputData;
    std::vector<Audio::DSP::CAudioStream> inputStreams;
    std::vector<Audio::DSP::CAudioStream> outputStreams;
    std::unique_ptr<Audio::DSP::CAudioStreams> inputs;
    std::unique_ptr<Audio::DSP::CAudioStreams> outputs;
    Audio::Plugin::AudioProcessContext context;
};

} // namespace Orlo::Test
