#pragma once

#include <algorithm>

#include "core/command.h"
#include "core/scope_tree.h"
#include "core/thread_invoker.h"
#include "datamodel/capture_links.h"
#include "system/performance_counter.h"

namespace Orlo::DataModel {

// A link whose target glides linearly to the source value over a duration, stepping on a
// periodic timer and measuring real elapsed time on a stopwatch, so late or dropped ticks
// neither lengthen nor shorten a glide. The target's gesture stays open until the glide ends.
// The timer provider and the counter are borrowed (a null counter is the system's) and must
// outlive the link; everything runs on the timer provider's thread.
template <class ISource, class ITarget>
class TCaptureObjectTimeLink : public TBaseCaptureObjectLink<ISource, ITarget>,
                               public virtual Core::IRefreshTime
{
    using Base = TBaseCaptureObjectLink<ISource, ITarget>;

public:
    static constexpr int kDefaultRefreshTimeMs = 50;
    static constexpr double kDefaultDurationMs = 250.0;
    // Periods below this run at it, as the skin's timers do: 0 would tick without pause on a
    // provider that takes it as it stands.
    static constexpr int kMinimumRefreshTimeMs = 10;
    // Longer glides take this long: a glide holds its target's gesture open, and one of days
    // would keep the host's edit open for good.
    static constexpr int kMaximumDurationMs = 10 * 60 * 1000;

    TCaptureObjectTimeLink(System::ITimerProvider* timers, ISource* source, ITarget* target,
                           const System::IPerformanceCounter* counter = nullptr)
        : Base(source, target), m_stopwatch(counter), m_timers(timers)
    {
        TCaptureObjectTimeLink::SetRefreshTime(kDefaultRefreshTimeMs);
    }
    ~TCaptureObjectTimeLink() override
    {
        if (m_timers)
            m_timers->RemoveTimer(&m_timerCommand, false);
    }

    // Glide length in milliseconds, kMaximumDurationMs at the longest; 0 or less sets the target
    // at once, and completes a glide that is running.
    virtual void SetDuration(int ms)
    {
        const double duration = std::min(ms, kMaximumDurationMs);
        if (duration == m_duration)
            return;
        const double old = m_duration;
        m_duration = duration;
        if (duration <= 0 && old > 0 && !this->IsPaused())
            OnTimer();
    }
    double GetDuration() const { return m_duration; }
    bool IsGliding() const { return m_glideRunning; }
    bool IsInStep() const { return m_inStep; }
    bool IsEndOfCapturePending() const { return m_endOfCapturePending; }

    // The timer command's body: one step of the running glide; nothing while its scope is stopped.
    void OnTimer()
    {
        if (!m_glideRunning || !m_scopeHooks.IsScopeRunning())
            return;
        double fraction = 1.0;
        if (m_duration > 0)
            fraction =
                System::TicksToMilliseconds(m_stopwatch.GetElapsedTicks(), m_stopwatch.GetFrequency()) /
                m_duration;
        fraction = std::max(std::min(fraction, 1.0), 0.0);
        if (fraction == 1.0)
            m_glideRunning = false;
        m_inStep = true;
        const bool more = StepGlide(fraction);
        m_inStep = false;
        if (more && fraction < 1.0)
            return;
        if (fraction == 1.0 && m_glideRunning)
            return; // the step's write started a new glide
        // Also after a last step the target limited: the glide is over, and a gesture whose end
        // waited for it must end now rather than stay open.
        m_glideRunning = false;
        DeliverPendingEnd();
    }

    // IRefreshTime: re-registers the timer at a new period, kMinimumRefreshTimeMs at the
    // shortest; the period read back is the one given.
    void SetRefreshTime(int ms) override
    {
        if (ms == m_refreshTime)
            return;
        m_refreshTime = ms;
        if (!m_timers)
            return;
        m_timers->RemoveTimer(&m_timerCommand, false);
        m_timers->AddTimer(std::max(ms, kMinimumRefreshTimeMs), &m_timerCommand);
    }
    int GetRefreshTime() override { return m_refreshTime; }

protected:
    // Remembers where the glide starts and ends; false when there is nothing to glide.
    virtual bool StartGlide() = 0;
    // Writes the target for the fraction (0 to 1) of the glide; false once it holds the end value.
    virtual bool StepGlide(double fraction) = 0;

    void Update() override
    {
        m_stopwatch.Start();
        m_glideRunning = StartGlide();
        if (!m_glideRunning)
            DeliverPendingEnd();
        if (m_duration <= 0)
            OnTimer();
    }

    void OnSourceBeginCapture() override
    {
        if (this->IsSourceCaptured())
            return;
        if (this->IsEnabled() && !this->IsPaused() && this->GetTarget()) {
            this->SetSourceCaptured(true);
            if (this->GetCaptureForwarding())
                this->GetTarget()->BeginCapture();
        }
        m_endOfCapturePending = false;
    }

    void OnSourceEndCapture() override
    {
        if (!this->IsSourceCaptured())
            return;
        if (m_glideRunning) {
            m_endOfCapturePending = true;
            return;
        }
        if (this->IsEnabled() && !this->IsPaused() && this->GetTarget()) {
            this->SetSourceCaptured(false);
            if (this->GetCaptureForwarding())
                this->GetTarget()->EndCapture();
        }
    }

private:
    // The scope it was built in stopped (a retired collection item): the glide stops where it is
    // and the gesture it held open ends. The item's link pauses with it, and its resume
    // synchronises the target again.
    void StopGlide()
    {
        m_glideRunning = false;
        DeliverPendingEnd();
    }

    // The deferred end does not look at capture forwarding: a target outside a gesture ignores it.
    void DeliverPendingEnd()
    {
        if (!m_endOfCapturePending)
            return;
        m_endOfCapturePending = false;
        this->SetSourceCaptured(false);
        if (this->GetTarget())
            this->GetTarget()->EndCapture();
    }

    System::CPreciseCPUWatch m_stopwatch;
    bool m_glideRunning = false;
    bool m_inStep = false;
    bool m_endOfCapturePending = false;
    System::ITimerProvider* m_timers;
    double m_duration = kDefaultDurationMs;
    int m_refreshTime = 0;
    Core::TCommand<TCaptureObjectTimeLink> m_timerCommand{this, &TCaptureObjectTimeLink::OnTimer};
    Core::CScopeHooks m_scopeHooks{[this] { StopGlide(); }, {}};
};

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

// The time link between two parameters.
class CCaptureParamTimeLink final : public TCaptureObjectTimeLink<IConstCaptureParam, ICaptureParam>
{
public:
    CCaptureParamTimeLink(System::ITimerProvider* timers, IConstCaptureParam* source, ICaptureParam* target,
                          const System::IPerformanceCounter* counter = nullptr);

protected:
    bool StartGlide() override;
    bool StepGlide(double fraction) override;

private:
    double m_startValue = 0.0;
    double m_endValue = 0.0;
};

} // namespace Orlo::DataModel::Objects
