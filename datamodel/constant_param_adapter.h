#pragma once

#include "core/event_provider.h"
#include "core/ownership.h"
#include "datamodel/param_capture.h"
#include "math/function.h"

namespace Orlo::DataModel::Objects {

// Shows a math constant (the result of a formula, say) as a read-only parameter, so that viewers
// and links can use it. It fires none of its events itself: classes built on it decide when the
// value changed or a gesture runs. Single-thread, like CCaptureParam.
class CConstantToCaptureParamAdapter : public virtual IConstCaptureParam
{
public:
    // owned hands the constant over; null makes a constant 0 of the adapter's own.
    explicit CConstantToCaptureParamAdapter(const Math::IConstant* constant = nullptr, bool owned = true);
    CConstantToCaptureParamAdapter(const CConstantToCaptureParamAdapter&) = delete;
    CConstantToCaptureParamAdapter& operator=(const CConstantToCaptureParamAdapter&) = delete;
    ~CConstantToCaptureParamAdapter() override;

    // The description (continuous, range 0 to 0 until the owner sets it).
    CParamInfo& GetEditableInfo() { return m_info; }
    const Math::IConstant& GetConstant() const { return *m_constant.Get(); }

    // TIConstValue
    double GetValue() const override;

    // IValueChangedEventProvider
    Core::IEventProvider* GetValueChangedEvent() override;

    // IConstCapture
    Core::IEventProvider* GetBeginCaptureEvent() override;
    Core::IEventProvider* GetEndCaptureEvent() override;
    bool IsCaptured() const override;

    // TIConstCaptureObject: the converter's text and the unit, as a parameter gives it.
    const IConstParamInfo& GetInfo() const override;
    char* GetValueText() const override;

protected:
    void NotifyValueChanged() { m_valueChangedEvent.Notify(); }
    void NotifyBeginCapture() { m_beginCaptureEvent.Notify(); }
    void NotifyEndCapture() { m_endCaptureEvent.Notify(); }
    void SetCaptured(bool captured) { m_captured = captured; }

private:
    CParamInfo m_info;
    Core::TOwnership<const Math::IConstant> m_constant;
    bool m_captured = false;
    Core::CEventProvider m_valueChangedEvent;
    Core::CEventProvider m_beginCaptureEvent;
    Core::CEventProvider m_endCaptureEvent;
};

} // namespace Orlo::DataModel::Objects
