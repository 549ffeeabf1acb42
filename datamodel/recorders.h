#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/memory_share.h"
#include "core/thread_invoker.h"
#include "datamodel/function_captures.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/param_capture.h"
#include "math/swept_values.h"
#include "system/performance_counter.h"

namespace Orlo::DataModel::Objects {

// The timer and clock of an object that samples another one periodically: one command
// registered with the timer provider (re-registered at every new period), and time stamps in
// seconds since construction, measured on the counter (null: the system's). The timer provider
// and the counter are borrowed and must outlive it.
class CSamplingClock
{
public:
    CSamplingClock(System::ITimerProvider* timers, const System::IPerformanceCounter* counter);
    CSamplingClock(const CSamplingClock&) = delete;
    CSamplingClock& operator=(const CSamplingClock&) = delete;
    ~CSamplingClock();

    // Stores max(ms, 1) as the period and registers command (taken over) with ms itself.
    void Register(int ms, std::unique_ptr<Core::ICommand> command);
    double GetPeriod() const { return m_period; }
    // Seconds since the clock started, with a single-precision mantissa as stored in the ring.
    double GetTime() const;
    void Start() { m_stopwatch.Start(); }

private:
    void Unregister();

    System::ITimerProvider* m_timers;
    std::unique_ptr<Core::ICommand> m_command;
    double m_period = 50.0;
    System::CPreciseCPUWatch m_stopwatch;
};

// A curve that records a parameter's recent history: every refresh period it appends (time,
// value) and offers the last seconds as a function of time before now. Read-only; runs on the
// timer provider's thread; borrows the parameter, which unbinds it (Disconnect) before dying.
class CCurveFromParamOverTime final
    : public virtual TIConstCaptureObjectWrapper<const Math::IFunction&, IConstCurveInfo>,
      public virtual Core::IRefreshTime
{
public:
    CCurveFromParamOverTime(IConstCaptureParam* param, System::ITimerProvider* timers,
                            const System::IPerformanceCounter* counter = nullptr);
    ~CCurveFromParamOverTime() override;

    void SetParam(IConstCaptureParam* param);
    // The skin's share its ring is charged to from now on (null: none) and the id a refusal
    // names; clears the history. The ring is charged as it grows: once the share refuses, the
    // curve keeps what it recorded and records no further until its span or refresh time
    // changes.
    void SetMemoryShare(std::shared_ptr<Core::CMemoryShare> share, const char* id);
    // Time axis length; clears the history.
    void SetDuration(int ms);
    // Name and comment a skin gives; the axes follow the recorded parameter.
    CCurveInfo& GetEditableInfo() { return m_info; }
    void SetPaused(bool paused) { m_recording = !paused; }
    bool IsPaused() const { return !m_recording; }
    const Math::CSweptValues& GetSweptValues() const { return m_swept; }
    // The timer command's body: one sample.
    void OnTimer();

    // IDisconnect: unbinds the parameter.
    void Disconnect() override;
    // IValueChangedEventProvider: fires at every sample.
    Core::IEventProvider* GetValueChangedEvent() override { return &m_valueChangedEvent; }
    // TIConstValue
    const Math::IFunction& GetValue() const override { return m_swept; }
    // IConstCapture: never captured.
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCaptureEvent; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCaptureEvent; }
    bool IsCaptured() const override { return false; }
    // TIConstCaptureObject
    const IConstCurveInfo& GetInfo() const override { return m_info; }
    char* GetValueText() const override;
    // IRefreshTime: re-registers the timer and clears the history, also for the current period.
    void SetRefreshTime(int ms) override;
    int GetRefreshTime() override { return int(m_clock.GetPeriod()); }

private:
    void OnParamInfoChanged();
    void ResetRing(unsigned points);

    IConstCaptureParam* m_param = nullptr;
    Core::CEventProvider m_valueChangedEvent;
    Core::CEventProvider m_beginCaptureEvent;
    Core::CEventProvider m_endCaptureEvent;
    Math::CSweptValues m_swept;
    CCurveInfo m_info;
    bool m_recording = true;
    Core::CMemoryCharge m_charge;
    bool m_refused = false;
    CSamplingClock m_clock;
    Core::TCommand<CCurveFromParamOverTime> m_infoListener{this,
                                                           &CCurveFromParamOverTime::OnParamInfoChanged};
};

// A surface that records a curve's recent shapes: every refresh period it appends (time, a copy
// of the curve's function); f(t, x) is the curve t seconds before now at x. Its ring (as it grows)
// and copies are charged to the skin's share when it has one: once they do not fit, it records
// no further until its span or refresh time changes.
class CCaptureSurfaceFromCurveOverTime final
    : public virtual TIConstCaptureObjectWrapper<const Math::IBinaryFunction&, IConstSurfaceInfo>,
      public virtual Core::IRefreshTime
{
public:
    CCaptureSurfaceFromCurveOverTime(IConstCaptureCurve* curve, System::ITimerProvider* timers,
                                     const System::IPerformanceCounter* counter = nullptr);
    ~CCaptureSurfaceFromCurveOverTime() override;

    void SetCurve(IConstCaptureCurve* curve);
    // As the curve recorder's.
    void SetMemoryShare(std::shared_ptr<Core::CMemoryShare> share, const char* id);
    // Name and comment a skin gives; the axes follow the recorded curve.
    CSurfaceInfo& GetEditableInfo() { return m_info; }
    void SetDuration(int ms);
    void SetPaused(bool paused) { m_recording = !paused; }
    bool IsPaused() const { return !m_recording; }
    const Math::CSweptCurvesFunction& GetSweptCurves() const { return m_swept; }
    void OnTimer();

    // IDisconnect
    void Disconnect() override;
    // IValueChangedEventProvider
    Core::IEventProvider* GetValueChangedEvent() override { return &m_valueChangedEvent; }
    // TIConstValue
    const Math::IBinaryFunction& GetValue() const override { return m_swept; }
    // IConstCapture
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCaptureEvent; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCaptureEvent; }
    bool IsCaptured() const override { return false; }
    // TIConstCaptureObject
    const IConstSurfaceInfo& GetInfo() const override { return m_info; }
    char* GetValueText() const override;
    // IRefreshTime
    void SetRefreshTime(int ms) override;
    int GetRefreshTime() override { return int(m_clock.GetPeriod()); }

private:
    void OnCurveInfoChanged();
    void ResetRing(unsigned points);

    IConstCaptureCurve* m_curve = nullptr;
    Core::CEventProvider m_valueChangedEvent;
    Core::CEventProvider m_beginCaptureEvent;
    Core::CEventProvider m_endCaptureEvent;
    Math::CSweptCurvesFunction m_swept;
    CSurfaceInfo m_info;
    bool m_recording = true;
    // The ring and the copies; what each slot's copy holds.
    Core::CMemoryCharge m_charge;
    std::vector<uint64_t> m_copyBytes;
    bool m_refused = false;
    CSamplingClock m_clock;
    Core::TCommand<CCaptureSurfaceFromCurveOverTime> m_infoListener{
        this, &CCaptureSurfaceFromCurveOverTime::OnCurveInfoChanged};
};

} // namespace Orlo::DataModel::Objects
