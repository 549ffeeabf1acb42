#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/plugin/midi_controller.h"
#include "audio/pluginhost/hosted_plugin.h"
#include "core/collections.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/object_info.h"
#include "datamodel/param_capture.h"
#include "formats/vst3/controller_interfaces.h"

namespace Orlo::Audio::Plugin {

class IMIDICCSetting;

} // namespace Orlo::Audio::Plugin

namespace OrloExt::VST3Plugin {

// One plug-in parameter as the host sees it (a normalised value with begin/perform/end edits)
// and as the rest of the system sees it (a parameter capture object). Edits on the host's main
// thread reach the handler at once; edits on any other thread set atomic flags that FlushEdits
// hands over later on the main thread. Values and flags are atomic: the audio thread, the GUI and
// the message-loop thread all read them. Written on the audio thread during a block, the adapter
// raises its events after the block (Audio::Plugin::NotifyAfterBlock): the block never waits for
// their locks.
class CVST3ParamAdapter final : public virtual Orlo::DataModel::Objects::ICaptureParam
{
public:
    // setting: the parameter's automation mapping (range and response curve); borrowed, may be
    // null (the description's own range then). muted: the owner's switch that keeps edits from
    // the host while a state loads.
    CVST3ParamAdapter(Orlo::VST3::ParamID id, const Orlo::DataModel::Objects::IConstParamInfo& info,
                      Orlo::Audio::Plugin::IMIDICCSetting* setting, const std::atomic<bool>* muted);
    CVST3ParamAdapter(const CVST3ParamAdapter&) = delete;
    CVST3ParamAdapter& operator=(const CVST3ParamAdapter&) = delete;
    ~CVST3ParamAdapter() override;

    Orlo::VST3::ParamID GetId() const { return m_id; }
    void SetHandler(Orlo::VST3::IComponentHandler* handler, Orlo::Audio::Plugin::IThreadUpdateNotifier* notifier);

    // A value from the host (setParamNormalized, or the last automation point of a block);
    // nothing goes back to the host.
    void SetNormalized(double normalized);
    // The same from the audio thread's parameter changes (its only caller): the mapping keeps
    // what it needs between points.
    void SetNormalizedInBlock(double normalized);
    // An output value from processing; nothing goes to the host.
    void SetFromProcessor(double value);
    double GetNormalized() const { return m_normalized.load(std::memory_order_relaxed); }
    // The value a reset gives (the editor's and the host's alike); before the first block only.
    void SetDefaultValue(double value) { m_info.SetDefault(value); }
    double ValueToPosition(double value) const;
    double PositionToValue(double position) const;

    // Main thread: the three passes of a flush (see CVST3ParamsAdapter::FlushEdits).
    void FlushBegin();
    void FlushValue();
    void FlushEnd();

    // TIConstValue, IValueChangedEventProvider
    double GetValue() const override { return m_plain.load(std::memory_order_relaxed); }
    Orlo::Core::IEventProvider* GetValueChangedEvent() override { return &m_valueChanged; }
    // TIValue: an edit (GUI, MIDI learn, presets, the internals).
    void SetValue(double value) override;
    // IConstCapture, ICapture
    Orlo::Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCapture; }
    Orlo::Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCapture; }
    bool IsCaptured() const override { return m_capturing.load() == 1; }
    void BeginCapture() override;
    void EndCapture() override;
    // TIConstCaptureObject, TICaptureObject
    const Orlo::DataModel::Objects::IConstParamInfo& GetInfo() const override { return m_info; }
    char* GetValueText() const override;
    void SetValueText(const char* text) override;

private:
    bool OnMainThread() const;
    void ApplyNormalized(double normalized, Orlo::Audio::Plugin::CRangePositionsCache* cache);
    bool Muted() const { return m_muted && m_muted->load(); }
    void SendBegin();
    void SendEnd();

    const Orlo::VST3::ParamID m_id;
    std::atomic<Orlo::VST3::IComponentHandler*> m_handler{nullptr};
    std::atomic<int> m_valuePending{0};
    std::atomic<int> m_beginPending{0};
    std::atomic<Orlo::Audio::Plugin::IThreadUpdateNotifier*> m_notifier{nullptr};
    Orlo::DataModel::Objects::CParamInfo m_info;
    Orlo::Audio::Plugin::IMIDICCSetting* m_setting;
    const std::atomic<bool>* m_muted;
    Orlo::System::CMTEventProvider m_valueChanged;
    Orlo::System::CMTEventProvider m_beginCapture;
    Orlo::System::CMTEventProvider m_endCapture;
    std::atomic<int> m_capturing{0};
    std::atomic<double> m_plain;
    std::atomic<double> m_normalized;
    // Main thread only.
    int m_beginSent = 0;
    // The audio thread's only.
    Orlo::Audio::Plugin::CRangePositionsCache m_blockRange;
};

// The adapters of one direction, identifiers from a first one on, as the vector of parameter
// objects the internals use.
class CVST3ParamsAdapter final : public virtual Orlo::Containers::IVector<Orlo::DataModel::Objects::ICaptureParam>
{
public:
    // settings: one automation mapping per description (or fewer: the rest get none).
    CVST3ParamsAdapter(const Orlo::Containers::IConstVector<Orlo::DataModel::Objects::IConstParamInfo>& infos,
                       Orlo::Containers::IVector<Orlo::Audio::Plugin::IMIDICCSetting>* settings,
                       Orlo::VST3::ParamID firstId, const std::atomic<bool>* muted);

    // (null, null) detaches.
    void SetHandler(Orlo::VST3::IComponentHandler* handler, Orlo::Audio::Plugin::IThreadUpdateNotifier* notifier);
    // Main thread: every begin, then every value, then every end waiting for the host.
    void FlushEdits();
    CVST3ParamAdapter* GetAdapter(int index) const { return m_adapters[std::size_t(index)].get(); }

    // IConstCount, IConstVector, IVector
    int GetCount() const override { return int(m_adapters.size()); }
    const Orlo::DataModel::Objects::ICaptureParam* GetAt(int index) const override { return GetAdapter(index); }
    Orlo::DataModel::Objects::ICaptureParam* GetAt(int index) override { return GetAdapter(index); }

private:
    std::vector<std::unique_ptr<CVST3ParamAdapter>> m_adapters;
};

// The output side: the same adapters; the internals only read them.
using CConstVST3ParamsAdapter = CVST3ParamsAdapter;

} // namespace OrloExt::VST3Plugin
