/*
 * Moves one parameter's value towards another's: StartGlide records both ends, and the base
 * class's timer steps call StepGlide until the target reads the end value.
 */
#include "datamodel/time_links.h"

namespace Orlo::DataModel::Objects {

namespace {

// NaN fails both comparisons and so counts as equal, which ends a glide.
bool Differs(double a, double b)
{
    return a < b || a > b;
}

} // namespace

CCaptureParamTimeLink::CCaptureParamTimeLink(System::ITimerProvider* timers, IConstCaptureParam* source,
                                             ICaptureParam* target,
                                             const System::IPerformanceCounter* counter)
    : TCaptureObjectTimeLink(timers, source, target, counter)
{
}

bool CCaptureParamTimeLink::StartGlide()
{
    if (!GetSource() || !GetTarget())
        return false;
    m_startValue = GetTarget()->GetValue();
    m_endValue = GetSource()->GetValue();
    return Differs(m_startValue, m_endValue);
}

bool CCaptureParamTimeLink::StepGlide(double fraction)
{
    ICaptureParam* target = GetTarget();
    if (!target)
        return true;
    if (!Differs(target->GetValue(), m_endValue))
        return false;
    // From 2 to 6, fraction 0.25 writes 3.
    target->SetValue(m_startValue + (m_endValue - m_startValue) * fraction);
    return Differs(target->GetValue(), m_endValue);
}

} // namespace Orlo::DataModel::Objects
