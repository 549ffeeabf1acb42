#include "audio/plugin/plugin_internals.h"

namespace Orlo::Audio::Plugin {

void CAudioPluginInternalsBase::ConnectModel(CInputParamObjects* inputs, CInputParamObjects* outputs,
                                             Core::ICommand* /*itemDirty*/, Core::ICommand* outputsUpdated)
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
    f.state = this;

    m_pluginModel->Connect(&m_guiConnections);
    if (m_gui)
        m_gui->Connect(&m_guiConnections);
    // No string, curve, surface or custom-property captures exist yet, so nothing reports to
    // the item-dirty receiver.
    SetOutputsUpdatedCommand(outputsUpdated);
}

} // namespace Orlo::Audio::Plugin
