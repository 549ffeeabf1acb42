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
    CObjectConnections objects;
    objects.inputStrings = &m_inputStrings;
    objects.inputCurves = &m_inputCurves;
    objects.inputSurfaces = &m_inputSurfaces;
    objects.inputCustomProperties = &m_inputCustomProperties;
    objects.outputStrings = &m_outputStrings;
    objects.outputCurves = &m_outputCurves;
    objects.outputSurfaces = &m_outputSurfaces;
    objects.outputCustomProperties = &m_outputCustomProperties;
    objects.state = this;
    objects.undoHistory = &m_undoHistory;
    objects.customPropertyInit = &m_customPropInitFactory;
    m_guiConnections.SetObjects(objects);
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
