/*
 * Carries the gestures and values of one parameter over to another. Source events only post a
 * handler through the invoker; the handlers then do the work, reading the source's value as it is
 * when they run. A mapping writes its target only between a begin and an end it has handled
 * itself.
 */
#include "audio/pluginhost/actions/mapped_parameters.h"

#include <algorithm>
#include <cmath>

#include "core/thread_invoker.h"
#include "datamodel/position_mappers.h"

namespace Orlo::Audio::PluginHost {

void SetCapturedValue(DataModel::Objects::ICaptureParam* param, double value)
{
    if (!param)
        return;
    param->BeginCapture();
    param->SetValue(value);
    param->EndCapture();
}

CParameterListener::CParameterListener(System::IThreadInvoker* owner,
                                       DataModel::Objects::ICaptureParam* parameter)
    : m_parameter(parameter), m_owner(owner)
{
    if (!m_parameter)
        return;
    m_parameter->GetBeginCaptureEvent()->Connect(&m_onBegin);
    m_parameter->GetValueChangedEvent()->Connect(&m_onValue);
    m_parameter->GetEndCaptureEvent()->Connect(&m_onEnd);
}

CParameterListener::~CParameterListener()
{
    CParameterListener::Disconnect();
}

void CParameterListener::Disconnect()
{
    // The null pointer marks the disconnected state, so a repeated call, such as the destructor's,
    // does nothing.
    if (!m_parameter)
        return;
    m_parameter->GetBeginCaptureEvent()->Disconnect(&m_onBegin);
    m_parameter->GetValueChangedEvent()->Disconnect(&m_onValue);
    m_parameter->GetEndCaptureEvent()->Disconnect(&m_onEnd);
    m_parameter = nullptr;
}

void CParameterListener::Post(Core::ICommand& handler)
{
    // Tested when the event arrives: a handler already queued still runs later, so the mapping's
    // handlers check their pointers again.
    if (m_enabled.load() && m_owner)
        m_owner->InvokeAsync(&handler, false);
}

void CParameterListener::OnBeginCapture()
{
    Post(m_handleBegin);
}

void CParameterListener::OnValueChanged()
{
    Post(m_handleValue);
}

void CParameterListener::OnEndCapture()
{
    Post(m_handleEnd);
}

CMappedParameter::CMappedParameter(System::IThreadInvoker* owner, DataModel::Objects::ICaptureParam* source,
                                   DataModel::Objects::ICaptureParam* target, double rangeStart,
                                   double rangeEnd)
    : CParameterListener(owner, source), m_target(target), m_rangeStart(rangeStart), m_rangeEnd(rangeEnd)
{
    // The begin event of a capture already open was missed; without this call its value changes
    // would be ignored.
    if (source && source->IsCaptured())
        HandleBeginCapture();
}

void CMappedParameter::Disconnect()
{
    CParameterListener::Disconnect();
    // Only the gesture this mapping began is ended: a capture of the user's stays open.
    if (m_target && m_gesture)
        HandleEndCapture();
    m_target = nullptr;
}

// Rescales the range to 0..1 and clamps: with 0.25 to 0.75, 0.5 gives 0.5 and 0.9 gives 1. A
// reversed range inverts: with 1 to 0, 0.25 gives 0.75. An empty range yields its start, whatever
// the position.
double CMappedParameter::MapPosition(double position, double rangeStart, double rangeEnd)
{
    if (rangeEnd != rangeStart)
        position = (position - rangeStart) / (rangeEnd - rangeStart);
    else
        position = rangeStart;
    if (!(position >= 0.0)) // also NaN
        return 0.0;
    return std::min(position, 1.0);
}

void CMappedParameter::HandleBeginCapture()
{
    if (!m_target || m_gesture)
        return;
    m_gesture = true;
    m_target->BeginCapture();
}

void CMappedParameter::HandleValueChanged()
{
    DataModel::Objects::ICaptureParam* source = GetParameter();
    if (!source || !m_target || !m_gesture)
        return;
    const double position = MapPosition(
        source->GetInfo().GetPositionMapper()->ValueToPosition(source->GetValue()), m_rangeStart, m_rangeEnd);
    m_target->SetValue(m_target->GetInfo().GetPositionMapper()->PositionToValue(position));
}

void CMappedParameter::HandleEndCapture()
{
    if (!m_gesture)
        return;
    // Cleared before the call out, so a re-entrant Disconnect cannot end the capture twice.
    m_gesture = false;
    if (m_target)
        m_target->EndCapture();
}

} // namespace Orlo::Audio::PluginHost
