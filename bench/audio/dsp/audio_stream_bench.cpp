/*
 * Times copying, crossfading and the silence check on stereo float blocks of 64, 256 and 1024
 * frames. A Stereo owns its samples and exposes them through a stream vector; each benchmark
 * builds its blocks before the loop, so their allocation stays out of the timing.
 */
#include "audio/dsp/audio_stream.h"

#include <vector>

#include <benchmark/benchmark.h>

using namespace Orlo::Audio::DSP;

namespace {

// Stereo host channels of one block.
struct Stereo
{
    explicit Stereo(int frames, float value)
        : data(2, std::vector<float>(std::size_t(frames), value))
    {
        // Set gives each stream its channel's buffer, which must not be resized afterwards.
        for (int c = 0; c < 2; ++c)
            streams[c].Set(data[std::size_t(c)].data(), frames);
    }
    std::vector<std::vector<float>> data;
    CAudioStream streams[2];
    CAudioStreams vector{2, streams, false};
};

// Baseline: a plain copy of the block.
void BM_CopyStreams(benchmark::State& state)
{
    const int frames = int(state.range(0));
    Stereo a(frames, 0.5f), out(frames, 0.0f);
    for (auto _ : state) {
        CopyStreams(a.vector, out.vector, frames);
        benchmark::DoNotOptimize(out.data[0].data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_CrossfadeStreams(benchmark::State& state)
{
    const int frames = int(state.range(0));
    Stereo a(frames, 0.5f), b(frames, 0.25f), out(frames, 0.0f);
    for (auto _ : state) {
        // Starts each block from the same gain. With 64 frames the step is 1/128, so a block's
        // steps add up to 0.5 and stay short of 1.
        float gain = 0.0f;
        CrossfadeStreams(a.vector, b.vector, out.vector, frames, gain, 1.0f / float(frames * 2));
        benchmark::DoNotOptimize(out.data[0].data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_AreStreamsSilent(benchmark::State& state)
{
    const int frames = int(state.range(0));
    // Below the threshold of 1.0e-10 throughout, so no loud sample can end the scan early.
    Stereo quiet(frames, 1.0e-11f);
    for (auto _ : state)
        benchmark::DoNotOptimize(AreStreamsSilent(quiet.vector, 1.0e-10f));
    state.SetItemsProcessed(state.iterations() * frames);
}

} // namespace

BENCHMARK(BM_CopyStreams)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_CrossfadeStreams)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_AreStreamsSilent)->Arg(64)->Arg(256)->Arg(1024);
