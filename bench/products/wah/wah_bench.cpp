#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/dsp/filter.h"
#include "bench/products/wah/noise.h"
#include "products/wah/pellow_wah.h"

namespace {

using namespace Orlo::Audio::DSP;
using namespace Orlo::Audio::DSP::Filters;

constexpr double kFs = 48000;

using Orlo::Bench::Noise;

// The baseline: one static peaking section per channel, direct form I with double state, float in
// and out, in its plainest fast form.
void BM_StaticBiquad(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> inL = Noise(n, 1), inR = Noise(n, 2);
    std::vector<float> outL(n), outR(n);
    const double b0 = 1.02, b1 = -1.9, b2 = 0.9, a1 = 1.9, a2 = -0.92;
    double l[4] = {}, r[4] = {};
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            const double xl = inL[i], xr = inR[i];
            const double yl = b0 * xl + b1 * l[0] + b2 * l[1] + a1 * l[2] + a2 * l[3];
            const double yr = b0 * xr + b1 * r[0] + b2 * r[1] + a1 * r[2] + a2 * r[3];
            l[1] = l[0], l[0] = xl, l[3] = l[2], l[2] = yl;
            r[1] = r[0], r[0] = xr, r[3] = r[2], r[2] = yr;
            outL[i] = static_cast<float>(yl);
            outR[i] = static_cast<float>(yr);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Values of the wah's parameters, all at their defaults but those given.
std::vector<double> Values(std::initializer_list<std::pair<int, double>> settings)
{
    std::vector<double> values;
    for (const auto& info : GetWahInputParamsInfo())
        values.push_back(info.GetDefault());
    for (const auto& [index, value] : settings)
        values[index] = value;
    return values;
}

// One block's changes of the ramped parameters, as the plug-in framework hands them over.
class CRamps final : public IConstFilterPropertiesVariations,
                     public Orlo::Containers::IConstVector<Orlo::Containers::IConstValueVector<double>>
{
public:
    // by: how far each moving parameter goes in the block.
    CRamps(const IFilter& filter, const std::vector<double>& values, int n, std::initializer_list<int> moving,
           double by = 0.5)
        : m_increments(kWahParamCount)
    {
        m_start.Resize(filter);
        m_end.Resize(filter);
        for (int i = 0; i < kWahParamCount; ++i) {
            m_start.GetParamsValues().SetAt(i, values[i]);
            m_end.GetParamsValues().SetAt(i, values[i]);
        }
        // Every ramped parameter moves by a little; the end values are what the ramps reach.
        for (int i : moving) {
            m_end.GetParamsValues().SetAt(i, values[i] + by);
            m_end.GetChanges(kKindParams).GetAt(i)->SetDirty();
            m_increments.SetAt(i, by / n);
        }
    }
    const IConstFilterProperties& GetStartProperties() const override { return m_start; }
    const IConstFilterProperties& GetEndProperties() const override { return m_end; }
    const Orlo::Containers::IConstVector<Orlo::Containers::IConstValueVector<double>>&
    GetVariations(int kind) const override
    {
        m_count = kind == kKindParams ? 1 : 0;
        return *this;
    }
    // As the framework's record hands a single increment vector over.
    std::span<const double> GetParamsIncrements() const override
    {
        return {m_increments.GetData(), std::size_t(m_increments.GetCount())};
    }
    int GetCount() const override { return m_count; }
    const Orlo::Containers::IConstValueVector<double>* GetAt(int) const override { return &m_increments; }

private:
    CFilterProperties m_start, m_end;
    CDynamicParamsValues m_increments;
    mutable int m_count = 0;
};

constexpr std::initializer_list<int> kEveryRamp = {kWahInGain, kWahOutGain, kWahPosition, kWahLoFreq, kWahLoBW,
                                                   kWahLoPeak, kWahLoGain, kWahHiFreq, kWahHiBW, kWahHiPeak,
                                                   kWahHiGain, kWahRate, kWahSwing, kWahPhase};

// back: every other block takes the parameters back where they were, so that the increments change
// from block to block (as automation rarely keeps one slope).
void RunWah(benchmark::State& state, const std::vector<double>& values, std::initializer_list<int> moving = {},
            bool back = false)
{
    const int n = static_cast<int>(state.range(0));
    CStereoPellowWah wah;
    CFilterSetup setup;
    setup.resetInputsToDefaults = false;
    setup.maxBlockSize = n;
    wah.Prepare(kFs, setup);
    CFilterProperties properties;
    properties.Resize(wah);
    for (int i = 0; i < kWahParamCount; ++i) {
        properties.GetParamsValues().SetAt(i, values[i]);
        properties.GetChanges(kKindParams).GetAt(i)->SetDirty();
    }
    wah.SetInputValues(properties);
    CRamps ramps(wah, values, n, moving);
    std::vector<double> moved = values;
    for (int i : moving)
        moved[i] += 0.5;
    CRamps rampsBack(wah, moved, n, moving, -0.5);

    std::vector<float> inL = Noise(n, 1), inR = Noise(n, 2), outL(n), outR(n);
    CAudioStream in[2] = {CAudioStream(inL.data(), n), CAudioStream(inR.data(), n)};
    CAudioStream out[2] = {CAudioStream(outL.data(), n), CAudioStream(outR.data(), n)};
    CAudioStreams inputs(2, in, false), outputs(2, out, false);
    CProcessBlock block;
    block.inputs = &inputs;
    block.outputs = &outputs;
    block.sampleCount = n;
    block.variations = moving.size() > 0 ? &ramps : nullptr;
    bool forth = true;
    for (auto _ : state) {
        if (back) {
            block.variations = forth ? &ramps : &rampsBack;
            forth = !forth;
        }
        wah.Process(block);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_WahManualPedalStill(benchmark::State& state)
{
    RunWah(state, Values({{kWahPosition, 40}, {kWahLoPeak, 12}, {kWahHiPeak, 6}}));
}

void BM_WahEnvelope(benchmark::State& state)
{
    RunWah(state, Values({{kWahAutoMode, 1}, {kWahDepth, 100}, {kWahLoPeak, 12}, {kWahHiPeak, 6}}));
}

std::vector<double> LFOValues()
{
    return Values({{kWahAutoMode, 1},
                   {kWahAutoType, 1},
                   {kWahDepth, 100},
                   {kWahRate, 2},
                   {kWahSwing, 30},
                   {kWahLoPeak, 12},
                   {kWahHiPeak, 6}});
}

void BM_WahLFO(benchmark::State& state)
{
    RunWah(state, LFOValues());
}

// The pedal (host automation, MIDI, the slope-limited ramp) moving in every block.
void BM_WahPedalMoving(benchmark::State& state)
{
    RunWah(state, Values({{kWahPosition, 40}, {kWahLoPeak, 12}, {kWahHiPeak, 6}}), {kWahPosition});
}

// The pedal moving under the automatic modes: each frame's position is the base of the modulation.
void BM_WahEnvelopePedalMoving(benchmark::State& state)
{
    RunWah(state, Values({{kWahAutoMode, 1}, {kWahDepth, 100}, {kWahLoPeak, 12}, {kWahHiPeak, 6}}),
           {kWahPosition});
}

void BM_WahLFOPedalMoving(benchmark::State& state)
{
    RunWah(state, LFOValues(), {kWahPosition});
}

void BM_WahEveryRampMoving(benchmark::State& state)
{
    RunWah(state, Values({{kWahPosition, 40}, {kWahLoPeak, 12}, {kWahHiPeak, 6}}), kEveryRamp);
}

// The same ramps there and back: new increments in every block.
void BM_WahEveryRampThereAndBack(benchmark::State& state)
{
    RunWah(state, Values({{kWahPosition, 40}, {kWahLoPeak, 12}, {kWahHiPeak, 6}}), kEveryRamp, true);
}

BENCHMARK(BM_StaticBiquad)->Arg(64)->Arg(512);
BENCHMARK(BM_WahManualPedalStill)->Arg(64)->Arg(512);
BENCHMARK(BM_WahEnvelope)->Arg(64)->Arg(512);
BENCHMARK(BM_WahLFO)->Arg(64)->Arg(512);
BENCHMARK(BM_WahPedalMoving)->Arg(64)->Arg(512);
BENCHMARK(BM_WahEnvelopePedalMoving)->Arg(64)->Arg(512);
BENCHMARK(BM_WahLFOPedalMoving)->Arg(64)->Arg(512);
BENCHMARK(BM_WahEveryRampMoving)->Arg(64)->Arg(512);
BENCHMARK(BM_WahEveryRampThereAndBack)->Arg(64)->Arg(512);

} // namespace
