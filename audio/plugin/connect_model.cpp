#include "audio/plugin/plugin_internals.h"

namespace Orlo::Audio::Plugin {

void CAudioPluginInternalsBase::ConnectModel(CInputParamObjects* inputs, CInputParamObjects* outputs,
                                             Core::ICommand* /*itemDirty*/, Core::ICommand* outputsUpdated)
{
    if (m_filter)
        m_guiConnections.SetIODescription(m_filter->GetProcessInfo());
    ConnectParamObjects(inputs, outputs);
    if (m_gui)
        m_gui->Connect(&m_guiConnections);
    // No string, curve, surface or custom-property captures exist yet, so nothing reports to
    // the item-dirty receiver.
    SetOutputsUpdatedCommand(outputsUpdated);
}

} // namespace Orlo::Audio::Plugin
