/*
 * Measures the cost that two hosting parts add to a stereo block: the delay lines used in bypass
 * and the oversampling wrapper. CBlock supplies the buffers and the process context. The wrapper
 * gets a plug-in that merely copies its input, so nearly all the time counted is its own.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/dsp/filter_product_info.h"
#include "audio/dsp/io_configuration.h"
#include "audio/pluginhost/bypass_delay_lines.h"
#include "audio/pluginhost/oversampling_wrapper.h"

using namespace Orlo;
using namespace Orlo::Audio;

namespace {

// Stereo blocks of float memory.
struct CBlock
{
    // The context points at this object's own members, so a block must stay where it was built; a
    // copy's context would still refer to the original.
    explicit CBlock(int frames)
        : in(2, std::vector<float>(size_t(frames), 0.25f)), out(2, std::vector<float>(size_t(frames)))
    {
        for (int c = 0; c < 2; ++c) {
            inStreams[c].Set(in[size_t(c)].data(), frames);
            outStreams[c].Set(out[size_t(c)].data(), frames);
        }
        context.inputs = &inputs;
        context.outputs = &outputs;
        context.samplesCount = frames;
    }

    std::vector<std::vector<float>> in, out;
    DSP::CAudioStream inStreams[2], outStreams[2];
    DSP::CAudioStreams inputs{2, inStreams, false};
    DSP::CAudioStreams outputs{2, outStreams, false};
    Plugin::AudioProcessContext context;
};

// Copies its inputs to its outputs: the cost measured is the wrapper's.
class CPassProcessor final : public Plugin::IAudioProcessor
{
public:
    const DSP::IProcessInfo* GetProcessInfo() const override { return &m_info; }
    const DSP::IIOConfiguration* GetIOConfiguration() const override { return &m_info; }
    int GetTailSize() const override { return 0; }
    // With no latency or tail reported here, any delay in the result comes from the wrapper.
    int GetLatency() const override { return 0; }
    void Init(double, const Plugin::AudioProcessorSetup&) override {}
    void StartProcessing() override {}
    void Process(const Plugin::AudioProcessContext& context) override
    {
        // Fixed at two channels: the context needs two streams on each side with at least
        // samplesCount frames. The outputs are reached through a const interface, hence the cast.
        for (int c = 0; c < 2; ++c)
            DSP::CopyStream(*context.inputs->GetAt(c),
                            *const_cast<DSP::IAudioStream*>(context.outputs->GetAt(c)), context.samplesCount);
    }
    void Reset() override {}
    void StopProcessing() override {}
    void SetBypass(bool) override {}
    bool IsBypassed() const override { return false; }
    Core::IEventProvider* GetBypassChangedEvent() override { return nullptr; }
    const Plugin::CHostedParams* GetInputParams() const override { return nullptr; }
    Containers::IVector<DataModel::Objects::ICaptureParam>* GetInputParams() override { return nullptr; }
    const Plugin::CHostedParams* GetOutputParams() const override { return nullptr; }
    Containers::IVector<DataModel::Objects::ICaptureParam>* GetOutputParams() override { return nullptr; }
    void SetInputParamValue(int, double) override {}

private:
    // Serves as both the process info and the I/O configuration returned above.
    DSP::CProcessInfo m_info = DSP::CreateProcessInfo(2);
};

class CPassPlugin final : public Plugin::IAudioPlugin
{
public:
    const DSP::IConstFilterProductInfo* GetProductInfo() const override { return &m_product; }
    // The processor is a member: it lives as long as the plug-in, and callers must not delete it.
    Plugin::IAudioProcessor* GetAudioProcessor() override { return &m_processor; }
    Plugin::IPluginEditor* GetEditor() override { return nullptr; }
    Containers::IVector<Plugin::IPreset>* GetPresets() override { return nullptr; }
    System::IFileLoader* GetPresetFileLoader() override { return nullptr; }
    System::IFileSaver* GetPresetFileSaver() override { return nullptr; }
    Plugin::IPresetsManager* GetPresetsManager() override { return nullptr; }
    // There is no state, so saving and loading succeed without touching the stream.
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }

private:
    CPassProcessor m_processor;
    DSP::CFilterProductInfo m_product{"Maker", "Pass", "1.0", "", "", 6, "Pass"};
};

// One stereo block bypassed through lines delaying by range(1) samples.
void BM_BypassDelayLines(benchmark::State& state)
{
    const int frames = int(state.range(0));
    CBlock block(frames);
    PluginHost::BypassDelayLines lines;
    lines.Configure(0, 2);
    lines.SetDelay(int(state.range(1)));
    for (auto _ : state) {
        lines.ProcessBypassed(block.context);
        benchmark::DoNotOptimize(block.out[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
// With 512 frames and a delay of 300, the first 212 input frames come out within the same block;
// with 64 and 4096, a frame comes out 64 blocks later.
BENCHMARK(BM_BypassDelayLines)->Args({512, 300})->Args({64, 4096});

// One stereo block through the oversampling wrapper at ratio range(1), medium quality.
void BM_OversamplingWrapper(benchmark::State& state)
{
    const int frames = int(state.range(0));
    CBlock block(frames);
    PluginHost::CAudioPluginWrapper wrapper(new CPassPlugin, double(state.range(1)), 1);
    Plugin::AudioProcessorSetup setup;
    setup.maxBlockSize = frames;
    wrapper.GetAudioProcessor()->Init(48000.0, setup);
    for (auto _ : state) {
        wrapper.GetAudioProcessor()->Process(block.context);
        benchmark::DoNotOptimize(block.out[0][0]);
    }
    // Counts frames at the host's rate: a block of 512 at ratio 4 still counts 512, not 2048.
    state.SetItemsProcessed(state.iterations() * frames);
}
// The first and last cases both reach 1024 frames at the raised rate, as 512 * 2 and 64 * 16, so a
// small and a large ratio can be compared at equal inner length.
BENCHMARK(BM_OversamplingWrapper)->Args({512, 2})->Args({512, 4})->Args({64, 16});

} // namespace
