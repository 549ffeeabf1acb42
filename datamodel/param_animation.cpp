/*
 * Keeps its own value and description, and leaves the gliding to an inner link that has the
 * animation as its source and the real parameter as its target. SetValue announces a new value
 * through the change event, while two listeners on the target bring outside changes back. The
 * target pointer is held only by the link, so the handlers ask the link for it.
 */
#include "datamodel/param_animation.h"

#include <algorithm>

namespace Orlo::DataModel::Objects {

CCaptureParamAnimation::CCaptureParamAnimation(System::ITimerProvider* timers, ICaptureParam* target,
                                               const System::IPerformanceCounter* counter)
    : m_link(timers, nullptr, nullptr, counter)
{
    m_link.SetEnabled(true);
    if (target)
        CCaptureParamAnimation::Connect(*target);
}

CCaptureParamAnimation::~CCaptureParamAnimation()
{
    CCaptureParamAnimation::Disconnect();
}

void CCaptureParamAnimation::SetValue(double value)
{
    m_setting = true;
    // Both comparisons are false for an equal value and for NaN, so neither is stored or
    // announced.
    if (value < m_value || value > m_value) {
        m_value = value;
        m_valueChangedEvent.Notify();
    }
    m_setting = false;
}

void CCaptureParamAnimation::BeginCapture()
{
    if (m_captured)
        return;
    m_captured = true;
    m_beginCaptureEvent.Notify();
}

void CCaptureParamAnimation::EndCapture()
{
    if (!m_captured)
        return;
    m_captured = false;
    m_endCaptureEvent.Notify();
}

char* CCaptureParamAnimation::GetValueText() const
{
    return CreateParamValueText(m_info, m_value);
}

void CCaptureParamAnimation::SetValueText(const char* text)
{
    double value = 0.0;
    if (ParseParamValueText(m_info, text, &value))
        SetValue(value);
}

void CCaptureParamAnimation::SetDuration(int ms)
{
    m_duration = std::min(ms, CCaptureParamTimeLink::kMaximumDurationMs);
    // While disabled the link stays at duration 0; SetEnabled hands it the stored duration later.
    if (m_enabled)
        m_link.SetDuration(ms);
}

void CCaptureParamAnimation::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_link.SetDuration(enabled ? m_duration : 0);
    m_enableChangedEvent.Notify();
}

void CCaptureParamAnimation::CopyTargetInfo(const ICaptureParam& target)
{
    m_info.CopyParamFrom(target.GetInfo());
    // Applied after the copy, which would otherwise bring the target's type back.
    if (m_typeOverride >= 0 && m_typeOverride <= 3)
        m_info.SetType(m_typeOverride);
}

bool CCaptureParamAnimation::Connect(ICaptureParam& target)
{
    Disconnect();
    CopyTargetInfo(target);
    m_link.SetTarget(&target);
    // Taken over before the animation becomes the link's source, so that adopting the target's
    // value starts no glide.
    SetValue(target.GetValue());
    m_link.SetSource(this);
    target.GetValueChangedEvent()->AddListener(&m_targetValueListener);
    target.GetInfo().GetChangedEvent().AddListener(&m_targetInfoListener);
    return true;
}

void CCaptureParamAnimation::Disconnect()
{
    // The target has to be looked up before the link forgets it below.
    if (ICaptureParam* target = m_link.GetTarget()) {
        target->GetValueChangedEvent()->Disconnect(&m_targetValueListener);
        target->GetInfo().GetChangedEvent().Disconnect(&m_targetInfoListener);
    }
    m_link.Disconnect();
}

void CCaptureParamAnimation::OnTargetValueChanged()
{
    ICaptureParam* target = m_link.GetTarget();
    // Changes caused by the animation's own write or by a link step are ignored; an intermediate
    // glide value would otherwise replace the value being glided to.
    if (!target || m_setting || m_link.IsInStep())
        return;
    SetValue(target->GetValue());
}

void CCaptureParamAnimation::OnTargetInfoChanged()
{
    if (ICaptureParam* target = m_link.GetTarget())
        CopyTargetInfo(*target);
}

} // namespace Orlo::DataModel::Objects
