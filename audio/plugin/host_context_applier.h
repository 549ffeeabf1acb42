#pragma once

#include "audio/plugin/custom_property_init.h"

namespace Orlo::Audio::Plugin {

// The hosting layer's applier: every custom-property value of an instance, except the one that
// holds the instance itself, receives the property's metadata, the instance's settings objects as
// preferences (through a proxy made for each call) and the audio facts. Holds no state: one
// instance serves every plug-in instance of the process.
class CHostContextApplier final : public IHostContextApplier
{
public:
    // IHostContextApplier
    void ApplyHostContext(DataModel::Objects::IDynamicPropertyValue& value,
                          const DataModel::Objects::IConstCustomPropertyInfo& info,
                          const PluginHost::HostSettings* settings, const AudioInitRecord* record) override;
    void DetachHostContext(DataModel::Objects::IDynamicPropertyValue& value) override;
};

// The process's applier, installed unless another one was set before (tests install their own).
CHostContextApplier& GetDefaultHostContextApplier();

} // namespace Orlo::Audio::Plugin
