/*
 * Drives the plug-in through the VST 3 calls a host makes. The constructor creates the component,
 * applies the settings, then sets buses, sample rate and block size, and switches processing on;
 * the destructor switches it off again. Process wraps the same fixed buffers in a new ProcessData
 * for each block. Change fills the list that Process hands over when withChanges is true, and Play
 * sets the flag that lets Process move the song position. Both last between calls: the change list
 * stays as it is until the next Change, and the position carries on from block to block.
 */
#pragma once

// The whole wah plug-in as a host runs it: the module's VST 3 class through its process call, with
// host buffers, an empty or a one-change parameter list and, for tempo sync, a playing transport.

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "bench/products/wah/noise.h"
#include "formats/vst3/plugin/component.h"
#include "formats/vst3/process_buffers.h"
#include "formats/vst3/string128.h"
#include "products/wah/pellow_wah.h"
#include "products/wah/vst3/wah_instance.h"

// Inside the VST 3 namespace for its names: a header takes no using-directive.
namespace Orlo::VST3::Bench {

// The wah with its parameters, outputs and settings, whose block leaves the outputs as they are.
class CFramingOnlyWah final : public Orlo::Audio::DSP::Filters::CPellowWah
{
public:
    CFramingOnlyWah() : CPellowWah(2) {}
    CFramingOnlyWah(const CFramingOnlyWah&) = default;
    // Copies as this type, so that a clone keeps the empty block.
    IFilter* Clone() const override { return new CFramingOnlyWah(*this); }
    void ProcessBlock(const Orlo::Audio::DSP::CProcessBlock&) override {}
};

class CHostedWah
{
public:
    static constexpr double kSampleRate = 48000;

    // settings: plain values by parameter title, set before activation. framingOnly: around the
    // wah whose block does nothing.
    CHostedWah(int blockSize, std::initializer_list<std::pair<const char*, double>> settings,
               bool framingOnly = false)
        : m_changes(64, 4), m_blockSize(blockSize)
    {
        m_component = TPtr<IComponent>::Adopt(
            static_cast<IComponent*>(framingOnly ? OrloExt::VST3Plugin::CreatePlugInstanceAround(new CFramingOnlyWah)
                                                 : OrloExt::VST3Plugin::CreatePlugInstance(nullptr)));
        // The order follows VST 3: initialize comes before any other use of the component, and
        // buses and setup are fixed while it is still inactive. setActive comes before
        // setProcessing.
        m_component->initialize(nullptr);
        m_processor = TPtr<IAudioProcessor>::Query(m_component.Get());
        m_controller = TPtr<IEditController>::Query(m_component.Get());
        for (const auto& [title, plain] : settings)
            Set(title, plain);
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        m_processor->setBusArrangements(&in, 1, &out, 1);
        ProcessSetup setup{kRealtime, kSample32, blockSize, kSampleRate};
        m_processor->setupProcessing(setup);
        m_component->setActive(true);
        m_processor->setProcessing(true);

        // The raw pointers are taken once and reused by each Process, so these vectors must keep
        // their size from here on.
        for (int c = 0; c < 2; ++c) {
            m_in[c] = Orlo::Bench::Noise(blockSize, unsigned(c + 1)); // the biquad's input
            m_out[c].assign(std::size_t(blockSize), 0.0f);
            m_inPointers[c] = m_in[c].data();
            m_outPointers[c] = m_out[c].data();
        }
        // These bits tell the plug-in which context fields hold values. kPlaying is left out, so
        // the transport stands still until Play(true).
        m_context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                          ProcessContext::kProjectTimeMusicValid;
        m_context.sampleRate = kSampleRate;
        m_context.tempo = 120;
        m_context.timeSigNumerator = 4;
        m_context.timeSigDenominator = 4;
    }

    ~CHostedWah()
    {
        // Undoes the constructor in reverse: processing stops before deactivation, and both come
        // before terminate.
        m_processor->setProcessing(false);
        m_component->setActive(false);
        m_controller->terminate();
        m_component->terminate();
    }

    ParamID Find(const char* title) const
    {
        // Converts and compares title after title until one matches exactly. Change takes ids, so
        // one lookup ahead of the measured loop is enough.
        for (int32 i = 0; i < m_controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            m_controller->getParameterInfo(i, info);
            if (ToUTF8(info.title) == title)
                return info.id;
        }
        // All bits set, VST 3's kNoParamId: no title matched.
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
        // Drops the previous block's points first, so an empty list leaves no changes. Values are
        // normalized, as Normalized returns them.
        m_changes.Clear();
        for (const auto& [id, value] : points) {
            // Receives the queue's index and then the point's; neither is read.
            int32 index = 0;
            if (IParamValueQueue* queue = m_changes.addParameterData(id, index))
                queue->addPoint(0, value, index);
        }
    }
    void SetNormalized(ParamID id, double value) { m_controller->setParamNormalized(id, value); }
    CParameterChanges& Changes() { return m_changes; }

    void Play(bool playing)
    {
        // Touches the flag only. The position stays, so playing again resumes where it stopped.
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
        // Without changes the plug-in still gets a list, an empty one, not a null pointer.
        data.inputParameterChanges = withChanges ? &m_changes : &m_emptyChanges;
        data.processContext = withContext ? &m_context : nullptr;
        m_processor->process(data);
        // Advances after the call, so each block sees the position of its own first sample. At 120
        // BPM, 480 samples add 480 * 120 / (60 * 48000) = 0.02 quarter notes.
        if (withContext && (m_context.state & ProcessContext::kPlaying)) {
            m_context.projectTimeSamples += m_blockSize;
            m_context.projectTimeMusic += m_blockSize * m_context.tempo / (60 * kSampleRate);
        }
        // Makes the output count as used, so the compiler cannot drop the work that wrote it.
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

} // namespace Orlo::VST3::Bench
