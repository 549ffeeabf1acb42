#pragma once

#include "core/command.h"
#include "core/event_provider.h"
#include "core/ownership.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/function_captures.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"

namespace Orlo::DataModel {

// Keeps a target model object in step with a source: source value changes are written into the
// target (Update) and source gestures are repeated on it. Borrows both objects: the creator
// disconnects or destroys the link before them. Starts disabled; no lock, everything runs on the
// thread that notifies the source, inside that notification.
template <class ISource, class ITarget>
class TBaseCaptureObjectLink : public virtual Core::IEnable, public virtual IDisconnectAndPause
{
public:
    TBaseCaptureObjectLink(ISource* source, ITarget* target)
    {
        SetSource(source);
        m_target = target;
    }
    TBaseCaptureObjectLink(const TBaseCaptureObjectLink&) = delete;
    TBaseCaptureObjectLink& operator=(const TBaseCaptureObjectLink&) = delete;
    ~TBaseCaptureObjectLink() override
    {
        ReleaseTarget();
        m_target = nullptr;
        SetSource(nullptr);
        m_enabled = false;
    }

    // Re-points the link: an enabled link is disabled against the old source and enabled
    // against the new one (the enable-changed event fires twice).
    void SetSource(ISource* source)
    {
        const bool enabled = m_enabled;
        static_cast<Core::IEnable*>(this)->SetEnabled(false);
        if (m_source) {
            m_source->GetValueChangedEvent()->Disconnect(&m_valueListener);
            m_source->GetBeginCaptureEvent()->Disconnect(&m_beginListener);
            m_source->GetEndCaptureEvent()->Disconnect(&m_endListener);
        }
        OnSourceChanging();
        m_source = source;
        if (m_source) {
            m_source->GetValueChangedEvent()->AddListener(&m_valueListener);
            m_source->GetBeginCaptureEvent()->AddListener(&m_beginListener);
            m_source->GetEndCaptureEvent()->AddListener(&m_endListener);
        }
        OnSourceChanged();
        static_cast<Core::IEnable*>(this)->SetEnabled(enabled);
    }

    // Re-points the target. A gesture forwarded to the old target is ended there, and a source
    // gesture still running is opened on the new one, so no target is left inside a gesture.
    void SetTarget(ITarget* target)
    {
        if (target != m_target)
            ReleaseTarget();
        OnTargetChanging();
        m_target = target;
        OnTargetChanged();
        if (m_target && m_enabled && !m_paused && !m_sourceCaptured && m_source && m_source->IsCaptured())
            OnSourceBeginCapture();
        if (!m_triggerOnModify && m_target)
            OnSourceValueChanged();
    }

    ISource* GetSource() const { return m_source; }
    ITarget* GetTarget() const { return m_target; }
    bool IsPaused() const { return m_paused; }
    bool IsSourceCaptured() const { return m_sourceCaptured; }

    // Written by the creator before enabling; a later change takes effect at the next event.
    void SetTriggerOnModify(bool triggerOnModify) { m_triggerOnModify = triggerOnModify; }
    bool GetTriggerOnModify() const { return m_triggerOnModify; }
    void SetCaptureForwarding(bool forwarding) { m_captureForwarding = forwarding; }
    bool GetCaptureForwarding() const { return m_captureForwarding; }

    // IConstEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }

    // IEnable
    void SetEnabled(bool enabled) override
    {
        if (enabled == m_enabled)
            return;
        ApplyEnabled(enabled);
        m_enableChangedEvent.Notify();
    }

    // IDisconnectAndPause: pausing keeps the registrations; resuming closes a forwarded gesture
    // and enables again, which re-opens it and re-synchronises the target.
    void SetPaused(bool paused) override
    {
        if (paused == m_paused)
            return;
        m_paused = paused;
        if (paused || !m_enabled)
            return;
        if (m_source)
            DisableSteps();
        m_enabled = false;
        ApplyEnabled(true);
    }

    // IDisconnect: forgets target and source; the enabled flag stays.
    void Disconnect() override
    {
        SetTarget(nullptr);
        SetSource(nullptr);
    }

protected:
    // Writes the source value (or its mapping) into the target.
    virtual void Update() = 0;
    virtual void OnEnabled() {}
    virtual void OnDisabled() {}
    virtual void OnSourceChanging() {}
    virtual void OnSourceChanged() {}
    virtual void OnTargetChanging() {}
    virtual void OnTargetChanged() {}

    virtual void OnSourceBeginCapture()
    {
        if (!m_enabled || m_paused || !m_target)
            return;
        m_sourceCaptured = true;
        if (m_captureForwarding)
            m_target->BeginCapture();
    }
    virtual void OnSourceValueChanged()
    {
        if (m_enabled && !m_paused)
            Update();
    }
    virtual void OnSourceEndCapture()
    {
        if (!m_enabled || m_paused || !m_target)
            return;
        m_sourceCaptured = false;
        if (m_captureForwarding)
            m_target->EndCapture();
    }

    void SetSourceCaptured(bool captured) { m_sourceCaptured = captured; }

private:
    void ApplyEnabled(bool enabled)
    {
        if (!m_source) {
            m_enabled = enabled;
            return;
        }
        if (enabled && !m_enabled) {
            m_enabled = true;
            if (m_source->IsCaptured())
                OnSourceBeginCapture();
            OnEnabled();
            if (!m_triggerOnModify)
                OnSourceValueChanged();
        } else if (!enabled) {
            DisableSteps();
        }
        m_enabled = enabled;
    }

    // Closes a forwarded gesture (whatever the forwarding setting) and leaves the link disabled.
    void DisableSteps()
    {
        const bool captured = m_sourceCaptured;
        m_enabled = false;
        if (captured) {
            m_sourceCaptured = false;
            if (m_target)
                m_target->EndCapture();
        }
        OnDisabled();
    }

    // Ends on the current target the gesture the link forwarded to it.
    void ReleaseTarget()
    {
        if (!m_sourceCaptured)
            return;
        m_sourceCaptured = false;
        if (m_target)
            m_target->EndCapture();
    }

    void ListenValueChanged() { OnSourceValueChanged(); }
    void ListenBeginCapture() { OnSourceBeginCapture(); }
    void ListenEndCapture() { OnSourceEndCapture(); }

    ISource* m_source = nullptr;
    ITarget* m_target = nullptr;
    bool m_triggerOnModify = false;
    bool m_sourceCaptured = false;
    Core::TCommand<TBaseCaptureObjectLink> m_valueListener{this, &TBaseCaptureObjectLink::ListenValueChanged};
    Core::TCommand<TBaseCaptureObjectLink> m_beginListener{this, &TBaseCaptureObjectLink::ListenBeginCapture};
    Core::TCommand<TBaseCaptureObjectLink> m_endListener{this, &TBaseCaptureObjectLink::ListenEndCapture};
    bool m_enabled = false;
    bool m_paused = false;
    bool m_captureForwarding = true;
    Core::CEventProvider m_enableChangedEvent;
};

// The link that copies the source value unchanged; the target keeps its own copy.
template <class ISource, class ITarget>
class TCaptureObjectLink : public TBaseCaptureObjectLink<ISource, ITarget>
{
public:
    using TBaseCaptureObjectLink<ISource, ITarget>::TBaseCaptureObjectLink;

protected:
    void Update() override
    {
        if (this->GetSource() && this->GetTarget())
            this->GetTarget()->SetValue(this->GetSource()->GetValue());
    }
};

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

class CCaptureCurveLink final : public TCaptureObjectLink<IConstCaptureCurve, ICaptureCurve>
{
public:
    using TCaptureObjectLink::TCaptureObjectLink;
};

class CCaptureSurfaceLink final : public TCaptureObjectLink<IConstCaptureSurface, ICaptureSurface>
{
public:
    using TCaptureObjectLink::TCaptureObjectLink;
};

class CCaptureStringLink final : public TCaptureObjectLink<IConstCaptureString, ICaptureString>
{
public:
    using TCaptureObjectLink::TCaptureObjectLink;
};

class CCaptureCustomPropertyLink final
    : public TCaptureObjectLink<IConstCaptureCustomProperty, ICaptureCustomProperty>
{
public:
    using TCaptureObjectLink::TCaptureObjectLink;
};

// The parameter link: the source value is mapped by a function (or a response curve), through
// both position mappers when normalized, mirrored when reversed, and in diff mode its change is
// added to the target's value (clamped to the target's range) instead of replacing it.
class CCaptureParamLink final : public TCaptureObjectLink<IConstCaptureParam, ICaptureParam>,
                                public virtual IReverse
{
public:
    CCaptureParamLink(IConstCaptureParam* source, ICaptureParam* target);
    ~CCaptureParamLink() override;

    // The option setters refresh the target at once (unless the link triggers on modification
    // only), also while the link is disabled or paused.
    // owned: the link deletes the function when it is replaced or when the link dies.
    void SetFunction(const Math::IFunction* function, bool owned);
    void SetResponseCurve(int kind);
    void SetNormalized(bool normalized);
    void SetMode(bool diff);
    bool IsDiffMode() const { return m_diffMode; }
    bool IsNormalized() const { return m_normalized; }

    // The value the target receives for source value x.
    double MapValue(double x) const;

    // IReverse
    void SetReverse(bool reverse) override;
    bool IsReverse() const override { return m_reverse; }
    Core::IEventProvider* GetReverseChangedEvent() override { return &m_reverseChangedEvent; }

protected:
    void Update() override;
    void OnEnabled() override;
    void OnTargetChanging() override;
    void OnTargetChanged() override;

private:
    void OnTargetInfoChanged();
    void Refresh();

    Core::TOwnership<const Math::IFunction> m_function;
    bool m_reverse = false;
    Core::CEventProvider m_reverseChangedEvent;
    bool m_normalized = false;
    bool m_diffMode = false;
    double m_lastSourceValue = 0.0;
    Core::TCommand<CCaptureParamLink> m_targetInfoListener{this, &CCaptureParamLink::OnTargetInfoChanged};
};

} // namespace Orlo::DataModel::Objects
