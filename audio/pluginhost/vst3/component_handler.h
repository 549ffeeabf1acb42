#pragma once

#include "formats/vst3/controller_interfaces.h"
#include "formats/vst3/unknown_impl.h"

namespace Orlo::Audio::VST3Host {

class CVST3HostParamsAdapter;

// What a hosted controller talks back to: its edit gestures and values become changes of the
// hosted parameters; other notifications are accepted and ignored. Main thread.
class CVST3ComponentHandler final
    : public VST3::TUnknownImpl<VST3::IComponentHandler, VST3::IUnitHandler, VST3::IComponentHandler2>
{
public:
    explicit CVST3ComponentHandler(CVST3HostParamsAdapter* params) : m_params(params) {}

    // Forgets the parameters; every call keeps its usual result without effect.
    void Detach() { m_params = nullptr; }

    // IComponentHandler
    VST3::tresult beginEdit(VST3::ParamID id) override;
    VST3::tresult performEdit(VST3::ParamID id, VST3::ParamValue valueNormalized) override;
    VST3::tresult endEdit(VST3::ParamID id) override;
    VST3::tresult restartComponent(VST3::int32) override { return VST3::kResultOk; }
    // IUnitHandler
    VST3::tresult notifyUnitSelection(VST3::UnitID) override { return VST3::kResultOk; }
    VST3::tresult notifyProgramListChange(VST3::ProgramListID, VST3::int32) override
    {
        return VST3::kResultOk;
    }
    // IComponentHandler2
    VST3::tresult setDirty(VST3::TBool) override { return VST3::kResultOk; }
    VST3::tresult requestOpenEditor(VST3::FIDString) override { return VST3::kNotImplemented; }
    VST3::tresult startGroupEdit() override { return VST3::kResultOk; }
    VST3::tresult finishGroupEdit() override { return VST3::kResultOk; }

private:
    ~CVST3ComponentHandler() override = default;

    CVST3HostParamsAdapter* m_params;
};

} // namespace Orlo::Audio::VST3Host
