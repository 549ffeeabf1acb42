/*
 * Times CFilterBypassManager around a copying filter in three states: enabled, fading and
 * bypassed. A Rig wires buffers, streams, filter and manager together and runs one block, so each
 * benchmark starts from a prepared manager and only has to choose its ramp time and bypass state
 * before the loop.
 */
#include "audio/dsp/bypass_crossfade.h"

#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

using namespace Orlo::Audio::DSP;

namespace {

// Copies input to output: the cost measured is the manager's own.
class CPassFilter final : public CBaseCoreDSPFilter
{
public:
    CPassFilter() : m_info(2, 2) {}
    IFilter* Clone() const override { return new CPassFilter(*this); }
    // There is no product info to return by reference, so a call ends the process; code run here
    // must not ask for it.
    const IConstFilterProductInfo& GetProductInfo() const override { std::abort(); }
    const IProcessInfo* GetProcessInfo() const override { return &m_info; }
    void SetLatency(int latency) { m_latency = latency; }

protected:
    void ProcessBlock(const CProcessBlock& block) override
    {
        if (block.inputs && block.outputs)
            CopyStreams(*block.inputs, *block.outputs, block.sampleCount);
    }

private:
    CProcessInfo m_info;
};

struct Rig
{
    explicit Rig(int frames, int latency)
        : in(2, std::vector<float>(std::size_t(frames), 0.5f)), out(2, std::vector<float>(std::size_t(frames)))
    {
        for (int c = 0; c < 2; ++c) {
            inStreams[c].Set(in[std::size_t(c)].data(), frames);
            outStreams[c].Set(out[std::size_t(c)].data(), frames);
        }
        block.inputs = &inputs;
        block.outputs = &outputs;
        block.sampleCount = frames;
        // The latency is set first, so it is already in place when the filter and then the manager
        // are prepared.
        filter.SetLatency(latency);
        CFilterSetup setup;
        setup.maxBlockSize = frames;
        filter.Prepare(48000, setup);
        manager.Prepare(&filter, 48000, frames);
        // At 48000 Hz this is 480000 frames: 7500 blocks of 64, or about 469 of 1024.
        manager.SetRampTime(1.0e4); // 10 s: many blocks per ramp
        manager.Process(block);
    }
    std::vector<std::vector<float>> in, out;
    CAudioStream inStreams[2], outStreams[2];
    CAudioStreams inputs{2, inStreams, false}, outputs{2, outStreams, false};
    CProcessBlock block;
    CPassFilter filter;
    // Declared after the filter whose address it is given, so it is destroyed first.
    CFilterBypassManager manager;
};

// Baseline: steady and enabled, the filter alone.
void BM_BypassSteady(benchmark::State& state)
{
    Rig rig(int(state.range(0)), 64);
    for (auto _ : state) {
        rig.manager.Process(rig.block);
        benchmark::DoNotOptimize(rig.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BypassRamping(benchmark::State& state)
{
    Rig rig(int(state.range(0)), 64);
    // Holds the last requested state; the loop flips it, so fades alternate between going into and
    // out of bypass.
    bool bypassed = true;
    rig.manager.SetBypass(bypassed);
    for (auto _ : state) {
        if (!rig.manager.IsRamping()) // turn back whenever a ramp has run its course
            rig.manager.SetBypass(bypassed = !bypassed);
        rig.manager.Process(rig.block);
        benchmark::DoNotOptimize(rig.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BypassedWithLatency(benchmark::State& state)
{
    Rig rig(int(state.range(0)), 64);
    // Replaces the Rig's long ramp before bypass is requested, so the loop times the settled state
    // and not a fade.
    rig.manager.SetRampTime(0.0);
    rig.manager.SetBypass(true);
    for (auto _ : state) {
        rig.manager.Process(rig.block);
        benchmark::DoNotOptimize(rig.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_BypassSteady)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_BypassRamping)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_BypassedWithLatency)->Arg(64)->Arg(256)->Arg(1024);
