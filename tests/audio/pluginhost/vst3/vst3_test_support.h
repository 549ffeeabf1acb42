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
// Further classes of the bundle: one object that is component and controller; a root-unit program
// list with MIDI mapping and units for channels 1 and 2; four bus layouts (stereo only, with
// latency; any up to 8; an instrument; two buses each way).
inline constexpr VST3::Uid TestGainClass(uint32_t number)
{
    return VST3::Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, number);
}
inline constexpr VST3::Uid kSingleGainClass = TestGainClass(4);
inline constexpr VST3::Uid kProgramsGainClass = TestGainClass(5);
inline constexpr VST3::Uid kStereoOnlyClass = TestGainClass(7);
inline constexpr VST3::Uid kAnyLayoutClass = TestGainClass(8);
inline constexpr VST3::Uid kInstrumentClass = TestGainClass(9);
inline constexpr VST3::Uid kFourBusesClass = TestGainClass(10);
inline const std::vector<std::string> kTestGainAudioClasses = {
    "Test Gain",        "Test Gain Joint", "Test Gain Single", "Test Gain Programs",
    "Test Stereo Only", "Test Any Layout", "Test Instrument",  "Test Four Buses"};
inline constexpr int kProgramParam = 4; // not automatable: not listed, but in the processor's table
inline constexpr int kStereoOnlyLatency = 7;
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
