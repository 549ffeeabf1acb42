#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "audio/pluginhost/hosted_plugin.h"
#include "audio/pluginhost/plugin_call_guard.h"
#include "core/char_string.h"
#include "core/event_provider.h"
#include "datamodel/param_capture.h"
#include "formats/vst3/controller_interfaces.h"

namespace Orlo::Audio::VST3Host {

class CVST3HostParamsAdapter;

// One parameter of a hosted VST 3 plug-in as a model parameter: its value is the plug-in's plain
// value, its position the normalized one. The controller is called on the main thread only;
// elsewhere values go through the normalized value table and a cache of the plain value and
// range kept on the main thread, and edits wait for the main thread's flush.
class CVST3HostParamAdapter final : public virtual DataModel::Objects::ICaptureParam
{
public:
    class CVST3ParamInfoAdapter;
    class CVST3PositionMapper;

    CVST3HostParamAdapter(CVST3HostParamsAdapter& owner, int32_t index);
    ~CVST3HostParamAdapter() override;
    CVST3HostParamAdapter(const CVST3HostParamAdapter&) = delete;
    CVST3HostParamAdapter& operator=(const CVST3HostParamAdapter&) = delete;

    const VST3::ParameterInfo& GetParameterInfo() const { return m_info; }
    int32_t GetIndex() const { return m_index; }

    // IValueChangedEventProvider, capture
    Core::IEventProvider* GetValueChangedEvent() override { return &m_valueChanged; }
    double GetValue() const override;
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCapture; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCapture; }
    bool IsCaptured() const override { return m_captured.load() != 0; }
    const DataModel::Objects::IConstParamInfo& GetInfo() const override;
    char* GetValueText() const override;
    void SetValue(double plain) override;
    void BeginCapture() override;
    void EndCapture() override;
    void SetValueText(const char* text) override;

    // The processor's SetInputParamValue: the value reaches the plug-in without notifying.
    void SetPlainValueSilently(double plain);

private:
    friend class CVST3HostParamsAdapter;

    // Main thread: the controller's values into the cache (kept when it throws).
    void RefreshCache();
    // A call into the controller; an escaping exception answers failure.
    template <class F, class R = std::invoke_result_t<F&>>
    R Call(const char* name, std::type_identity_t<R> failure, F&& call, bool* threw = nullptr) const;
    double ToNormalized(double plain) const;
    double ToPlain(double normalized) const;
    bool Store(double plain, bool compare);
    void NotifyChanged();
    VST3::IEditController* MainThreadController() const;

    CVST3HostParamsAdapter& m_owner;
    const int32_t m_index;
    VST3::ParameterInfo m_info{};
    System::CMTEventProvider m_valueChanged;
    System::CMTEventProvider m_beginCapture;
    System::CMTEventProvider m_endCapture;
    std::atomic<int32_t> m_captured{0};
    std::atomic<int32_t> m_notifyGuard{0};
    std::atomic<int32_t> m_pending{0};
    // Kept on the main thread, read anywhere.
    std::atomic<double> m_min{0.0};
    std::atomic<double> m_max{0.0};
    std::atomic<double> m_default{0.0};
    std::atomic<double> m_cachedNormalized{0.0};
    std::atomic<double> m_cachedPlain{0.0};
    std::unique_ptr<CVST3ParamInfoAdapter> m_infoAdapter;
};

// Every parameter of a hosted controller and the table of their normalized values, which the
// processor sends to the plug-in's processor. GetCount lists the parameters up to the last
// automatable one.
class CVST3HostParamsAdapter final : public virtual Containers::IVector<DataModel::Objects::ICaptureParam>
{
public:
    // The adapters are made on the main thread (the processor's constructing thread).
    explicit CVST3HostParamsAdapter(VST3::IEditController* controller,
                                    PluginHost::CPluginFaultLog* faults = nullptr);
    ~CVST3HostParamsAdapter() override;
    CVST3HostParamsAdapter(const CVST3HostParamsAdapter&) = delete;
    CVST3HostParamsAdapter& operator=(const CVST3HostParamsAdapter&) = delete;

    void SetThreadUpdateNotifier(Plugin::IThreadUpdateNotifier* notifier) { m_notifier = notifier; }
    // Where exceptions escaping the controller's calls are noted (they answer the call's failure).
    void SetFaultLog(PluginHost::CPluginFaultLog* faults) { m_faults = faults; }
    PluginHost::CPluginFaultLog* GetFaultLog() const { return m_faults; }
    Plugin::IThreadUpdateNotifier* GetThreadUpdateNotifier() const { return m_notifier; }
    // Cuts every link to the plug-in (the controller reference is released).
    void Detach();
    VST3::IEditController* GetController() const { return m_controller; }
    bool IsMainThread() const { return !m_notifier || m_notifier->IsMainThread(); }

    int32_t GetParamCount() const { return int32_t(m_adapters.size()); }
    double GetNormalizedValue(int32_t index) const
    {
        return m_values[size_t(index)].load(std::memory_order_relaxed);
    }
    void SetNormalizedValue(int32_t index, double value)
    {
        m_values[size_t(index)].store(value, std::memory_order_relaxed);
    }
    uint32_t GetParamId(int32_t index) const { return m_ids[size_t(index)]; }
    int32_t GetIndex(uint32_t id) const;
    int32_t GetAutomatableIndex(uint32_t id) const;
    CVST3HostParamAdapter& GetAdapter(int32_t index) { return *m_adapters[size_t(index)]; }

    // A value from the plug-in's editor (performEdit, main thread).
    void OnParamChanged(uint32_t id, double normalized);
    // A value the plug-in's processor reported (any thread): it reaches the controller and the
    // listeners at the next flush.
    void OnOutputValue(int32_t index, double normalized);
    // Main thread: sends waiting values to the controller and announces reported ones.
    void FlushPendingValues();

    // IVector
    int GetCount() const override { return m_visibleCount; }
    const DataModel::Objects::ICaptureParam* GetAt(int index) const override;
    DataModel::Objects::ICaptureParam* GetAt(int index) override;

private:
    friend class CVST3HostParamAdapter;

    VST3::IEditController* m_controller = nullptr;
    Plugin::IThreadUpdateNotifier* m_notifier = nullptr;
    PluginHost::CPluginFaultLog* m_faults = nullptr;
    bool m_threwWhileMade = false; // the plug-in is asked nothing more while made
    std::unique_ptr<std::atomic<double>[]> m_values;
    std::unique_ptr<std::atomic<int32_t>[]> m_outputPending;
    std::vector<uint32_t> m_ids;
    std::map<uint32_t, int32_t> m_automatable;
    std::map<uint32_t, int32_t> m_index;
    std::vector<std::unique_ptr<CVST3HostParamAdapter>> m_adapters;
    int m_visibleCount = 0;
};

} // namespace Orlo::Audio::VST3Host
