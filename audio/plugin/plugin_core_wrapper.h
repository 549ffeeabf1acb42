#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/pluginhost/hosted_plugin.h"
#include "core/command.h"
#include "core/event_provider.h"

namespace Orlo::Audio::DSP {
class IFilter;
} // namespace Orlo::Audio::DSP

namespace Orlo::Audio::Plugin {

class CAudioPluginInternalsBase;
class CCoreWrapperRegistry;

// The running plug-in itself seen as a hosted plug-in, so that a skin can treat it like one: its
// parameters, bypass, I/O configuration, presets and state. Owns nothing: it works on the
// internals and their filter. Made by ConnectModel and owned by the built-in plug-in value that
// holds it; copies of that value may outlive the instance, so Shutdown detaches every wrapper
// first (a detached wrapper answers empty and changes nothing).
class CAudioPluginCoreWrapper final : public virtual Serialization::ISerializable, public virtual IAudioPlugin
{
public:
    // The plug-in id its built-in value is saved under.
    static constexpr const char* kPluginID = "{A3F16787-0A89-447E-81E5-B00B1FE54A96}";

    // The processor part: bypass mirrors the "Bypass" parameter (input 0); the processing calls
    // mean nothing for the plug-in itself and do nothing.
    class CAudioProcessor final : public IAudioProcessor
    {
    public:
        CAudioProcessor(CAudioPluginInternalsBase& internals,
                        Containers::IVector<DataModel::Objects::ICaptureParam>* params);
        CAudioProcessor(const CAudioProcessor&) = delete;
        CAudioProcessor& operator=(const CAudioProcessor&) = delete;
        ~CAudioProcessor() override;

        // IAudioProcessor
        const DSP::IProcessInfo* GetProcessInfo() const override;
        const DSP::IIOConfiguration* GetIOConfiguration() const override;
        int GetTailSize() const override;
        int GetLatency() const override;
        void Init(double, const AudioProcessorSetup&) override {}
        void StartProcessing() override {}
        void Process(const AudioProcessContext&) override {}
        void Reset() override {}
        void StopProcessing() override {}
        // Sets "Bypass" to 1 or 0; the event fires once when the bypass state changes.
        void SetBypass(bool bypassed) override;
        bool IsBypassed() const override { return m_bypassed.load(); }
        Core::IEventProvider* GetBypassChangedEvent() override { return &m_bypassChangedEvent; }
        const CHostedParams* GetInputParams() const override { return m_params.load(); }
        Containers::IVector<DataModel::Objects::ICaptureParam>* GetInputParams() override
        {
            return m_params.load();
        }
        const CHostedParams* GetOutputParams() const override;
        Containers::IVector<DataModel::Objects::ICaptureParam>* GetOutputParams() override;
        // Sets the plain value of input index (Bypass first); nothing beyond the count.
        void SetInputParamValue(int index, double value) override;

    private:
        friend class CAudioPluginCoreWrapper;
        // Any thread: the thread that changed "Bypass".
        void OnBypassChanged();
        void Detach();
        // Null once detached (or after Shutdown destroyed the filter).
        DSP::IFilter* Filter() const;

        std::atomic<CAudioPluginInternalsBase*> m_internals;
        std::atomic<Containers::IVector<DataModel::Objects::ICaptureParam>*> m_params;
        std::atomic<bool> m_bypassed{false};
        System::CMTEventProvider m_bypassChangedEvent;
        Core::TCommand<CAudioProcessor> m_bypassWatcher{this, &CAudioProcessor::OnBypassChanged};
    };

    // Registers with registry, which Shutdown asks to detach its wrappers.
    CAudioPluginCoreWrapper(CAudioPluginInternalsBase& internals,
                            std::shared_ptr<CCoreWrapperRegistry> registry);
    CAudioPluginCoreWrapper(const CAudioPluginCoreWrapper&) = delete;
    CAudioPluginCoreWrapper& operator=(const CAudioPluginCoreWrapper&) = delete;
    ~CAudioPluginCoreWrapper() override;

    bool IsDetached() const { return m_internals.load() == nullptr; }

    // IAudioPlugin
    const DSP::IConstFilterProductInfo* GetProductInfo() const override;
    IAudioProcessor* GetAudioProcessor() override { return &m_processor; }
    IPluginEditor* GetEditor() override { return nullptr; }
    Containers::IVector<IPreset>* GetPresets() override { return nullptr; }
    System::IFileLoader* GetPresetFileLoader() override { return nullptr; }
    System::IFileSaver* GetPresetFileSaver() override { return nullptr; }
    IPresetsManager* GetPresetsManager() override;

    // ISerializable: the plug-in's own state. A state that holds this wrapper's value again
    // writes or reads it without the nested plug-in state (it would never end).
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    friend class CCoreWrapperRegistry;
    // Under the registry's lock.
    void Detach();

    std::atomic<CAudioPluginInternalsBase*> m_internals;
    CAudioProcessor m_processor;
    std::shared_ptr<CCoreWrapperRegistry> m_registry;
};

// The live wrappers of one instance. Wrappers register and leave on any thread (their value's
// last copy may be freed by the sweep); Shutdown detaches them all on the main thread.
class CCoreWrapperRegistry
{
public:
    void Add(CAudioPluginCoreWrapper* wrapper);
    // Detaches wrapper and forgets it.
    void Remove(CAudioPluginCoreWrapper* wrapper);
    void DetachAll();
    int GetCount() const;

private:
    mutable std::mutex m_lock;
    std::vector<CAudioPluginCoreWrapper*> m_wrappers;
};

} // namespace Orlo::Audio::Plugin
