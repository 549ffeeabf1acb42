// The VST 2 processor around the gain test effect against the effect's processReplacing called
// directly: stereo, 64 frames (and 512 for comparison). The processor hands the streams to the
// effect in place, so the two should stay close (goal: at most 1.1 times); BM_VSTHostedOverDirect
// gives the ratio measured in turns, which a loaded machine disturbs least.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/pluginhost/vst2/vst_plugin_adapter.h"
#include "bench/audio/pluginhost/paired_ratio.h"

namespace {

using namespace Orlo;
using namespace Orlo::Audio;

constexpr int kMaxFrames = 512;

// A channel on its own cache lines: both benchmarks then see the same alignment, which a heap
// vector's place (it moves with every allocation before it) does not give.
struct alignas(64) CChannel
{
    float samples[kMaxFrames];
};

struct CStereo
{
    explicit CStereo(int kFrames)
    {
        auto* inputs = new DSP::CAudioStream[2];
        auto* outputs = new DSP::CAudioStream[2];
        for (int c = 0; c < 2; ++c) {
            std::fill_n(in[c].samples, kFrames, 0.25f);
            std::fill_n(out[c].samples, kFrames, 0.0f);
            inputs[c].Set(in[c].samples, kFrames);
            outputs[c].Set(out[c].samples, kFrames);
        }
        inStreams = std::make_unique<DSP::CAudioStreams>(2, inputs, true);
        outStreams = std::make_unique<DSP::CAudioStreams>(2, outputs, true);
    }
    CChannel in[2], out[2];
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

// The processor around the effect: framework streams in and out.
struct CHosted
{
    explicit CHosted(int frames) : adapter(OpenGain(frames)), block(std::make_unique<CStereo>(frames))
    {
        context.inputs = block->inStreams.get();
        context.outputs = block->outStreams.get();
        context.samplesCount = frames;
        processor = adapter ? adapter->GetAudioProcessor() : nullptr;
    }
    void Run()
    {
        processor->Process(context);
        benchmark::DoNotOptimize(block->out[1].samples[context.samplesCount - 1]);
    }

    std::unique_ptr<VSTHost::CVSTPluginAdapter> adapter;
    std::unique_ptr<CStereo> block;
    Plugin::AudioProcessContext context;
    Plugin::IAudioProcessor* processor = nullptr;
};

// The effect's processReplacing called with channel pointers prepared once.
struct CDirect
{
    explicit CDirect(int frames)
        : adapter(OpenGain(frames)), block(std::make_unique<CStereo>(frames)), frames(frames)
    {
        effect = adapter ? adapter->GetEffect() : nullptr;
    }
    void Run()
    {
        effect->processReplacing(effect, inputs, outputs, frames);
        benchmark::DoNotOptimize(block->out[1].samples[frames - 1]);
    }

    std::unique_ptr<VSTHost::CVSTPluginAdapter> adapter;
    std::unique_ptr<CStereo> block;
    int frames;
    float* inputs[2] = {block->in[0].samples, block->in[1].samples};
    float* outputs[2] = {block->out[0].samples, block->out[1].samples};
    VSTHost::Vst2::AEffect* effect = nullptr;
};

void BM_VSTProcessor(benchmark::State& state)
{
    CHosted hosted(int(state.range(0)));
    if (!hosted.processor) {
        state.SkipWithError("the gain module did not load");
        return;
    }
    for (auto _ : state)
        hosted.Run();
}
BENCHMARK(BM_VSTProcessor)->Arg(64)->Arg(512);

void BM_VSTProcessReplacingDirect(benchmark::State& state)
{
    CDirect direct(int(state.range(0)));
    if (!direct.effect) {
        state.SkipWithError("the gain module did not load");
        return;
    }
    for (auto _ : state)
        direct.Run();
}
BENCHMARK(BM_VSTProcessReplacingDirect)->Arg(64)->Arg(512);

// Both in turns: the ratio of hosted to direct time.
void BM_VSTHostedOverDirect(benchmark::State& state)
{
    CHosted hosted(int(state.range(0)));
    CDirect direct(int(state.range(0)));
    if (!hosted.processor || !direct.effect) {
        state.SkipWithError("the gain module did not load");
        return;
    }
    Bench::RunPaired(state, hosted, direct);
}
BENCHMARK(BM_VSTHostedOverDirect)->Arg(64)->Arg(512);

} // namespace
