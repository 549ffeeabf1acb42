/*
 * Carries a target's changes over to the thread of a timer. CTimerProxyLink's listeners only set
 * atomic flags; the registered tick leads to UpdateValue, which reads the flags, copies the value
 * and fires the proxy's own events. Writes go the other way: the proxy updates its own copy, calls
 * the target and announces the change without waiting for a tick.
 */
#include "core/work_clock.h"
#include "datamodel/proxies/timer_proxies.h"

#include <algorithm>

namespace Orlo::DataModel {

CTimerProxyLink::CTimerProxyLink(Core::IConstCapture& targetCapture,
                                 Core::IValueChangedEventProvider& targetValue,
                                 System::ITimerProvider& timers, Core::ICommand* tick)
    : m_targetCapture(targetCapture), m_targetValue(targetValue), m_timers(timers), m_tick(tick)
{
    m_targetCapture.GetBeginCaptureEvent()->AddListener(&m_beginListener);
    m_targetCapture.GetEndCaptureEvent()->AddListener(&m_endListener);
    m_targetValue.GetValueChangedEvent()->AddListener(&m_valueListener);
    m_timers.AddTimer(m_refreshTime, m_tick);
}

CTimerProxyLink::~CTimerProxyLink()
{
    // Thread-safe target events keep this apart from a notification running elsewhere.
    m_targetCapture.GetBeginCaptureEvent()->Disconnect(&m_beginListener);
    m_targetCapture.GetEndCaptureEvent()->Disconnect(&m_endListener);
    m_targetValue.GetValueChangedEvent()->Disconnect(&m_valueListener);
    m_timers.RemoveTimer(m_tick, false);
}

// Sets both sides that MirrorCapture compares, so a capture already running when the proxy is made
// is not announced as a new one.
void CTimerProxyLink::ReadCaptured()
{
    const bool captured = m_targetCapture.IsCaptured();
    m_captured = captured;
    m_targetCaptured.store(captured);
}

// Only the latest state counts: a capture that begins and ends between two ticks gives 0.
int CTimerProxyLink::MirrorCapture()
{
    const bool captured = m_targetCaptured.load();
    if (captured == m_captured)
        return 0;
    m_captured = captured;
    return captured ? 1 : -1;
}

// Leaves m_targetCaptured to the target's own event; once that has arrived, MirrorCapture finds
// both equal and does not report the gesture again.
bool CTimerProxyLink::SetCaptured(bool captured)
{
    const bool changed = captured != m_captured;
    m_captured = captured;
    return changed;
}

void CTimerProxyLink::SetRefreshTime(int ms)
{
    // Re-registered even for the same period: the next tick comes a full period from now.
    ms = std::max(ms, kMinimumRefreshTime);
    m_timers.RemoveTimer(m_tick, false);
    m_timers.AddTimer(ms, m_tick);
    m_refreshTime = ms;
}

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

namespace {

bool ParamValuesDiffer(double a, double b)
{
    return !ParamFloatEquals()(a, b);
}

} // namespace

// m_tick is declared before m_link, so the link registers a command that already exists.
CConstCaptureParamTimerProxy::CConstCaptureParamTimerProxy(IConstCaptureParam* target,
                                                           System::ITimerProvider* timers)
    : m_value(target->GetValue()), m_target(target), m_link(*target, *target, *timers, &m_tick)
{
    m_link.ReadCaptured();
}

CConstCaptureParamTimerProxy::~CConstCaptureParamTimerProxy() = default;

void CConstCaptureParamTimerProxy::OnTimer()
{
    if (m_link.m_active.load())
        UpdateValue();
}

void CConstCaptureParamTimerProxy::UpdateValue()
{
    // The news is told after the lock is let go: a listener that updates the skin's other proxies
    // takes their locks, and holding this one meanwhile orders the locks both ways.
    int transition = 0;
    bool valueNews = false;
    {
        Core::CScopedLock guard(m_link.m_lock);
        // Returns before any flag is taken, so changes reported while updates are off are told
        // after they are enabled again.
        if (!m_link.m_updateEnabled.load())
            return;
        transition = m_link.MirrorCapture();
        const bool polling = m_polling.load();
        // TakeChangePending comes first so that polling clears the flag too. It is also cleared
        // before the read, so a change arriving later sets it again for the next tick.
        if (m_link.TakeChangePending() || polling) {
            const double value = m_target->GetValue();
            const bool changed = ParamValuesDiffer(value, m_value);
            m_value = value;
            valueNews = changed || !polling;
        }
    }
    // Begin goes before the value and end after it, so a value taken in the same update falls
    // inside the gesture.
    if (transition > 0)
        Core::NotifyWhole(m_link.m_beginCaptureEvent);
    if (valueNews)
        m_link.m_valueChangedEvent.Notify();
    if (transition < 0)
        Core::NotifyWhole(m_link.m_endCaptureEvent);
}

void CConstCaptureParamTimerProxy::SetUpdateEnabled(bool enabled)
{
    Core::CScopedLock guard(m_link.m_lock);
    m_link.m_updateEnabled.store(enabled);
}

CCaptureParamTimerProxy::CCaptureParamTimerProxy(ICaptureParam* target, System::ITimerProvider* timers)
    : CConstCaptureParamTimerProxy(target, timers), m_writableTarget(target)
{
}

void CCaptureParamTimerProxy::SetValue(double value)
{
    const bool changed = ParamValuesDiffer(value, m_value);
    // Read before the write, as the flag is cleared below. With 0.2 shown and an untold change to
    // 0.7 in the target, SetValue(0.2) changes nothing here but must still notify.
    const bool pending = m_link.IsChangePending();
    m_value = value;
    m_writableTarget->SetValue(value);
    // A change report the target made during the call is consumed here.
    m_link.TakeChangePending();
    if (changed || pending)
        m_link.m_valueChangedEvent.Notify();
}

// The target is called even when the proxy is already captured; only a change of state is
// announced.
void CCaptureParamTimerProxy::BeginCapture()
{
    const bool changed = m_link.SetCaptured(true);
    m_writableTarget->BeginCapture();
    if (changed)
        Core::NotifyWhole(m_link.m_beginCaptureEvent);
}

void CCaptureParamTimerProxy::EndCapture()
{
    const bool changed = m_link.SetCaptured(false);
    m_writableTarget->EndCapture();
    if (changed)
        Core::NotifyWhole(m_link.m_endCaptureEvent);
}

void CCaptureParamTimerProxy::SetValueText(const char* text)
{
    m_writableTarget->SetValueText(text);
    // Going through OnTimer respects the pause: a paused proxy keeps the report pending until it
    // resumes.
    OnTimer();
}

} // namespace Orlo::DataModel::Objects

namespace Orlo::DataModel {

// These match the extern template lines in the header, which stop other units from making the
// code; a new kind needs both.
template class TCaptureObjectTimerProxy<const char*, Objects::IConstStringInfo>;
template class TCaptureObjectTimerProxy<const Math::IFunction&, Objects::IConstCurveInfo>;
template class TCaptureObjectTimerProxy<const Math::IBinaryFunction&, Objects::IConstSurfaceInfo>;
template class TCaptureObjectTimerProxy<const Objects::IDynamicPropertyValue&,
                                        Objects::IConstCustomPropertyInfo>;

} // namespace Orlo::DataModel
