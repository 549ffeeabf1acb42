#include "audio/plugin/custom_property_init.h"

#include "audio/plugin/plugin_internals.h"

namespace Orlo::Audio::Plugin {

void CAudioPluginCustomPropertyInit::Execute(DataModel::Objects::IDynamicPropertyValue* value)
{
    IHostContextApplier* applier = CAudioPluginInternalsBase::GetHostContextApplier();
    if (!value || !m_info || !applier)
        return;
    AudioInitRecord record;
    m_internals.FillAudioInitRecord(record);
    applier->ApplyHostContext(*value, *m_info, &record);
}

void CCustomPropertyValuePostCreateCallback::Execute(DataModel::Objects::IDynamicPropertyValue* value)
{
    if (value && m_info && m_applier)
        m_applier->ApplyHostContext(*value, *m_info, &m_record);
}

} // namespace Orlo::Audio::Plugin
