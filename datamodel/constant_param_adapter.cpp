/*
 * Presents a constant through the read-only parameter interface. The value is read from the held
 * constant on each call, while the description and the three events are members, and the captured
 * flag reports whatever a derived class last set.
 */
#include "datamodel/constant_param_adapter.h"

namespace Orlo::DataModel::Objects {

CConstantToCaptureParamAdapter::CConstantToCaptureParamAdapter(const Math::IConstant* constant, bool owned)
    : m_constant(constant, owned ? 1 : 0)
{
    // The zero is made here, so it is held with ownership 1 whatever owned says; GetValue can then
    // dereference without a check.
    if (!constant)
        m_constant.Set(new Math::CConstant(0.0), 1);
}

CConstantToCaptureParamAdapter::~CConstantToCaptureParamAdapter() = default;

double CConstantToCaptureParamAdapter::GetValue() const
{
    return m_constant->GetValue();
}

Core::IEventProvider* CConstantToCaptureParamAdapter::GetValueChangedEvent()
{
    return &m_valueChangedEvent;
}

Core::IEventProvider* CConstantToCaptureParamAdapter::GetBeginCaptureEvent()
{
    return &m_beginCaptureEvent;
}

Core::IEventProvider* CConstantToCaptureParamAdapter::GetEndCaptureEvent()
{
    return &m_endCaptureEvent;
}

bool CConstantToCaptureParamAdapter::IsCaptured() const
{
    return m_captured;
}

const IConstParamInfo& CConstantToCaptureParamAdapter::GetInfo() const
{
    return m_info;
}

char* CConstantToCaptureParamAdapter::GetValueText() const
{
    return CreateParamValueText(m_info, GetValue());
}

} // namespace Orlo::DataModel::Objects
