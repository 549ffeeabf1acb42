#pragma once

#include <memory>

#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/param_capture.h"

namespace Orlo::Math {
class IFunction;
} // namespace Orlo::Math

namespace Orlo::DataModel::Objects {

// Couples two parameters both ways: a change of either is mapped into the other, and gestures
// travel across. Parameter 1 drives parameter 2 through the response curve's forward function,
// parameter 2 drives parameter 1 through its inverse, so the echo of a write maps back to the
// value that caused it. With the constraint on, a value the other side refuses (its range is
// smaller) is pushed back. Listens only while enabled with both parameters set; borrows both.
class CCaptureParamConnection final : public virtual Core::IEnable,
                                      public virtual IReverse,
                                      public virtual IDisconnectAndPause
{
public:
    CCaptureParamConnection(ICaptureParam* param1 = nullptr, ICaptureParam* param2 = nullptr);
    CCaptureParamConnection(const CCaptureParamConnection&) = delete;
    CCaptureParamConnection& operator=(const CCaptureParamConnection&) = delete;
    ~CCaptureParamConnection() override;

    // Re-point one side; an enabled connection re-synchronises parameter 2 from parameter 1.
    void SetParam1(ICaptureParam* param);
    void SetParam2(ICaptureParam* param);

    void SetResponseCurve(int kind);
    void SetMode(bool diff);
    bool IsDiffMode() const { return m_diffMode; }
    void SetNormalized(bool normalized);
    void SetConstraint(bool constraint) { m_constraint = constraint; }

    // IConstEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }
    // IEnable
    void SetEnabled(bool enabled) override;
    // IReverse
    void SetReverse(bool reverse) override;
    bool IsReverse() const override { return m_reverse; }
    Core::IEventProvider* GetReverseChangedEvent() override { return &m_reverseChangedEvent; }
    // IDisconnectAndPause: pausing stops values, not gestures; resuming re-synchronises.
    void SetPaused(bool paused) override;
    void Disconnect() override;

private:
    void OnParam1BeginCapture();
    void OnParam1ValueChanged();
    void OnParam1EndCapture();
    void OnParam2BeginCapture();
    void OnParam2ValueChanged();
    void OnParam2EndCapture();

    double MapValue(ICaptureParam* from, ICaptureParam* to, double x) const;
    void Propagate(ICaptureParam* from, ICaptureParam* to, double last);
    void Register(ICaptureParam* param, Core::TCommand<CCaptureParamConnection>* listeners);
    void Unregister(ICaptureParam* param, Core::TCommand<CCaptureParamConnection>* listeners);

    ICaptureParam* m_param1;
    ICaptureParam* m_param2;
    // Value-changed, begin-capture and end-capture listeners of parameter 1, then of parameter 2.
    Core::TCommand<CCaptureParamConnection> m_listeners1[3] = {
        {this, &CCaptureParamConnection::OnParam1ValueChanged},
        {this, &CCaptureParamConnection::OnParam1BeginCapture},
        {this, &CCaptureParamConnection::OnParam1EndCapture}};
    Core::TCommand<CCaptureParamConnection> m_listeners2[3] = {
        {this, &CCaptureParamConnection::OnParam2ValueChanged},
        {this, &CCaptureParamConnection::OnParam2BeginCapture},
        {this, &CCaptureParamConnection::OnParam2EndCapture}};
    bool m_registered = false;
    bool m_enabled = false;
    const Math::IFunction* m_forward = nullptr;
    const Math::IFunction* m_inverse = nullptr;
    bool m_reverse = false;
    Core::CEventProvider m_reverseChangedEvent;
    bool m_normalized = false;
    bool m_constraint = false;
    int m_depth = 0;
    bool m_diffMode = false;
    double m_last1 = 0.0;
    double m_last2 = 0.0;
    Core::CEventProvider m_enableChangedEvent;
    bool m_paused = false;
    bool m_openedOn2 = false;
    bool m_openedOn1 = false;
};

} // namespace Orlo::DataModel::Objects
