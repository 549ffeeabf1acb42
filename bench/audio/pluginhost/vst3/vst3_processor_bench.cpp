// The VST 3 processor around the test gain bundle at 0 dB against the bundle's own process called
// directly with buffers prepared once: stereo, 64 frames (goal: at most 1.1 times).
// BM_VST3HostedOverDirect gives the ratio measured in turns, which a loaded machine disturbs least.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/pluginhost/vst3/audio_processor.h"
#include "audio/pluginhost/vst3/plugin_adapter.h"
#include "bench/audio/pluginhost/paired_ratio.h"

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

// Both sides' samples, on cache lines of their own and in the same layout: the plug-in's loop then
// sees the same alignment either way, which heap vectors (placed by earlier allocations) do not give.
struct alignas(64) CSamples
{
    float in[2][kFrames];
    float out[2][kFrames];
};

std::unique_ptr<CSamples> MakeSamples()
{
    auto samples = std::make_unique<CSamples>();
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kFrames; ++k) {
            samples->in[c][k] = 0.25f;
            samples->out[c][k] = 0.0f;
        }
    return samples;
}

// The hosted processor: framework streams in, the VST 3 call, framework streams out.
struct CHosted
{
    CHosted() : adapter(MakeGain()), inputs(2, inStreams, false), outputs(2, outStreams, false)
    {
        for (int c = 0; c < 2; ++c) {
            inStreams[c].Set(samples->in[c], kFrames);
            outStreams[c].Set(samples->out[c], kFrames);
        }
        context.inputs = &inputs;
        context.outputs = &outputs;
        context.samplesCount = kFrames;
        processor = adapter ? adapter->GetAudioProcessor() : nullptr;
    }
    void Run()
    {
        processor->Process(context);
        benchmark::DoNotOptimize(samples->out[0][0]);
    }

    std::unique_ptr<CVST3PluginAdapter> adapter;
    std::unique_ptr<CSamples> samples = MakeSamples();
    DSP::CAudioStream inStreams[2];
    DSP::CAudioStream outStreams[2];
    DSP::CAudioStreams inputs;
    DSP::CAudioStreams outputs;
    Plugin::AudioProcessContext context;
    Plugin::IAudioProcessor* processor = nullptr;
};

// The plug-in's own process called with buffers prepared once: what hosting cannot undercut.
struct CDirect
{
    CDirect() : adapter(MakeGain())
    {
        if (adapter)
            processor = VST3::TPtr<VST3::IAudioProcessor>::Query(adapter->GetComponent());
        processContext.sampleRate = 48000.0;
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
    }
    void Run()
    {
        outChanges.Clear();
        processor->process(data);
        benchmark::DoNotOptimize(samples->out[0][0]);
    }

    std::unique_ptr<CVST3PluginAdapter> adapter;
    VST3::TPtr<VST3::IAudioProcessor> processor;
    std::unique_ptr<CSamples> samples = MakeSamples();
    float* inPointers[2] = {samples->in[0], samples->in[1]};
    float* outPointers[2] = {samples->out[0], samples->out[1]};
    VST3::AudioBusBuffers inBus{2, 0, {inPointers}};
    VST3::AudioBusBuffers outBus{2, 0, {outPointers}};
    VST3::CParameterChanges inChanges{8, 4};
    VST3::CParameterChanges outChanges{8, 4};
    VST3::CEventList inEvents{16};
    VST3::CEventList outEvents{16};
    VST3::ProcessContext processContext{};
    VST3::ProcessData data{};
};

void BM_VST3HostedProcessor(benchmark::State& state)
{
    CHosted hosted;
    if (!hosted.processor) {
        state.SkipWithError("the test bundle does not load");
        return;
    }
    for (auto _ : state)
        hosted.Run();
}
BENCHMARK(BM_VST3HostedProcessor);

void BM_VST3DirectProcess(benchmark::State& state)
{
    CDirect direct;
    if (!direct.processor) {
        state.SkipWithError("the test bundle does not load");
        return;
    }
    for (auto _ : state)
        direct.Run();
}
BENCHMARK(BM_VST3DirectProcess);

// Both in turns: the ratio of hosted to direct time.
void BM_VST3HostedOverDirect(benchmark::State& state)
{
    CHosted hosted;
    CDirect direct;
    if (!hosted.processor || !direct.processor) {
        state.SkipWithError("the test bundle does not load");
        return;
    }
    Bench::RunPaired(state, hosted, direct);
}
BENCHMARK(BM_VST3HostedOverDirect);

} // namespace
