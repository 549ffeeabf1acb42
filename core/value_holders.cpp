/*
 * Small state holders that report changes through events: an enabled flag, a capture state, and a
 * text that pairs its own value event with an embedded capture state. Each change is stored before
 * its event fires, so a listener reading back sees the new state.
 */
#include "core/value_holders.h"

namespace Orlo::Core {

CEnable::CEnable(bool enabled) : m_enabled(enabled) {}

bool CEnable::IsEnabled() const
{
    return m_enabled;
}

IEventProvider* CEnable::GetEnableChangedEvent()
{
    return &m_event;
}

void CEnable::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Stored before the notification, so a listener that sets the same value again returns at the
    // test above instead of recursing.
    m_enabled = enabled;
    m_event.Notify();
}

IEventProvider* CCapture::GetBeginCaptureEvent()
{
    return &m_beginEvent;
}

IEventProvider* CCapture::GetEndCaptureEvent()
{
    return &m_endEvent;
}

bool CCapture::IsCaptured() const
{
    return m_captured;
}

void CCapture::BeginCapture()
{
    // Repeated begins fire nothing, so a single EndCapture ends the capture however many begins
    // came before.
    if (m_captured)
        return;
    m_captured = true;
    m_beginEvent.Notify();
}

void CCapture::EndCapture()
{
    if (!m_captured)
        return;
    m_captured = false;
    m_endEvent.Notify();
}

} // namespace Orlo::Core

namespace Orlo::DataModel {

CCaptureText::CCaptureText(const char* text) : m_text(text) {}

const char* CCaptureText::GetValue() const
{
    return m_text.GetString();
}

void CCaptureText::SetValue(const char* text)
{
    m_text.Assign(text, true);
    m_valueEvent.Notify();
}

Core::IEventProvider* CCaptureText::GetValueChangedEvent()
{
    return &m_valueEvent;
}

Core::IEventProvider* CCaptureText::GetBeginCaptureEvent()
{
    return m_capture.GetBeginCaptureEvent();
}

Core::IEventProvider* CCaptureText::GetEndCaptureEvent()
{
    return m_capture.GetEndCaptureEvent();
}

bool CCaptureText::IsCaptured() const
{
    return m_capture.IsCaptured();
}

void CCaptureText::BeginCapture()
{
    m_capture.BeginCapture();
}

void CCaptureText::EndCapture()
{
    m_capture.EndCapture();
}

} // namespace Orlo::DataModel
