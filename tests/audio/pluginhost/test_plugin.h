#pragma once

#include "audio/dsp/audio_stream.h"
#include "audio/dsp/filter_product_info.h"
#include "audio/dsp/io_configuration.h"
#include "audio/pluginhost/hosted_plugin.h"

namespace Orlo::Test {

// The parts of a test processor that do nothing: parameters, bypass, start and stop. channels
// inputs and outputs.
class CTestProcessorBase : public Audio::Plugin::IAudioProcessor
{
public:
    explicit CTestProcessorBase(int channels) : m_info(Audio::DSP::CreateProcessInfo(channels)) {}

    const Audio::DSP::IProcessInfo* GetProcessInfo() const override { return &m_info; }
    const Audio::DSP::IIOConfiguration* GetIOConfiguration() const override { return &m_info; }
    void StartProcessing() override {}
    void Reset() override {}
    void StopProcessing() override {}
    void SetBypass(bool) override {}
    bool IsBypassed() const override { return false; }
    Core::IEventProvider* GetBypassChangedEvent() override { return nullptr; }
    const Audio::Plugin::CHostedParams* GetInputParams() const override { return nullptr; }
    Containers::IVector<DataModel::Objects::ICaptureParam>* GetInputParams() override { return nullptr; }
    const Audio::Plugin::CHostedParams* GetOutputParams() const override { return nullptr; }
    Containers::IVector<DataModel::Objects::ICaptureParam>* GetOutputParams() override { return nullptr; }
    void SetInputParamValue(int, double) override {}

private:
    Audio::DSP::CProcessInfo m_info;
};

// A plug-in without editor or presets around a processor of class P.
template <class P> class TTestPlugin : public Audio::Plugin::IAudioPlugin
{
public:
    template <class... Args>
    explicit TTestPlugin(const char* name, Args... args)
        : processor(args...), m_product{"Maker", name, "1.0", "", "", 6, name}
    {
    }

    const Audio::DSP::IConstFilterProductInfo* GetProductInfo() const override { return &m_product; }
    Audio::Plugin::IAudioProcessor* GetAudioProcessor() override { return &processor; }
    Audio::Plugin::IPluginEditor* GetEditor() override { return nullptr; }
    Containers::IVector<Audio::Plugin::IPreset>* GetPresets() override { return nullptr; }
    System::IFileLoader* GetPresetFileLoader() override { return nullptr; }
    System::IFileSaver* GetPresetFileSaver() override { return nullptr; }
    Audio::Plugin::IPresetsManager* GetPresetsManager() override { return nullptr; }

    P processor;

private:
    Audio::DSP::CFilterProductInfo m_product;
};

// The output streams of a context, which the processor writes.
inline Audio::DSP::IAudioStream& OutputStream(const Audio::Plugin::AudioProcessContext& context, int index)
{
    return *const_cast<Audio::DSP::IAudioStream*>(context.outputs->GetAt(index));
}

} // namespace Orlo::Test
