#pragma once

#include <memory>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/dsp/resampler.h"
#include "audio/dsp/transport_info.h"
#include "audio/midi/buffer_midi_target.h"
#include "audio/pluginhost/hosted_plugin.h"

namespace Orlo::Audio::PluginHost {

// Oversampling settings as a saved state or a menu may give them: a ratio that is not finite or
// lies outside 1 to 16 becomes 1 (no oversampling), a quality outside 0 to 2 becomes 1.
double SanitizeOversamplingRatio(double ratio);
int SanitizeOversamplingQuality(int quality);

// Runs a hosted plug-in at ratio times the host's sample rate: its processor resamples each
// block's input up, lets the wrapped processor process the longer block and resamples the result
// back, moving MIDI times and transport positions between the rates and counting the resamplers'
// delays into the latency. Everything else is the wrapped plug-in's. Owns the wrapped plug-in.
class CAudioPluginWrapper final : public Plugin::IAudioPlugin
{
public:
    class CAudioProcessorWrapper final : public Plugin::IAudioProcessor
    {
    public:
        CAudioProcessorWrapper(Plugin::IAudioProcessor& inner, double ratio, int quality);
        CAudioProcessorWrapper(const CAudioProcessorWrapper&) = delete;
        CAudioProcessorWrapper& operator=(const CAudioProcessorWrapper&) = delete;
        ~CAudioProcessorWrapper() override;

        double GetRatio() const { return m_ratio; }
        int GetQuality() const { return m_quality; }
        // Delays of the resamplers in host samples; 0 before Init and for a resampler that could
        // not be primed.
        double GetInputDelay() const { return m_inputDelay; }
        double GetOutputDelay() const { return m_outputDelay; }

        // IAudioProcessor
        const DSP::IProcessInfo* GetProcessInfo() const override { return m_inner.GetProcessInfo(); }
        const DSP::IIOConfiguration* GetIOConfiguration() const override
        {
            return m_inner.GetIOConfiguration();
        }
        int GetTailSize() const override;
        int GetLatency() const override;
        void Init(double sampleRate, const Plugin::AudioProcessorSetup& setup) override;
        void StartProcessing() override { m_inner.StartProcessing(); }
        // Before the first Init the block goes to the wrapped processor as it is.
        void Process(const Plugin::AudioProcessContext& context) override;
        void Reset() override { m_inner.Reset(); }
        void StopProcessing() override { m_inner.StopProcessing(); }
        void SetBypass(bool bypassed) override { m_inner.SetBypass(bypassed); }
        bool IsBypassed() const override { return m_inner.IsBypassed(); }
        Core::IEventProvider* GetBypassChangedEvent() override { return m_inner.GetBypassChangedEvent(); }
        const Plugin::CHostedParams* GetInputParams() const override { return m_inner.GetInputParams(); }
        Containers::IVector<DataModel::Objects::ICaptureParam>* GetInputParams() override
        {
            return m_inner.GetInputParams();
        }
        const Plugin::CHostedParams* GetOutputParams() const override { return m_inner.GetOutputParams(); }
        Containers::IVector<DataModel::Objects::ICaptureParam>* GetOutputParams() override
        {
            return m_inner.GetOutputParams();
        }
        void SetInputParamValue(int index, double value) override
        {
            m_inner.SetInputParamValue(index, value);
        }

    private:
        // Streams by pointer: per channel either the caller's stream or a staging stream.
        class CStreamMap final : public virtual DSP::IAudioStreams, public virtual Containers::IConstCount
        {
        public:
            void Resize(int count) { m_streams.assign(size_t(count), nullptr); }
            void Set(int index, DSP::IAudioStream* stream) { m_streams[size_t(index)] = stream; }
            int GetCount() const override { return int(m_streams.size()); }
            const DSP::IAudioStream* GetAt(int index) const override { return m_streams[size_t(index)]; }
            DSP::IAudioStream* GetAt(int index) override { return m_streams[size_t(index)]; }

        private:
            std::vector<DSP::IAudioStream*> m_streams;
        };

        // The caller's stream i when it can be used in place for count samples, else staging
        // stream i, sized to count (and, for an input, holding the caller's samples or silence).
        DSP::IAudioStream* MapStream(const DSP::IConstAudioStreams* streams, int index, int count, bool input,
                                     bool& staged);

        Plugin::IAudioProcessor& m_inner;
        DSP::CDynamicAudioStreams m_innerInputs;
        DSP::CDynamicAudioStreams m_innerOutputs;
        DSP::CDynamicAudioStreams m_staging;
        CStreamMap m_inputMap;
        CStreamMap m_outputMap;
        MIDI::CBufferMIDITarget m_midiIn;
        MIDI::CBufferMIDITarget m_midiOut;
        double m_ratio;
        int m_quality;
        std::unique_ptr<DSP::CMultiChannelResampler> m_inputResampler;
        std::unique_ptr<DSP::CMultiChannelResampler> m_outputResampler;
        double m_inputDelay = 0.0;
        double m_outputDelay = 0.0;
        double m_hostSampleRate = 1.0;
    };

    // Takes ownership of inner (never null).
    CAudioPluginWrapper(Plugin::IAudioPlugin* inner, double ratio, int quality);
    CAudioPluginWrapper(const CAudioPluginWrapper&) = delete;
    CAudioPluginWrapper& operator=(const CAudioPluginWrapper&) = delete;
    ~CAudioPluginWrapper() override;

    Plugin::IAudioPlugin& GetInner() { return *m_inner; }

    // IAudioPlugin
    const DSP::IConstFilterProductInfo* GetProductInfo() const override { return m_inner->GetProductInfo(); }
    Plugin::IAudioProcessor* GetAudioProcessor() override { return &m_processor; }
    Plugin::IPluginEditor* GetEditor() override { return m_inner->GetEditor(); }
    Containers::IVector<Plugin::IPreset>* GetPresets() override { return m_inner->GetPresets(); }
    System::IFileLoader* GetPresetFileLoader() override { return m_inner->GetPresetFileLoader(); }
    System::IFileSaver* GetPresetFileSaver() override { return m_inner->GetPresetFileSaver(); }
    Plugin::IPresetsManager* GetPresetsManager() override { return m_inner->GetPresetsManager(); }
    // ISerializable
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return m_inner->SerializeTo(stream);
    }
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        return m_inner->DeSerializeFrom(stream);
    }

private:
    std::unique_ptr<Plugin::IAudioPlugin> m_inner;
    CAudioProcessorWrapper m_processor;
};

// The host's transport as the wrapped processor sees it: positions moved back by the input
// resampler's delay. Lent for one block.
class CLocalTransportInfoWrapper final : public DSP::ITransportInfo
{
public:
    CLocalTransportInfoWrapper(const DSP::ITransportInfo& inner, double ratio, double inputDelay,
                               double hostSampleRate)
        : m_inner(inner), m_ratio(ratio), m_inputDelay(inputDelay), m_hostSampleRate(hostSampleRate)
    {
    }

    double GetTempo() const override { return m_inner.GetTempo(); }
    int GetTimeSigNumerator() const override { return m_inner.GetTimeSigNumerator(); }
    int GetTimeSigDenominator() const override { return m_inner.GetTimeSigDenominator(); }
    bool IsPlaying() const override { return m_inner.IsPlaying(); }
    bool IsCycleActive() const override { return m_inner.IsCycleActive(); }
    bool IsRecording() const override { return m_inner.IsRecording(); }
    int64_t GetPositionInSamples() const override;
    double GetPositionInSeconds() const override;
    double GetPositionInQuarterNotes() const override;
    double GetBarStartInQuarterNotes() const override { return m_inner.GetBarStartInQuarterNotes(); }
    double GetCycleStartInQuarterNotes() const override { return m_inner.GetCycleStartInQuarterNotes(); }
    double GetCycleEndInQuarterNotes() const override { return m_inner.GetCycleEndInQuarterNotes(); }
    int GetSMPTEFrameRate() const override { return m_inner.GetSMPTEFrameRate(); }
    double GetSMPTEOffsetFrames() const override { return m_inner.GetSMPTEOffsetFrames(); }

private:
    const DSP::ITransportInfo& m_inner;
    double m_ratio;
    double m_inputDelay;
    double m_hostSampleRate;
};

} // namespace Orlo::Audio::PluginHost
