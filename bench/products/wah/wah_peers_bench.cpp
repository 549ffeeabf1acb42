// Debian's other wah plug-ins, each in the modes it has nearest the wah's manual, envelope and LFO
// modes, loaded as a host loads them and run on the biquad's stereo input at 48 kHz, in the same
// run as the wah through VST 3 (BM_PairedManual, BM_PairedEnvelope and BM_PairedLFO, the wah's in
// wah_plugin_bench.cpp). Each case alternates batches of its blocks with batches of the static
// biquad's and reports "ratio", the CPU time of its blocks in multiples of the biquad's: on a
// shared machine whose load comes and goes both see the same load. A mono plug-in runs as two
// instances, one per channel (the "instances" counter). One that is not installed is reported as
// skipped.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/audio/pluginhost/paired_ratio.h"
#include "bench/products/wah/noise.h"
#include "bench/products/wah/peer_hosts.h"
#include "bench/products/wah/static_biquad.h"

namespace {

using namespace Orlo::Bench;

constexpr double kFs = 48000;

enum class EMode
{
    kManual,
    kEnvelope,
    kLFO
};

struct SPeerMode
{
    EMode mode;
    std::vector<SPeerSetting> settings;
};

// lv2: the plug-in's URI; else ladspaFile and ladspaLabel.
struct SPeer
{
    const char* name;
    const char* lv2;
    const char* ladspaFile;
    const char* ladspaLabel;
    std::vector<SPeerSetting> common;
    std::vector<SPeerMode> modes;
};

// Fully wet where a peer mixes, a wah engaged where it has a bypass. The manual settings hold the
// filter where the wah's pedal is (40 %), or turn the modulation off; the LFO runs at 2 Hz where
// its rate reads in hertz or beats (120 per minute).
const std::vector<SPeer>& Peers()
{
    static const std::vector<SPeer> peers = {
        {"guitarix_GxWah",
         "http://guitarix.sourceforge.net/plugins/gxautowah#wah",
         nullptr,
         nullptr,
         {{"BYPASS", 1}},
         {{EMode::kManual, {{"fslider1_", 0.4f}}}}},
        {"guitarix_GxAutoWah",
         "http://guitarix.sourceforge.net/plugins/gxautowah#autowah",
         nullptr,
         nullptr,
         {{"BYPASS", 1}},
         {{EMode::kEnvelope, {}}}},
        {"guitarix_GxWahwah",
         "http://guitarix.sourceforge.net/plugins/gx_colwah_#_colwah_",
         nullptr,
         nullptr,
         {{"BYPASS", 1}, {"WET_DRY", 100}},
         {{EMode::kManual, {{"MODE", 0}, {"WAH", 0.4f}}},
          {EMode::kEnvelope, {{"MODE", 1}}},
          {EMode::kLFO, {{"MODE", 2}, {"FREQ", 120}}}}},
        {"calf_EnvelopeFilter",
         "http://calf.sourceforge.net/plugins/EnvelopeFilter",
         nullptr,
         nullptr,
         {{"mix", 1}},
         {{EMode::kEnvelope, {}}}},
        {"mda_RezFilter",
         "http://drobilla.net/plugins/mda/RezFilter",
         nullptr,
         nullptr,
         {},
         {{EMode::kManual, {{"env_vcf", 0.5f}, {"lfo_vcf", 0.5f}}},
          {EMode::kEnvelope, {{"env_vcf", 1}, {"lfo_vcf", 0.5f}}},
          {EMode::kLFO, {{"env_vcf", 0.5f}, {"lfo_vcf", 1}}}}},
        {"zynaddsubfx_AlienWah",
         "http://zynaddsubfx.sourceforge.net/fx#AlienWah",
         nullptr,
         nullptr,
         {},
         {{EMode::kLFO, {}}}},
        {"caps_AutoFilter",
         nullptr,
         "caps.so",
         "AutoFilter",
         {},
         {{EMode::kManual, {{"depth", 0}}},
          {EMode::kEnvelope, {{"depth", 1}, {"lfo/env", 1}}},
          {EMode::kLFO, {{"depth", 1}, {"lfo/env", 0}}}}},
        {"fomp_autowah", "http://drobilla.net/plugins/fomp/autowah", nullptr, nullptr, {{"mix", 1}},
         {{EMode::kEnvelope, {}}}},
        {"ladspa_autowah", nullptr, "autowah.so", "autowah", {{"Mix", 1}}, {{EMode::kEnvelope, {}}}},
    };
    return peers;
}

void RunPeer(benchmark::State& state, const SPeer& peer, const SPeerMode& mode)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<SPeerSetting> settings = peer.common;
    settings.insert(settings.end(), mode.settings.begin(), mode.settings.end());
    std::string why;
    const std::unique_ptr<IPeer> plugin = peer.lv2 ? LoadLV2Peer(peer.lv2, settings, kFs, n, why)
                                                   : LoadLADSPAPeer(peer.ladspaFile, peer.ladspaLabel, settings,
                                                                    kFs, n, why);
    if (!plugin) {
        state.SkipWithError(("skipped: " + why).c_str());
        return;
    }
    struct SBlock
    {
        IPeer& plugin;
        std::vector<float> inL, inR, outL, outR;
        void Run()
        {
            const float* const in[2] = {inL.data(), inR.data()};
            float* const out[2] = {outL.data(), outR.data()};
            plugin.Process(in, out, int(inL.size()));
            benchmark::DoNotOptimize(outL.data());
            benchmark::DoNotOptimize(outR.data());
            benchmark::ClobberMemory();
        }
    } block{*plugin, Noise(n, 1), Noise(n, 2), std::vector<float>(std::size_t(n)), std::vector<float>(std::size_t(n))};
    // Past the first blocks' one-off work, as the wah's cases.
    for (int i = 0; i < 64; ++i)
        block.Run();
    // A peer left passing its input through, or blowing up, would time nothing worth comparing.
    bool changed = false, finite = true;
    for (std::size_t i = 0; i < block.inL.size(); ++i) {
        changed = changed || std::abs(block.outL[i] - block.inL[i]) > 1e-4f;
        finite = finite && std::isfinite(block.outL[i]) && std::isfinite(block.outR[i]);
    }
    if (!changed || !finite) {
        state.SkipWithError(!finite ? "its output is not finite" : "it passes its input through unchanged");
        return;
    }
    CStaticBiquad biquad(n);
    RunPaired(state, block, biquad);
    state.counters["instances"] = plugin->GetInstanceCount();
}

// The method's own noise: the biquad against itself.
void BM_PairedBaseline(benchmark::State& state)
{
    CStaticBiquad biquad(int(state.range(0))), same(int(state.range(0)));
    RunPaired(state, biquad, same);
}

BENCHMARK(BM_PairedBaseline)->Name("BM_PairedBaseline/static_biquad")->Arg(64)->Arg(512);

bool RegisterPeers()
{
    for (const SPeer& peer : Peers()) {
        for (const SPeerMode& mode : peer.modes) {
            const char* family = mode.mode == EMode::kManual     ? "BM_PairedManual/"
                                 : mode.mode == EMode::kEnvelope ? "BM_PairedEnvelope/"
                                                                 : "BM_PairedLFO/";
            benchmark::RegisterBenchmark((family + std::string(peer.name)).c_str(),
                                         [&peer, &mode](benchmark::State& state) { RunPeer(state, peer, mode); })
                ->Arg(64)
                ->Arg(512);
        }
    }
    return true;
}

[[maybe_unused]] const bool kPeersRegistered = RegisterPeers();

} // namespace
