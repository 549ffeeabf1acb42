#include "scripting/proxies/value_proxies.h"

namespace Orlo::AppEngineAngelScript {

CASConstCaptureParamProxy::CASConstCaptureParamProxy(CASProxyTree& tree,
                                                     const DataModel::Objects::IConstCaptureParam* target)
    : CASProxyBase(tree), m_constTarget(target)
{
    m_kind = 2;
}

double CASConstCaptureParamProxy::GetValue() const
{
    return Reachable() ? m_constTarget->GetValue() : 0.0;
}

bool CASConstCaptureParamProxy::Reachable() const
{
    if (!IsAccessAllowed())
        return false;
    if (m_constTarget == nullptr) {
        ReportDeadObject();
        return false;
    }
    return true;
}

CASCaptureParamProxy::CASCaptureParamProxy(CASProxyTree& tree, DataModel::Objects::ICaptureParam* target)
    : CASConstCaptureParamProxy(tree, target), m_target(target)
{
    m_kind = 1;
}

void CASCaptureParamProxy::Invalidate()
{
    CASConstCaptureParamProxy::Invalidate();
    m_target = nullptr;
}

} // namespace Orlo::AppEngineAngelScript
