#pragma once

#include <memory>

#include "audio/plugin/plugin_description.h"
#include "audio/pluginhost/hosted_plugin.h"
#include "datamodel/custom_property_init.h"
#include "datamodel/model_value_serializers.h"

namespace Orlo::DataModel {
class IConstObjectInfo;
} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {
class CCustomPropertyDelayLoadHandler;
class IConstCustomPropertyInfo;
class IDynamicPropertyValue;
} // namespace Orlo::DataModel::Objects

// How the custom-property values of an instance learn where they run: the hosting context (the
// instance's model objects and audio facts), the sample rate and the audio set-up.
namespace Orlo::Audio::Plugin {

class CAudioPluginInternalsBase;

// Offered by custom-property values that follow the sample rate.
class ISampleRateValue
{
public:
    static constexpr const char* kInterfaceId = "{574C8AD2-6323-4f69-8F26-2E156B5F914C}";

    virtual double GetSampleRate() const = 0;
    virtual void SetSampleRate(double sampleRate) = 0;
    virtual ~ISampleRateValue() = default;
};

// Offered by custom-property values that want the audio set-up of the instance.
using IAudioInit = DSP::IAudioInit;

// The plug-in hosting layer's side: hands a value its hosting context and takes it back. Values
// without hosting interfaces ignore both. An instance without one leaves values as they are.
class IHostContextApplier
{
public:
    // settings: the instance's settings objects, null when it has none; record: null when the
    // audio facts are not known yet.
    virtual void ApplyHostContext(DataModel::Objects::IDynamicPropertyValue& value,
                                  const DataModel::Objects::IConstCustomPropertyInfo& info,
                                  const PluginHost::HostSettings* settings,
                                  const AudioInitRecord* record) = 0;
    // At shutdown: the value lets go of what the context gave it.
    virtual void DetachHostContext(DataModel::Objects::IDynamicPropertyValue& value) = 0;
    virtual ~IHostContextApplier() = default;
};

// A "self_plugin" property holds the running instance itself: its content is the state being
// written or read, so it is neither saved nor replaced by a load, and it takes no hosting context.
bool HoldsTheInstance(const DataModel::IConstObjectInfo& info);

// Made by the internals' factory for each input custom property: hands every value the property
// creates the hosting context with the instance's audio facts of that moment.
class CAudioPluginCustomPropertyInit final : public DataModel::Objects::ICustomPropertyInit
{
public:
    explicit CAudioPluginCustomPropertyInit(CAudioPluginInternalsBase& internals) : m_internals(internals) {}

    // TIConnect
    bool Connect(const DataModel::Objects::IConstCustomPropertyInfo& info) override
    {
        m_info = &info;
        return true;
    }
    // TIArgCommand: null is ignored.
    void Execute(DataModel::Objects::IDynamicPropertyValue* value) override;

private:
    CAudioPluginInternalsBase& m_internals;
    const DataModel::Objects::IConstCustomPropertyInfo* m_info = nullptr;
};

// The state reader's callback for one custom property: every value it creates receives the
// hosting context with the audio facts taken when the read began.
class CCustomPropertyValuePostCreateCallback final : public DataModel::ICustomPropertyPostCreateCallBack
{
public:
    CCustomPropertyValuePostCreateCallback(IHostContextApplier* applier,
                                           const PluginHost::HostSettings& settings,
                                           const AudioInitRecord& record)
        : m_applier(applier), m_settings(settings), m_record(record)
    {
    }

    // TIConnect
    bool Connect(const DataModel::Objects::IConstCustomPropertyInfo& info) override
    {
        m_info = &info;
        return true;
    }
    // TIArgCommand: null is ignored.
    void Execute(DataModel::Objects::IDynamicPropertyValue* value) override;

private:
    IHostContextApplier* m_applier;
    PluginHost::HostSettings m_settings;
    AudioInitRecord m_record;
    const DataModel::Objects::IConstCustomPropertyInfo* m_info = nullptr;
};

} // namespace Orlo::Audio::Plugin

namespace Orlo::Audio::Plugin {

// The internals' maker of initialisers (the plug-in model hands it to the custom properties of
// the model files too).
class CAudioCustomPropInitFactory final : public DataModel::Objects::ICustomPropertyInitFactory
{
public:
    explicit CAudioCustomPropInitFactory(CAudioPluginInternalsBase& internals) : m_internals(internals) {}

    // ICustomPropertyInitFactory
    DataModel::Objects::ICustomPropertyInit* CreatePropertyInit() override
    {
        return new CAudioPluginCustomPropertyInit(m_internals);
    }

private:
    CAudioPluginInternalsBase& m_internals;
};

} // namespace Orlo::Audio::Plugin
