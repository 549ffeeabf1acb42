#include "audio/plugin/plugin_internals.h"

namespace Orlo::Audio::Plugin {

namespace {

template <class Factories>
void AddDirtyCallbacks(Factories& factories, Core::ICommand* dirty,
                       std::vector<std::unique_ptr<Core::ICommand>>& callbacks)
{
    for (int i = 0; i < factories.GetCount(); ++i) {
        auto& element = factories.GetElement(i);
        callbacks.push_back(std::make_unique<CItemDirtyCallback>(dirty, element, element.GetInfo()));
    }
}

} // namespace

void CAudioPluginInternalsBase::ConnectModel(CInputParamObjects* inputs, CInputParamObjects* outputs,
                                             Core::ICommand* itemDirty, Core::ICommand* outputsUpdated)
{
    if (m_filter)
        m_guiConnections.SetIODescription(m_filter->GetProcessInfo());
    ConnectParamObjects(inputs, outputs);
    if (m_gui)
        m_gui->Connect(&m_guiConnections);
    m_dirtyCallbacks.clear();
    if (itemDirty) {
        AddDirtyCallbacks(m_inputStrings, itemDirty, m_dirtyCallbacks);
        AddDirtyCallbacks(m_inputCurves, itemDirty, m_dirtyCallbacks);
        AddDirtyCallbacks(m_inputSurfaces, itemDirty, m_dirtyCallbacks);
        AddDirtyCallbacks(m_inputCustomProperties, itemDirty, m_dirtyCallbacks);
    }
    SetOutputsUpdatedCommand(outputsUpdated);
}

} // namespace Orlo::Audio::Plugin
