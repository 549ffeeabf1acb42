#pragma once

#include <memory>
#include <vector>

#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/function_captures.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/param_capture.h"

namespace Orlo::DataModel::Objects {

// What the read-only parameters computed from other model objects share: their events, their
// description, and the gesture that begins with the first input's gesture and ends with the
// last one. Inputs are borrowed; the owner unbinds (Disconnect) or destroys the object first.
class CComputedParam : public virtual TIConstCaptureObjectWrapper<double, IConstParamInfo>
{
public:
    CComputedParam(const CComputedParam&) = delete;
    CComputedParam& operator=(const CComputedParam&) = delete;
    ~CComputedParam() override;

    // IValueChangedEventProvider
    Core::IEventProvider* GetValueChangedEvent() override { return &m_valueChangedEvent; }
    // IConstCapture: captured while any input is inside a gesture.
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCaptureEvent; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCaptureEvent; }
    bool IsCaptured() const override;
    // TIConstCaptureObject
    const IConstParamInfo& GetInfo() const override { return m_info; }
    char* GetValueText() const override;

protected:
    explicit CComputedParam(int inputCount);

    // Binds input slot to an object's value and gesture events (null unbinds). Unbinding an
    // input inside a gesture ends its share of the object's gesture.
    void BindInput(int slot, Core::IValueChangedEventProvider* values, Core::IConstCapture* gestures);
    // Whether reading input would read this object again: it is this object, or a computed
    // parameter whose inputs lead back here. Such an input is left unbound.
    bool LeadsBack(const IConstCaptureParam* input) const;
    CParamInfo& GetEditableInfo() { return m_info; }
    // Reads through the inputs; a read that comes back here, through a loop that passes objects
    // of other kinds (a selector listing this object), gives the description's default instead
    // of recursing without end.
    template <class Read> double ReadInputs(Read read) const
    {
        if (m_reading)
            return m_info.GetDefault();
        m_reading = true;
        const double value = read();
        m_reading = false;
        return value;
    }

private:
    struct CInput
    {
        Core::IValueChangedEventProvider* values = nullptr;
        Core::IConstCapture* gestures = nullptr;
        bool captured = false;
        std::unique_ptr<Core::ICommand> beginListener;
        std::unique_ptr<Core::ICommand> endListener;
    };

    bool Reaches(const CComputedParam& target) const;
    void NotifyValueChanged() { m_valueChangedEvent.Notify(); }
    void OnInputBeginCapture(int slot);
    void OnInputEndCapture(int slot);

    Core::CEventProvider m_valueChangedEvent;
    Core::CEventProvider m_beginCaptureEvent;
    Core::CEventProvider m_endCaptureEvent;
    CParamInfo m_info;
    std::vector<CInput> m_inputs;
    Core::TCommand<CComputedParam> m_valueListener{this, &CComputedParam::NotifyValueChanged};
    mutable bool m_reading = false;
};

// The value of a curve at an input parameter's value; its description is the curve's y axis.
// Without a curve or a parameter the value is the description's default.
class CCaptureCurveValueParam final : public CComputedParam
{
public:
    CCaptureCurveValueParam(IConstCaptureCurve* curve = nullptr, IConstCaptureParam* param = nullptr);
    ~CCaptureCurveValueParam() override;

    void SetCurve(IConstCaptureCurve* curve);
    void SetParam(IConstCaptureParam* param);

    // TIConstValue
    double GetValue() const override;
    // IDisconnect
    void Disconnect() override;

private:
    void OnCurveInfoChanged();

    IConstCaptureCurve* m_curve = nullptr;
    IConstCaptureParam* m_param = nullptr;
    Core::TCommand<CCaptureCurveValueParam> m_infoListener{this,
                                                           &CCaptureCurveValueParam::OnCurveInfoChanged};
};

// The value of a surface at two input parameters' values; its description is the surface's z
// axis. Without the surface or either parameter the value is the description's default.
class CCaptureSurfaceValueParam final : public CComputedParam
{
public:
    CCaptureSurfaceValueParam(IConstCaptureSurface* surface = nullptr, IConstCaptureParam* x = nullptr,
                              IConstCaptureParam* y = nullptr);
    ~CCaptureSurfaceValueParam() override;

    void SetSurface(IConstCaptureSurface* surface);
    void SetXParam(IConstCaptureParam* param);
    void SetYParam(IConstCaptureParam* param);

    // TIConstValue
    double GetValue() const override;
    // IDisconnect
    void Disconnect() override;

private:
    void OnSurfaceInfoChanged();

    IConstCaptureSurface* m_surface = nullptr;
    IConstCaptureParam* m_x = nullptr;
    IConstCaptureParam* m_y = nullptr;
    Core::TCommand<CCaptureSurfaceValueParam> m_infoListener{
        this, &CCaptureSurfaceValueParam::OnSurfaceInfoChanged};
};

} // namespace Orlo::DataModel::Objects
