/*
 * Passes a source parameter's value to a target through a function, working on raw values or on
 * mapper positions. Update either sets the mapped value or, in difference mode, adds the mapped
 * change since m_lastSourceValue. Setters that alter the mapping end in Refresh, which updates at
 * once unless the link triggers on modify.
 */
#include "datamodel/capture_links.h"

#include <algorithm>

#include "datamodel/position_mappers.h"
#include "math/library_functions.h"

namespace Orlo::DataModel::Objects {

namespace {

bool Differs(double a, double b)
{
    // False when either value is NaN, unlike a != b.
    return a < b || a > b;
}

} // namespace

CCaptureParamLink::CCaptureParamLink(IConstCaptureParam* source, ICaptureParam* target)
    : TCaptureObjectLink(source, target), m_function(&Math::GetIdentityFunction(), 0)
{
    // The base cannot run this class's hook for a target given here.
    OnTargetChanged();
}

CCaptureParamLink::~CCaptureParamLink()
{
    // The base destructor can no longer reach this class's override, so the listener is detached
    // here.
    OnTargetChanging();
}

void CCaptureParamLink::SetFunction(const Math::IFunction* function, bool owned)
{
    // The identity fallback is shared, so it is never marked as owned.
    m_function.Set(function ? function : &Math::GetIdentityFunction(), function && owned ? 1 : 0);
    Refresh();
}

void CCaptureParamLink::SetResponseCurve(int kind)
{
    const Math::IFunction* forward = nullptr;
    GetResponseCurveFunctions(kind, &forward, nullptr);
    m_function.Set(forward, 0);
    Refresh();
}

void CCaptureParamLink::SetNormalized(bool normalized)
{
    if (normalized == m_normalized)
        return;
    m_normalized = normalized;
    Refresh();
}

void CCaptureParamLink::SetMode(bool diff)
{
    if (diff == m_diffMode)
        return;
    m_diffMode = diff;
    // Entering difference mode leaves the target where it is.
    if (!diff)
        Refresh();
}

void CCaptureParamLink::SetReverse(bool reverse)
{
    if (reverse == m_reverse)
        return;
    m_reverse = reverse;
    Refresh();
    m_reverseChangedEvent.Notify();
}

double CCaptureParamLink::MapValue(double x) const
{
    const IConstParamInfo& targetInfo = GetTarget()->GetInfo();
    if (m_normalized) {
        const double position = GetSource()->GetInfo().GetPositionMapper()->ValueToPosition(x);
        double y = m_function->Evaluate(position);
        if (m_reverse)
            y = 1.0 - y;
        return targetInfo.GetPositionMapper()->PositionToValue(y);
    }
    double y = m_function->Evaluate(x);
    // Mirrors within the target's range: between 20 and 100, 30 becomes 90.
    if (m_reverse)
        y = (targetInfo.GetMax() - y) + targetInfo.GetMin();
    return y;
}

void CCaptureParamLink::Update()
{
    IConstCaptureParam* source = GetSource();
    if (!source)
        return;
    const double x = source->GetValue();
    ICaptureParam* target = GetTarget();
    const bool skip = GetTriggerOnModify() && !Differs(x, m_lastSourceValue);
    if (!skip && target) {
        if (m_diffMode) {
            // Both values go through the current function, so changing the function alone moves
            // nothing. With the identity, a source going from 3 to 5 takes a target at 10 to 12.
            const double a = MapValue(m_lastSourceValue);
            const double b = MapValue(x);
            const IConstParamInfo& info = target->GetInfo();
            double v = target->GetValue() + b - a;
            // Movement cut off by the limits is lost: with a maximum of 10, 9 plus 3 gives 10, and
            // minus 3 then gives 7.
            v = std::min(v, info.GetMax());
            v = std::max(v, info.GetMin());
            target->SetValue(v);
        } else {
            target->SetValue(MapValue(x));
        }
    }
    // Stored even when the target was skipped or absent, so the next difference starts here.
    m_lastSourceValue = x;
}

void CCaptureParamLink::OnEnabled()
{
    if (GetSource())
        m_lastSourceValue = GetSource()->GetValue();
}

void CCaptureParamLink::OnTargetChanging()
{
    // Must run while GetTarget still returns the old target, or the listener stays connected to
    // it.
    if (GetTarget())
        GetTarget()->GetInfo().GetChangedEvent().Disconnect(&m_targetInfoListener);
}

void CCaptureParamLink::OnTargetChanged()
{
    if (GetTarget())
        GetTarget()->GetInfo().GetChangedEvent().Connect(&m_targetInfoListener);
}

void CCaptureParamLink::OnTargetInfoChanged()
{
    if (!GetTriggerOnModify())
        OnSourceValueChanged();
}

void CCaptureParamLink::Refresh()
{
    if (!GetTriggerOnModify())
        Update();
}

} // namespace Orlo::DataModel::Objects
