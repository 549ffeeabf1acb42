/*
 * Hands new custom-property values their hosting context by two routes. The first asks the
 * internals for the audio facts and settings at each call, while the second passes on the copies
 * stored when it was built.
 */
#include "audio/plugin/custom_property_init.h"

#include "audio/plugin/plugin_internals.h"
#include "datamodel/object_info.h"
#include "datamodel/object_metadata.h"

namespace Orlo::Audio::Plugin {

bool HoldsTheInstance(const DataModel::IConstObjectInfo& info)
{
    double self = 0.0;
    // A missing attribute and a stored 0 both give false.
    return DataModel::ReadNumberAttribute(info.GetMetadata(), "self_plugin", &self) && self != 0.0;
}

void CAudioPluginCustomPropertyInit::Execute(DataModel::Objects::IDynamicPropertyValue* value)
{
    IHostContextApplier* applier = CAudioPluginInternalsBase::GetHostContextApplier();
    if (!value || !m_info || !applier)
        return;
    AudioInitRecord record;
    m_internals.FillAudioInitRecord(record);
    const PluginHost::HostSettings settings = m_internals.GetHostSettings();
    // The settings and the record are locals, so these pointers are valid only during this call.
    applier->ApplyHostContext(*value, *m_info, settings.objects ? &settings : nullptr, &record);
}

void CCustomPropertyValuePostCreateCallback::Execute(DataModel::Objects::IDynamicPropertyValue* value)
{
    if (value && m_info && m_applier)
        m_applier->ApplyHostContext(*value, *m_info, m_settings.objects ? &m_settings : nullptr, &m_record);
}

} // namespace Orlo::Audio::Plugin
