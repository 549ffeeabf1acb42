#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/pluginhost/vst2/vst2_abi.h"
#include "core/char_string.h"
#include "core/event_provider.h"
#include "datamodel/object_info.h"
#include "datamodel/param_capture.h"
#include "datamodel/position_mappers.h"
#include "datamodel/value_to_text.h"

// The parameters of a hosted VST 2 effect as writable parameter objects of the data model. The
// model value is the effect's normalised value (0 to 1); texts come from the effect when it gives
// them, else the value reads and parses as a percentage.
namespace Orlo::Audio::VSTHost {

// A text read from an effect, made valid UTF-8: UTF-8 cut inside its last character loses that
// character; another text that is not UTF-8 is read as Windows-1252, and what still is not valid
// becomes U+FFFD.
void MakeValidUTF8(Core::CCharString& text);

class CVSTHostParamAdapter;

// Name, unit and text conversion of one hosted parameter.
class CVSTParamInfoAdapter final : public virtual DataModel::Objects::IConstParamInfo,
                                   public virtual DataModel::Objects::IParamValueToText
{
public:
    explicit CVSTParamInfoAdapter(CVSTHostParamAdapter* owner);

    void SetUseVendorDisplay(bool use);
    bool GetUseVendorDisplay() const { return m_useVendorDisplay; }
    // Re-reads name and unit from the effect.
    void Refresh();

    // IConstObjectInfo
    const char* GetName() const override { return m_name.GetString(); }
    const char* GetDescription() const override { return ""; }
    const Runtime::IClonableNamedObjectsFactory* GetMetadata() const override { return nullptr; }
    Core::IEventProvider& GetChangedEvent() const override { return m_changedEvent; }
    // IConstParamInfo
    int GetType() const override { return 2; }
    const char* GetUnit() const override { return m_unit.GetString(); }
    DataModel::Objects::IParamValueToText* GetValueToText() const override
    {
        return const_cast<CVSTParamInfoAdapter*>(this);
    }
    DataModel::Objects::IParamPositionMapper* GetPositionMapper() const override { return &m_mapper; }
    double GetMin() const override { return 0.0; }
    double GetDefault() const override { return 0.0; }
    double GetMax() const override { return 1.0; }
    // IParamValueToText
    void ValueToText(double value, char** text) const override;
    bool TextToValue(const char* text, double* value) const override;
    // Same parameter, percentages, not refreshed.
    DataModel::Objects::IParamValueToText* Clone() const override;

private:
    bool m_useVendorDisplay = false;
    CVSTHostParamAdapter* m_owner;
    Core::CCharString m_unit;
    Core::CCharString m_name;
    mutable Core::CEventProvider m_changedEvent;
    mutable DataModel::Objects::CLinearPositionMapper m_mapper{2, 0.0, 1.0};
    bool m_showsPercent = true;
};

// One parameter of the effect. Its events fire on whatever thread the effect reports an edit
// from, so they are thread-safe providers and the gesture flag is atomic.
class CVSTHostParamAdapter final : public virtual DataModel::Objects::ICaptureParam
{
public:
    CVSTHostParamAdapter();
    CVSTHostParamAdapter(const CVSTHostParamAdapter&) = delete;
    CVSTHostParamAdapter& operator=(const CVSTHostParamAdapter&) = delete;

    void Init(Vst2::AEffect* effect, Vst2::AudioMasterCallback host, int32_t index);
    void SetUseVendorDisplay(bool use) { m_info.SetUseVendorDisplay(use); }
    // The effect's setParameter alone: no comparison, no notification.
    void SetPluginValue(double value);
    // Called by the host callback for the effect's own reports.
    void OnBeginEdit();
    void OnEndEdit();
    void OnAutomate();

    Vst2::AEffect* GetEffect() const { return m_effect; }
    int32_t GetIndex() const { return m_index; }
    const char* GetLabel() const { return m_label.GetString(); }

    // TIConstValue / TIValue
    Core::IEventProvider* GetValueChangedEvent() override { return &m_valueChanged; }
    double GetValue() const override;
    void SetValue(double value) override;
    // IConstCapture / ICapture
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCapture; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCapture; }
    bool IsCaptured() const override { return m_captured.load(); }
    void BeginCapture() override;
    void EndCapture() override;
    // TIConstCaptureObject / TICaptureObject
    const DataModel::Objects::IConstParamInfo& GetInfo() const override { return m_info; }
    char* GetValueText() const override;
    void SetValueText(const char* text) override;
    // SetValueText with its answer: false when the text does not parse.
    bool SetValueTextChecked(const char* text);

private:
    int32_t m_index = 0;
    Vst2::AEffect* m_effect = nullptr;
    System::CMTEventProvider m_valueChanged;
    System::CMTEventProvider m_beginCapture;
    System::CMTEventProvider m_endCapture;
    std::atomic<bool> m_captured{false};
    Vst2::AudioMasterCallback m_host = nullptr;
    CVSTParamInfoAdapter m_info{this};
    Core::CCharString m_label;
};

// Every parameter of the effect, counted once at construction.
class CVSTHostParamsAdapter final : public virtual Containers::IVector<DataModel::Objects::ICaptureParam>
{
public:
    CVSTHostParamsAdapter(Vst2::AEffect* effect, Vst2::AudioMasterCallback host);

    CVSTHostParamAdapter& GetParam(int index) { return *m_params[size_t(index)]; }
    void SetUseVendorDisplay(bool use);

    // IConstCount / IVector
    int GetCount() const override { return int(m_params.size()); }
    const DataModel::Objects::ICaptureParam* GetAt(int index) const override
    {
        return m_params[size_t(index)].get();
    }
    DataModel::Objects::ICaptureParam* GetAt(int index) override { return m_params[size_t(index)].get(); }

private:
    std::vector<std::unique_ptr<CVSTHostParamAdapter>> m_params;
};

} // namespace Orlo::Audio::VSTHost
