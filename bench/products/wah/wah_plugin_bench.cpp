// The whole plug-in as a host runs it: the module's VST 3 class through its process call, with
// host buffers, an empty or a one-change parameter list and, for tempo sync, a playing transport.
// Beside the bare wah and the static biquad of wah_bench.cpp, in the same run. The "Framing"
// cases run the same class around a wah whose block does nothing: the plug-in's own share, stage
// by stage (still, a playing transport, one changed parameter, every parameter changed).

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/products/wah/noise.h"
#include "formats/vst3/plugin/component.h"
#include "formats/vst3/process_buffers.h"
#include "formats/vst3/string128.h"
#include "products/wah/pellow_wah.h"
#include "products/wah/vst3/wah_instance.h"

namespace {

using namespace Orlo::VST3;

constexpr double kFs = 48000;

// The wah with its parameters, outputs and settings, whose block leaves the outputs as they are.
class CFramingOnlyWah final : public Orlo::Audio::DSP::Filters::CPellowWah
{
public:
    CFramingOnlyWah() : CPellowWah(2) {}
    CFramingOnlyWah(const CFramingOnlyWah&) = default;
    IFilter* Clone() const override { return new CFramingOnlyWah(*this); }
    void ProcessBlock(const Orlo::Audio::DSP::CProcessBlock&) override {}
};

class CHostedWah
{
public:
    // settings: plain values by parameter title, set before activation. framingOnly: around the
    // wah whose block does nothing.
    CHostedWah(int blockSize, std::initializer_list<std::pair<const char*, double>> settings,
               bool framingOnly = false)
        : m_changes(64, 4), m_blockSize(blockSize)
    {
        m_component = TPtr<IComponent>::Adopt(
            static_cast<IComponent*>(framingOnly ? OrloExt::VST3Plugin::CreatePlugInstanceAround(new CFramingOnlyWah)
                                                 : OrloExt::VST3Plugin::CreatePlugInstance(nullptr)));
        m_component->initialize(nullptr);
        m_processor = TPtr<IAudioProcessor>::Query(m_component.Get());
        m_controller = TPtr<IEditController>::Query(m_component.Get());
        for (const auto& [title, plain] : settings)
            Set(title, plain);
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        m_processor->setBusArrangements(&in, 1, &out, 1);
        ProcessSetup setup{kRealtime, kSample32, blockSize, kFs};
        m_processor->setupProcessing(setup);
        m_component->setActive(true);
        m_processor->setProcessing(true);

        for (int c = 0; c < 2; ++c) {
            m_in[c] = Orlo::Bench::Noise(blockSize, unsigned(c + 1)); // the biquad's input
            m_out[c].assign(std::size_t(blockSize), 0.0f);
            m_inPointers[c] = m_in[c].data();
            m_outPointers[c] = m_out[c].data();
        }
        m_context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                          ProcessContext::kProjectTimeMusicValid;
        m_context.sampleRate = kFs;
        m_context.tempo = 120;
        m_context.timeSigNumerator = 4;
        m_context.timeSigDenominator = 4;
    }

    ~CHostedWah()
    {
        m_processor->setProcessing(false);
        m_component->setActive(false);
        m_controller->terminate();
        m_component->terminate();
    }

    ParamID Find(const char* title) const
    {
        for (int32 i = 0; i < m_controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            m_controller->getParameterInfo(i, info);
            if (ToUTF8(info.title) == title)
                return info.id;
        }
        return ParamID(-1);
    }

    double Normalized(ParamID id, double plain) const
    {
        return m_controller->plainParamToNormalized(id, plain);
    }
    void Set(const char* title, double plain)
    {
        const ParamID id = Find(title);
        m_controller->setParamNormalized(id, Normalized(id, plain));
    }

    // The next block's changes: one point per parameter at offset 0.
    void Change(std::initializer_list<std::pair<ParamID, double>> points)
    {
        m_changes.Clear();
        for (const auto& [id, value] : points) {
            int32 index = 0;
            if (IParamValueQueue* queue = m_changes.addParameterData(id, index))
                queue->addPoint(0, value, index);
        }
    }
    void SetNormalized(ParamID id, double value) { m_controller->setParamNormalized(id, value); }
    CParameterChanges& Changes() { return m_changes; }

    void Play(bool playing)
    {
        if (playing)
            m_context.state |= ProcessContext::kPlaying;
        else
            m_context.state &= ~uint32(ProcessContext::kPlaying);
    }

    void Process(bool withChanges, bool withContext)
    {
        AudioBusBuffers inputBus{};
        inputBus.numChannels = 2;
        inputBus.channelBuffers32 = m_inPointers;
        AudioBusBuffers outputBus{};
        outputBus.numChannels = 2;
        outputBus.channelBuffers32 = m_outPointers;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = m_blockSize;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        data.inputParameterChanges = withChanges ? &m_changes : &m_emptyChanges;
        data.processContext = withContext ? &m_context : nullptr;
        m_processor->process(data);
        if (withContext && (m_context.state & ProcessContext::kPlaying)) {
            m_context.projectTimeSamples += m_blockSize;
            m_context.projectTimeMusic += m_blockSize * m_context.tempo / (60 * kFs);
        }
        benchmark::DoNotOptimize(m_out[0].data());
        benchmark::DoNotOptimize(m_out[1].data());
        benchmark::ClobberMemory();
    }

private:
    TPtr<IComponent> m_component;
    TPtr<IAudioProcessor> m_processor;
    TPtr<IEditController> m_controller;
    CParameterChanges m_changes;
    CParameterChanges m_emptyChanges{1, 1};
    ProcessContext m_context{};
    int m_blockSize;
    std::vector<float> m_in[2], m_out[2];
    float* m_inPointers[2] = {};
    float* m_outPointers[2] = {};
};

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

void BM_VST3Envelope(benchmark::State& state)
{
    CHostedWah wah(int(state.range(0)), {{"Auto Mode", 1}, {"Depth", 100}, {"Lo Peak", 12}, {"Hi Peak", 6}});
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

} // namespace
