// The VST 2 processor around the gain test effect against the effect's processReplacing called
// directly: stereo, 64 frames (and 512 for comparison). The processor hands the streams to the effect in
// place, so the two should stay close (goal: at most 1.1 times).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/pluginhost/vst2/vst_plugin_adapter.h"

namespace {

using namespace Orlo;
using namespace Orlo::Audio;

struct CStereo
{
    explicit CStereo(int kFrames)
    {
        auto* inputs = new DSP::CAudioStream[2];
        auto* outputs = new DSP::CAudioStream[2];
        for (int c = 0; c < 2; ++c) {
            in[c].assign(kFrames, 0.25f);
            out[c].assign(kFrames, 0.0f);
            inputs[c].Set(in[c].data(), kFrames);
            outputs[c].Set(out[c].data(), kFrames);
        }
        inStreams = std::make_unique<DSP::CAudioStreams>(2, inputs, true);
        outStreams = std::make_unique<DSP::CAudioStreams>(2, outputs, true);
    }
    std::vector<float> in[2], out[2];
    std::unique_ptr<DSP::CAudioStreams> inStreams, outStreams;
};

std::unique_ptr<VSTHost::CVSTPluginAdapter> OpenGain(int kFrames)
{
    auto adapter =
        std::unique_ptr<VSTHost::CVSTPluginAdapter>(VSTHost::CreateVSTPlugin(ORLO_BENCH_VST_MODULE, 0));
    if (adapter) {
        Plugin::AudioProcessorSetup setup;
        setup.maxBlockSize = kFrames;
        setup.inputsCount = 2;
        setup.outputsCount = 2;
        adapter->GetAudioProcessor()->Init(48000.0, setup);
    }
    return adapter;
}

void BM_VSTProcessor(benchmark::State& state)
{
    const int kFrames = int(state.range(0));
    auto adapter = OpenGain(kFrames);
    if (!adapter) {
        state.SkipWithError("the gain module did not load");
        return;
    }
    CStereo block(kFrames);
    Plugin::AudioProcessContext context;
    context.inputs = block.inStreams.get();
    context.outputs = block.outStreams.get();
    context.samplesCount = kFrames;
    Plugin::IAudioProcessor* processor = adapter->GetAudioProcessor();
    for (auto _ : state) {
        processor->Process(context);
        benchmark::DoNotOptimize(block.out[1][kFrames - 1]);
    }
}
BENCHMARK(BM_VSTProcessor)->Arg(64)->Arg(512);

void BM_VSTProcessReplacingDirect(benchmark::State& state)
{
    const int kFrames = int(state.range(0));
    auto adapter = OpenGain(kFrames);
    if (!adapter) {
        state.SkipWithError("the gain module did not load");
        return;
    }
    CStereo block(kFrames);
    float* inputs[2] = {block.in[0].data(), block.in[1].data()};
    float* outputs[2] = {block.out[0].data(), block.out[1].data()};
    VSTHost::Vst2::AEffect* effect = adapter->GetEffect();
    for (auto _ : state) {
        effect->processReplacing(effect, inputs, outputs, kFrames);
        benchmark::DoNotOptimize(block.out[1][kFrames - 1]);
    }
}
BENCHMARK(BM_VSTProcessReplacingDirect)->Arg(64)->Arg(512);

} // namespace
