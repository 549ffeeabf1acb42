/*
 * Carries a hosted controller's edit gestures to the parameter set: begin and end bracket a
 * capture on the adapter the id leads to, and the values between them go to the set itself.
 */
#include "audio/pluginhost/vst3/component_handler.h"

#include "audio/pluginhost/vst3/param_adapters.h"

namespace Orlo::Audio::VST3Host {

VST3::tresult CVST3ComponentHandler::beginEdit(VST3::ParamID id)
{
    // Index -1 stands for a detached handler, an unknown id or a parameter that cannot be
    // automated.
    const int32_t index = m_params ? m_params->GetAutomatableIndex(id) : -1;
    if (index >= 0)
        m_params->GetAdapter(index).BeginCapture();
    return VST3::kResultOk;
}

VST3::tresult CVST3ComponentHandler::performEdit(VST3::ParamID id, VST3::ParamValue valueNormalized)
{
    if (m_params)
        m_params->OnParamChanged(id, valueNormalized);
    return VST3::kResultOk;
}

VST3::tresult CVST3ComponentHandler::endEdit(VST3::ParamID id)
{
    const int32_t index = m_params ? m_params->GetAutomatableIndex(id) : -1;
    if (index >= 0)
        m_params->GetAdapter(index).EndCapture();
    return VST3::kResultOk;
}

} // namespace Orlo::Audio::VST3Host
