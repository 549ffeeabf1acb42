#pragma once

#include "core/command.h"
#include "core/event_provider.h"
#include "core/value_holders.h"
#include "datamodel/param_capture.h"
#include "datamodel/param_viewer_config.h"

// The bindings of parameter widgets: a viewer follows a parameter and keeps the position of its
// value (0 to 1) up to date; a control also turns positions the widget asks for into values and
// forwards the widget's edit gestures. The parameter is borrowed: it must outlive the binding or
// be disconnected first. GUI thread; listeners run inside the parameter's notifications.
namespace Orlo::DataModel::Controls {

// The read side. Its own capture (IConstCapture) is the gesture of the widget that owns it.
class IParamViewer : public virtual IParamViewerConfig, public virtual Core::IConstCapture
{
public:
    virtual Objects::IConstCaptureParam* GetParam() const = 0; // null when unbound
    virtual double GetPosition() const = 0;
    // Mirrors the gesture of the parameter itself (an automation or another widget).
    virtual Core::IConstCapture& GetParamCapture() = 0;
    virtual bool IsOutOfRange() const = 0;     // false when unbound
    virtual bool IsInVisibleRange() const = 0; // false when unbound
    virtual Core::IEventProvider* GetPositionChangedEvent() = 0;
};

// The edit side.
class IParamControl : public virtual IParamViewer,
                      public virtual Core::ICapture,
                      public virtual Core::IEnable,
                      public virtual Core::IConstEnable
{
public:
    // Ignored while disabled or unbound; clamped to 0 to 1 and mapped to a value.
    virtual void SetPosition(double position) = 0;
    virtual void ResetToDefault() = 0;
    Core::ICapture& GetParamCapture() override = 0;
    virtual void SetFineMode(bool on) = 0;
    virtual bool IsFineMode() const = 0;
    virtual void SetFineRatio(int ratio) = 0; // below 1 stores 1
    virtual int GetFineRatio() const = 0;
    Objects::ICaptureParam* GetParam() const override = 0;
    // How many steps one page key moves.
    virtual double GetPageFactor() const = 0;
};

// The viewer shared by CParamViewer and CParamControl: the configuration plus the position of the
// bound parameter's value, recomputed on every change of the value or of the configuration.
class CBaseParamViewer : public CParamViewerConfig, public virtual IParamViewer
{
public:
    explicit CBaseParamViewer(Objects::IConstCaptureParam* param);
    ~CBaseParamViewer() override;

    // Recomputes the position; the event fires only when it changed (a NaN never counts).
    void Update();

    // IParamViewer
    Objects::IConstCaptureParam* GetParam() const override { return m_param; }
    double GetPosition() const override { return m_position; }
    Core::IConstCapture& GetParamCapture() override { return m_paramCapture; }
    bool IsOutOfRange() const override;
    bool IsInVisibleRange() const override;
    Core::IEventProvider* GetPositionChangedEvent() override { return &m_positionChanged; }

    // IConstCapture
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCapture; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCapture; }
    bool IsCaptured() const override { return m_captured; }

    // IDisconnect
    void Disconnect() override { SetParam(nullptr); }

protected:
    // Moves the listeners to param (null unbinds; the position keeps its last value).
    void SetParam(Objects::IConstCaptureParam* param);

    Core::CEventProvider m_beginCapture;
    Core::CEventProvider m_endCapture;
    bool m_captured = false;
    Core::CCapture m_paramCapture;

private:
    void DetachParam();
    void BeginParamCapture() { m_paramCapture.BeginCapture(); }
    void EndParamCapture() { m_paramCapture.EndCapture(); }

    double m_position = 0;
    Objects::IConstCaptureParam* m_param = nullptr;
    Core::CEventProvider m_positionChanged;
    Core::TCommand<CBaseParamViewer> m_valueListener{this, &CBaseParamViewer::Update};
    Core::TCommand<CBaseParamViewer> m_beginListener{this, &CBaseParamViewer::BeginParamCapture};
    Core::TCommand<CBaseParamViewer> m_endListener{this, &CBaseParamViewer::EndParamCapture};
    Core::TCommand<CBaseParamViewer> m_configListener{this, &CBaseParamViewer::Update};
};

// A display's binding to a read-only parameter.
class CParamViewer final : public CBaseParamViewer,
                           public virtual Core::TIConnect<Objects::IConstCaptureParam>
{
public:
    explicit CParamViewer(Objects::IConstCaptureParam* param = nullptr) : CBaseParamViewer(param) {}

    // TIConnect
    bool Connect(Objects::IConstCaptureParam& param) override
    {
        SetParam(&param);
        return true;
    }
};

// An editor's binding to a writable parameter. A gesture begins here before it reaches the
// parameter and ends at the parameter before it ends here.
class CParamControl : public CBaseParamViewer,
                      public virtual IParamControl,
                      public virtual Core::TIConnect<Objects::ICaptureParam>
{
public:
    explicit CParamControl(Objects::ICaptureParam* param = nullptr);
    ~CParamControl() override;

    // IParamControl
    void SetPosition(double position) override;
    void ResetToDefault() override;
    Core::ICapture& GetParamCapture() override { return m_paramCapture; }
    void SetFineMode(bool on) override;
    bool IsFineMode() const override { return m_fineMode; }
    void SetFineRatio(int ratio) override;
    int GetFineRatio() const override { return m_fineRatio; }
    Objects::ICaptureParam* GetParam() const override { return m_writable; }
    double GetPageFactor() const override { return m_pageFactor; }

    // ICapture
    void BeginCapture() override;
    void EndCapture() override;

    // IConstEnable / IEnable
    bool IsEnabled() const override { return m_enable.IsEnabled(); }
    Core::IEventProvider* GetEnableChangedEvent() override { return m_enable.GetEnableChangedEvent(); }
    void SetEnabled(bool enabled) override { m_enable.SetEnabled(enabled); }

    // TIConnect / IDisconnect
    bool Connect(Objects::ICaptureParam& param) override;
    void Disconnect() override;

private:
    void Rebind(Objects::ICaptureParam* param);

    Core::CEnable m_enable{true};
    Objects::ICaptureParam* m_writable;
    double m_pageFactor = 5.0;
    int m_fineRatio = 10;
    bool m_fineMode = false;
};

} // namespace Orlo::DataModel::Controls
