// The whole plug-in as a host runs it: the module's VST 3 class through its process call, with
// host buffers, an empty or a one-change parameter list and, for tempo sync, a playing transport.
// Beside the bare wah and the static biquad of wah_bench.cpp, in the same run. The "Framing"
// cases run the same class around a wah whose block does nothing: the plug-in's own share, stage
// by stage (still, a playing transport, one changed parameter, every parameter changed).

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/audio/pluginhost/paired_ratio.h"
#include "bench/products/wah/hosted_wah.h"
#include "bench/products/wah/static_biquad.h"

namespace {

using namespace Orlo::VST3;
using Orlo::VST3::Bench::CHostedWah;

const std::initializer_list<std::pair<const char*, double>> kManual = {
    {"Position", 40}, {"Lo Peak", 12}, {"Hi Peak", 6}};

void Run(benchmark::State& state, CHostedWah& wah, bool withContext = true)
{
    const int n = static_cast<int>(state.range(0));
    // Past the first blocks' one-off work (pending values, the bypass fade).
    for (int i = 0; i < 64; ++i)
        wah.Process(false, withContext);
    for (auto _ : state)
        wah.Process(false, withContext);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_VST3ManualPedalStill(benchmark::State& state)
{
    CHostedWah wah(int(state.range(0)), kManual);
    Run(state, wah);
}

const std::initializer_list<std::pair<const char*, double>> kEnvelope = {
    {"Auto Mode", 1}, {"Depth", 100}, {"Lo Peak", 12}, {"Hi Peak", 6}};

void BM_VST3Envelope(benchmark::State& state)
{
    CHostedWah wah(int(state.range(0)), kEnvelope);
    Run(state, wah);
}

const std::initializer_list<std::pair<const char*, double>> kLFO = {
    {"Auto Mode", 1}, {"Auto Type", 1}, {"Depth", 100}, {"Rate", 2},
    {"Swing", 30},    {"Lo Peak", 12},  {"Hi Peak", 6}};

void BM_VST3LFO(benchmark::State& state)
{
    CHostedWah wah(int(state.range(0)), kLFO);
    Run(state, wah);
}

// "1/4" at 120 beats per minute: the free LFO's 2 Hz.
void BM_VST3LFOSyncedPlaying(benchmark::State& state)
{
    CHostedWah wah(int(state.range(0)), kLFO);
    wah.Set("Sync", 1);
    wah.Set("Sync Rate", 13);
    wah.Play(true);
    Run(state, wah);
}

void BM_VST3Bypass(benchmark::State& state)
{
    CHostedWah wah(int(state.range(0)), kManual);
    wah.SetNormalized(0, 1); // the bypass
    Run(state, wah);
}

// A pedal or automation: a new Position in every block's parameter list.
void RunPedalMoving(benchmark::State& state, bool framingOnly)
{
    const int n = static_cast<int>(state.range(0));
    CHostedWah wah(n, kManual, framingOnly);
    const ParamID position = wah.Find("Position");
    double value = 0.3;
    for (auto _ : state) {
        value = value > 0.7 ? 0.3 : value + 0.01;
        wah.Change({{position, value}});
        wah.Process(true, true);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_VST3PedalMoving(benchmark::State& state)
{
    RunPedalMoving(state, false);
}

// Every ramped parameter moving in every block.
void RunEveryParameterMoving(benchmark::State& state, bool framingOnly)
{
    const int n = static_cast<int>(state.range(0));
    CHostedWah wah(n, kManual, framingOnly);
    std::vector<std::pair<ParamID, double>> params;
    for (const auto& [title, plain] : std::initializer_list<std::pair<const char*, double>>{{"In Gain", 0},
                                                                                            {"Out Gain", 0},
                                                                                            {"Position", 40},
                                                                                            {"Lo Freq", 400},
                                                                                            {"Lo BW", 1},
                                                                                            {"Lo Peak", 12},
                                                                                            {"Lo Gain", 0},
                                                                                            {"Hi Freq", 2200},
                                                                                            {"Hi BW", 1},
                                                                                            {"Hi Peak", 6},
                                                                                            {"Hi Gain", 0}}) {
        const ParamID id = wah.Find(title);
        params.emplace_back(id, wah.Normalized(id, plain));
    }
    double step = 0.002;
    for (auto _ : state) {
        step = -step;
        wah.Changes().Clear();
        for (const auto& [id, value] : params) {
            int32 index = 0;
            if (IParamValueQueue* queue = wah.Changes().addParameterData(id, index))
                queue->addPoint(0, value + step, index);
        }
        wah.Process(true, true);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_VST3EveryParameterMoving(benchmark::State& state)
{
    RunEveryParameterMoving(state, false);
}

// The plug-in's share alone, stage by stage.
void BM_FramingStill(benchmark::State& state)
{
    CHostedWah wah(int(state.range(0)), kManual, true);
    Run(state, wah);
}

void BM_FramingTransportPlaying(benchmark::State& state)
{
    CHostedWah wah(int(state.range(0)), kLFO, true);
    wah.Set("Sync", 1);
    wah.Set("Sync Rate", 13);
    wah.Play(true);
    Run(state, wah);
}

void BM_FramingOneParameterChanged(benchmark::State& state)
{
    RunPedalMoving(state, true);
}

void BM_FramingEveryParameterChanged(benchmark::State& state)
{
    RunEveryParameterMoving(state, true);
}

// The plug-in against the biquad block by block, beside the other wah plug-ins (wah_peers_bench.cpp).
void RunAgainstBiquad(benchmark::State& state, std::initializer_list<std::pair<const char*, double>> settings)
{
    const int n = static_cast<int>(state.range(0));
    CHostedWah wah(n, settings);
    for (int i = 0; i < 64; ++i)
        wah.Process(false, true);
    struct SBlock
    {
        CHostedWah& wah;
        void Run() { wah.Process(false, true); }
    } block{wah};
    Orlo::Bench::CStaticBiquad biquad(n);
    Orlo::Bench::RunPaired(state, block, biquad);
}

void BM_PairedManual(benchmark::State& state)
{
    RunAgainstBiquad(state, kManual);
}

void BM_PairedEnvelope(benchmark::State& state)
{
    RunAgainstBiquad(state, kEnvelope);
}

void BM_PairedLFO(benchmark::State& state)
{
    RunAgainstBiquad(state, kLFO);
}

BENCHMARK(BM_VST3ManualPedalStill)->Arg(64)->Arg(512);
BENCHMARK(BM_VST3Envelope)->Arg(64)->Arg(512);
BENCHMARK(BM_VST3LFO)->Arg(64)->Arg(512);
BENCHMARK(BM_VST3LFOSyncedPlaying)->Arg(64)->Arg(512);
BENCHMARK(BM_VST3Bypass)->Arg(64)->Arg(512);
BENCHMARK(BM_VST3PedalMoving)->Arg(64)->Arg(512);
BENCHMARK(BM_VST3EveryParameterMoving)->Arg(64)->Arg(512);
BENCHMARK(BM_FramingStill)->Arg(64)->Arg(512);
BENCHMARK(BM_FramingTransportPlaying)->Arg(64)->Arg(512);
BENCHMARK(BM_FramingOneParameterChanged)->Arg(64)->Arg(512);
BENCHMARK(BM_FramingEveryParameterChanged)->Arg(64)->Arg(512);

BENCHMARK(BM_PairedManual)->Name("BM_PairedManual/orlo_PellowWah_VST3")->Arg(64)->Arg(512);
BENCHMARK(BM_PairedEnvelope)->Name("BM_PairedEnvelope/orlo_PellowWah_VST3")->Arg(64)->Arg(512);
BENCHMARK(BM_PairedLFO)->Name("BM_PairedLFO/orlo_PellowWah_VST3")->Arg(64)->Arg(512);

} // namespace
