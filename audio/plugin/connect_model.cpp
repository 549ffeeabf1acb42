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
    ConnectParamObjects(inputs, outputs);
    // The record every skin and the plug-in model read; views only.
    CGUIConnectionFields& f = m_guiConnections.Fields();
    f.ioDescription = m_filter ? m_filter->GetProcessInfo() : nullptr;
    f.selectedIOConfig = nullptr;
    if (m_options.ioConfigChoiceEnabled)
        f.selectedIOConfig = &m_selectedIOConfig;
    f.connectedInputs = &m_connectedInputs;
    f.connectedOutputs = &m_connectedOutputs;
    f.inputBuses = &m_inputBuses;
    f.outputBuses = &m_outputBuses;
    f.latency = &m_latency;
    f.sampleRate = &m_sampleRate;
    f.maxBlockSize = &m_maxBlockSize;
    f.inputParams = m_inputParams.load();
    m_outputParamsView.SetParams(m_outputParams.load());
    f.outputParams = &m_outputParamsView;
    f.privateOutputParams = &m_privateOutputsView;
    f.customPropertyFactory = nullptr;
    if (m_filterLockNeeded)
        f.customPropertyFactory = this;
    f.cpuMeter = nullptr;
    if (m_options.cpuTimingEnabled)
        f.cpuMeter = this;
    f.connectNotify = this;
    f.midiController = &m_midiController;
    f.midiControllerInfo = &m_midiControllerInfo;
    f.dataPaths = GetDataPaths();
    f.pluginModel = m_pluginModel.get();
    f.defaultSettings = &GetDefaultSettings();
    f.inputStrings = &m_inputStrings;
    f.inputCurves = &m_inputCurves;
    f.inputSurfaces = &m_inputSurfaces;
    f.inputCustomProperties = &m_inputCustomProperties;
    f.outputStrings = &m_outputStrings;
    f.outputCurves = &m_outputCurves;
    f.outputSurfaces = &m_outputSurfaces;
    f.outputCustomProperties = &m_outputCustomProperties;
    f.customPropertyInitFactory = &m_customPropInitFactory;
    f.state = this;
    f.undoHistory = &m_undoHistory;

    m_pluginModel->Connect(&m_guiConnections);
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
