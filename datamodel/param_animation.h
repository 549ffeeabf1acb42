#pragma once

#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/time_links.h"

namespace Orlo::DataModel::Objects {

// A parameter that stands in front of another one (the target): what is written into it, the
// target glides to over the animation time (250 ms unless set), through an inner time link whose
// source is the animation. Gestures on the animation become one gesture on the target that ends
// after the glide. The animation copies the target's description and follows the target when it
// is changed elsewhere. Runs on the thread of its timer provider; borrows the target, the timer
// provider and the counter (null: the system's).
class CCaptureParamAnimation final : public virtual TICaptureObjectWrapper<double, IConstParamInfo>,
                                     public virtual Core::TIConnect<ICaptureParam>,
                                     public virtual Core::IEnable,
                                     public virtual IDisconnectAndPause,
                                     public virtual Core::IRefreshTime
{
public:
    CCaptureParamAnimation(System::ITimerProvider* timers, ICaptureParam* target = nullptr,
                           const System::IPerformanceCounter* counter = nullptr);
    CCaptureParamAnimation(const CCaptureParamAnimation&) = delete;
    CCaptureParamAnimation& operator=(const CCaptureParamAnimation&) = delete;
    ~CCaptureParamAnimation() override;

    // Stored (the time link's maximum at the longest); glides use it while the animation is enabled.
    void SetDuration(int ms);
    int GetDuration() const { return m_duration; }
    // -1 keeps the target's type, 0 to 3 replace it at the next connection or description change.
    void SetTypeOverride(int type) { m_typeOverride = type; }
    // The description a skin names; a connected target's range, type and texts replace it.
    CParamInfo& GetEditableInfo() { return m_info; }
    bool IsGliding() const { return m_link.IsGliding(); }

    // TIConstValue / TIValue: the animation's own value, not limited to the range; a NaN is
    // never stored.
    double GetValue() const override { return m_value; }
    void SetValue(double value) override;
    Core::IEventProvider* GetValueChangedEvent() override { return &m_valueChangedEvent; }

    // IConstCapture / ICapture
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCaptureEvent; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCaptureEvent; }
    bool IsCaptured() const override { return m_captured; }
    void BeginCapture() override;
    void EndCapture() override;

    // TIConstCaptureObject / TICaptureObject
    const IConstParamInfo& GetInfo() const override { return m_info; }
    char* GetValueText() const override;
    void SetValueText(const char* text) override;

    // TIConnect: a new target; the animation takes its description and value, no glide follows.
    bool Connect(ICaptureParam& target) override;

    // IConstEnable / IEnable: animated (enabled) or immediate. Switching to immediate completes
    // a running glide at once.
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }
    void SetEnabled(bool enabled) override;

    // IDisconnectAndPause: forgets the target; value and description stay.
    void SetPaused(bool paused) override { m_link.SetPaused(paused); }
    void Disconnect() override;

    // IRefreshTime
    void SetRefreshTime(int ms) override { m_link.SetRefreshTime(ms); }
    int GetRefreshTime() override { return m_link.GetRefreshTime(); }

private:
    void OnTargetValueChanged();
    void OnTargetInfoChanged();
    void CopyTargetInfo(const ICaptureParam& target);

    CParamInfo m_info;
    int m_typeOverride = -1;
    double m_value = 0.0;
    bool m_captured = false;
    bool m_enabled = true;
    int m_duration = 250;
    Core::CEventProvider m_valueChangedEvent;
    Core::CEventProvider m_beginCaptureEvent;
    Core::CEventProvider m_endCaptureEvent;
    Core::CEventProvider m_enableChangedEvent;
    CCaptureParamTimeLink m_link;
    Core::TCommand<CCaptureParamAnimation> m_targetValueListener{
        this, &CCaptureParamAnimation::OnTargetValueChanged};
    Core::TCommand<CCaptureParamAnimation> m_targetInfoListener{this,
                                                                &CCaptureParamAnimation::OnTargetInfoChanged};
    bool m_setting = false;
};

} // namespace Orlo::DataModel::Objects
