/*
 * Carries value changes and gestures between two parameters. SetEnabled attaches the listeners and
 * synchronises; each value event then enters Propagate, which maps the new value with MapValue and
 * writes it to the other side, either absolutely or, in difference mode, as a shift from the last
 * seen value. That write can raise the other side's event and re-enter Propagate, so m_depth tells
 * a nested call from an outer one. Re-pointing a side goes through a full disable and enable.
 */
#include "datamodel/param_connection.h"

#include <algorithm>

#include "datamodel/position_mappers.h"
#include "math/function.h"

namespace Orlo::DataModel::Objects {

CCaptureParamConnection::CCaptureParamConnection(ICaptureParam* param1, ICaptureParam* param2)
    : m_param1(param1), m_param2(param2)
{
    GetResponseCurveFunctions(kResponseCurveLinear, &m_forward, &m_inverse);
}

CCaptureParamConnection::~CCaptureParamConnection()
{
    // Detaches the listeners and ends gestures opened from here, so parameters still connected
    // must be alive at this point.
    CCaptureParamConnection::SetEnabled(false);
}

void CCaptureParamConnection::Register(ICaptureParam* param,
                                       Core::TCommand<CCaptureParamConnection>* listeners)
{
    param->GetValueChangedEvent()->AddListener(&listeners[0]);
    param->GetBeginCaptureEvent()->AddListener(&listeners[1]);
    param->GetEndCaptureEvent()->AddListener(&listeners[2]);
}

void CCaptureParamConnection::Unregister(ICaptureParam* param,
                                         Core::TCommand<CCaptureParamConnection>* listeners)
{
    param->GetValueChangedEvent()->Disconnect(&listeners[0]);
    param->GetBeginCaptureEvent()->Disconnect(&listeners[1]);
    param->GetEndCaptureEvent()->Disconnect(&listeners[2]);
}

void CCaptureParamConnection::SetEnabled(bool enabled)
{
    const bool old = m_enabled;
    if (m_param1 && m_param2) {
        if (enabled && !m_registered) {
            // A gesture running on parameter 1 is opened on parameter 2 before any listener is
            // attached, so its begin event does not come back here.
            if (m_param1->IsCaptured())
                OnParam1BeginCapture();
            Register(m_param1, m_listeners1);
            if (!m_param1->IsCaptured() && m_param2->IsCaptured())
                OnParam2BeginCapture();
            Register(m_param2, m_listeners2);
            m_registered = true;
            m_enabled = true;
            // Seeding both last values first makes the shift zero in difference mode, so enabling
            // there does not pull parameter 2 to parameter 1's value.
            m_last1 = m_param1->GetValue();
            m_last2 = m_param2->GetValue();
            OnParam1ValueChanged();
        } else if (!enabled && m_registered) {
            // The listeners go first, so that ending the gestures opened across does not echo
            // through them.
            Unregister(m_param2, m_listeners2);
            Unregister(m_param1, m_listeners1);
            m_registered = false;
            if (m_openedOn2)
                OnParam1EndCapture();
            if (m_openedOn1)
                OnParam2EndCapture();
        }
    }
    // The flag is kept even while a parameter is missing; SetParam1 and SetParam2 restore it,
    // which completes the connection once both are set.
    m_enabled = enabled;
    if (enabled != old)
        m_enableChangedEvent.Notify();
}

void CCaptureParamConnection::SetParam1(ICaptureParam* param)
{
    const bool enabled = m_enabled;
    // Must run while the old pointer is still stored: it takes the listeners off the old parameter
    // and ends a gesture opened there.
    SetEnabled(false);
    m_param1 = param;
    SetEnabled(enabled);
}

void CCaptureParamConnection::SetParam2(ICaptureParam* param)
{
    const bool enabled = m_enabled;
    SetEnabled(false);
    m_param2 = param;
    SetEnabled(enabled);
}

void CCaptureParamConnection::Disconnect()
{
    SetParam1(nullptr);
    SetParam2(nullptr);
}

void CCaptureParamConnection::SetPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused || !m_enabled)
        return;
    // Switching off and on reseeds the last values, so in difference mode moves made during the
    // pause are not added later. Listeners of the enable event hear both switches.
    static_cast<Core::IEnable*>(this)->SetEnabled(false);
    static_cast<Core::IEnable*>(this)->SetEnabled(true);
}

void CCaptureParamConnection::SetResponseCurve(int kind)
{
    GetResponseCurveFunctions(kind, &m_forward, &m_inverse);
    if (m_enabled)
        OnParam1ValueChanged();
}

void CCaptureParamConnection::SetMode(bool diff)
{
    if (diff == m_diffMode)
        return;
    m_diffMode = diff;
    // Entering difference mode needs no write, since Propagate refreshes the last values in both
    // modes.
    if (m_enabled && !diff)
        OnParam1ValueChanged();
}

void CCaptureParamConnection::SetNormalized(bool normalized)
{
    if (normalized == m_normalized)
        return;
    m_normalized = normalized;
    if (m_enabled)
        OnParam1ValueChanged();
}

void CCaptureParamConnection::SetReverse(bool reverse)
{
    if (reverse == m_reverse)
        return;
    m_reverse = reverse;
    if (m_enabled)
        OnParam1ValueChanged();
    m_reverseChangedEvent.Notify();
}

void CCaptureParamConnection::OnParam1BeginCapture()
{
    m_openedOn2 = true;
    m_param2->BeginCapture();
}

void CCaptureParamConnection::OnParam1EndCapture()
{
    m_openedOn2 = false;
    m_param2->EndCapture();
}

void CCaptureParamConnection::OnParam2BeginCapture()
{
    m_openedOn1 = true;
    m_param1->BeginCapture();
}

void CCaptureParamConnection::OnParam2EndCapture()
{
    m_openedOn1 = false;
    m_param1->EndCapture();
}

void CCaptureParamConnection::OnParam1ValueChanged()
{
    Propagate(m_param1, m_param2, m_last1);
}

void CCaptureParamConnection::OnParam2ValueChanged()
{
    Propagate(m_param2, m_param1, m_last2);
}

double CCaptureParamConnection::MapValue(ICaptureParam* from, ICaptureParam* to, double x) const
{
    // The way back undoes the way there: the reverse mirror first, then the inverse function.
    const bool forward = from == m_param1;
    const IConstParamInfo& fromInfo = from->GetInfo();
    const IConstParamInfo& toInfo = to->GetInfo();
    if (m_normalized) {
        double p = fromInfo.GetPositionMapper()->ValueToPosition(x);
        double y;
        if (forward) {
            y = m_forward->Evaluate(p);
            if (m_reverse)
                y = 1.0 - y;
        } else {
            if (m_reverse)
                p = 1.0 - p;
            y = m_inverse->Evaluate(p);
        }
        return toInfo.GetPositionMapper()->PositionToValue(y);
    }
    if (forward) {
        double y = m_forward->Evaluate(x);
        // Mirrors within parameter 2's range: with 10 to 20, 12 becomes (20 - 12) + 10 = 18. The
        // way back uses the same range through fromInfo, so 18 gives 12 again.
        if (m_reverse)
            y = (toInfo.GetMax() - y) + toInfo.GetMin();
        return y;
    }
    if (m_reverse)
        x = (fromInfo.GetMax() - x) + fromInfo.GetMin();
    return m_inverse->Evaluate(x);
}

void CCaptureParamConnection::Propagate(ICaptureParam* from, ICaptureParam* to, double last)
{
    if (m_paused)
        return;
    ++m_depth;
    // A nested call goes through only in absolute mode with the constraint on, where the other
    // side's answer may correct the origin. Otherwise it is dropped.
    const bool echo = (!m_constraint || m_diffMode) && m_depth >= 2;
    if (!echo && from && to) {
        const double x = from->GetValue();
        if (m_diffMode) {
            const double a = MapValue(from, to, last);
            const double b = MapValue(from, to, x);
            const IConstParamInfo& info = to->GetInfo();
            if (m_normalized) {
                const IParamPositionMapper& mapper = *info.GetPositionMapper();
                double q = mapper.ValueToPosition(to->GetValue()) + mapper.ValueToPosition(b) -
                           mapper.ValueToPosition(a);
                // With the other side at position 0.9 and a move from 0.2 to 0.5, 0.9 + 0.5 - 0.2
                // = 1.2 is limited to 1.0.
                q = std::max(std::min(q, 1.0), 0.0);
                to->SetValue(mapper.PositionToValue(q));
            } else {
                double v = to->GetValue() + b - a;
                v = std::max(std::min(v, info.GetMax()), info.GetMin());
                to->SetValue(v);
            }
        } else {
            const double y = MapValue(from, to, x);
            to->SetValue(y);
            const double taken = to->GetValue();
            // Covers a side already at its limit, which may raise no event. If 8 is written and 5
            // is kept, 5 is mapped back to the origin. The depth test lets only the outermost call
            // do this; the 0.0 is unused in absolute mode.
            if ((taken < y || taken > y) && m_constraint && m_depth < 2)
                Propagate(to, from, 0.0);
        }
        if (m_param1 && m_param2) {
            // Reading back what both sides really hold, clipping included, gives the base for the
            // next shift.
            m_last1 = m_param1->GetValue();
            m_last2 = m_param2->GetValue();
        }
    }
    --m_depth;
}

} // namespace Orlo::DataModel::Objects
