#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/pluginhost/vst3/audio_processor.h"
#include "audio/pluginhost/vst3/plugin_adapter.h"

using namespace Orlo;
using namespace Orlo::Audio;
using namespace Orlo::Audio::VST3Host;

namespace {

constexpr int kFrames = 64;
constexpr VST3::Uid kGainClass = VST3::Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000001);

// The test gain bundle at 0 dB, prepared for stereo blocks of 64 frames.
std::unique_ptr<CVST3PluginAdapter> MakeGain()
{
    std::string error;
    std::unique_ptr<CVST3PluginAdapter> adapter(
        CVST3PluginAdapter::Create(ORLO_TEST_VST3_DIR "/Orlo Test Gain.vst3", kGainClass, error));
    if (adapter) {
        Plugin::AudioProcessorSetup setup;
        setup.maxBlockSize = kFrames;
        adapter->GetAudioProcessor()->Init(48000.0, setup);
    }
    return adapter;
}

// The hosted processor: framework streams in, the VST 3 call, framework streams out.
void BM_VST3HostedProcessor(benchmark::State& state)
{
    auto adapter = MakeGain();
    if (!adapter) {
        state.SkipWithError("the test bundle does not load");
        return;
    }
    std::vector<std::vector<float>> in(2, std::vector<float>(kFrames, 0.25f));
    std::vector<std::vector<float>> out(2, std::vector<float>(kFrames));
    DSP::CAudioStream inStreams[2];
    DSP::CAudioStream outStreams[2];
    for (int c = 0; c < 2; ++c) {
        inStreams[c].Set(in[size_t(c)].data(), kFrames);
        outStreams[c].Set(out[size_t(c)].data(), kFrames);
    }
    DSP::CAudioStreams inputs(2, inStreams, false);
    DSP::CAudioStreams outputs(2, outStreams, false);
    Plugin::AudioProcessContext context;
    context.inputs = &inputs;
    context.outputs = &outputs;
    context.samplesCount = kFrames;
    Plugin::IAudioProcessor* processor = adapter->GetAudioProcessor();
    for (auto _ : state) {
        processor->Process(context);
        benchmark::DoNotOptimize(out[0][0]);
    }
}
BENCHMARK(BM_VST3HostedProcessor);

// The plug-in's own process called with buffers prepared once: what hosting cannot undercut.
void BM_VST3DirectProcess(benchmark::State& state)
{
    auto adapter = MakeGain();
    if (!adapter) {
        state.SkipWithError("the test bundle does not load");
        return;
    }
    auto processor = VST3::TPtr<VST3::IAudioProcessor>::Query(adapter->GetComponent());
    std::vector<std::vector<float>> in(2, std::vector<float>(kFrames, 0.25f));
    std::vector<std::vector<float>> out(2, std::vector<float>(kFrames));
    float* inPointers[2] = {in[0].data(), in[1].data()};
    float* outPointers[2] = {out[0].data(), out[1].data()};
    VST3::AudioBusBuffers inBus{2, 0, {inPointers}};
    VST3::AudioBusBuffers outBus{2, 0, {outPointers}};
    VST3::CParameterChanges inChanges(8, 4);
    VST3::CParameterChanges outChanges(8, 4);
    VST3::CEventList inEvents(16);
    VST3::CEventList outEvents(16);
    VST3::ProcessContext processContext{};
    processContext.sampleRate = 48000.0;
    VST3::ProcessData data{};
    data.processMode = VST3::kRealtime;
    data.symbolicSampleSize = VST3::kSample32;
    data.numSamples = kFrames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = &inChanges;
    data.outputParameterChanges = &outChanges;
    data.inputEvents = &inEvents;
    data.outputEvents = &outEvents;
    data.processContext = &processContext;
    for (auto _ : state) {
        outChanges.Clear();
        processor->process(data);
        benchmark::DoNotOptimize(out[0][0]);
    }
}
BENCHMARK(BM_VST3DirectProcess);

} // namespace
