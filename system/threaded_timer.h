#pragma once

#include "core/event_provider.h"
#include "core/thread_invoker.h"
#include "core/value_holders.h"
#include "system/message_loop.h"
#include "system/performance_counter.h"
#include "system/timer_serializer.h"

namespace Orlo::System {

// A timer provider whose ticks are counted on a message loop of its own while the commands run
// on the thread of a given invoker; a command's next run is posted only after its previous run
// happened there (or after 16 skipped ticks). Enabled means the loop's thread runs; disabled
// keeps the timers, which resume with it. Timers are added and removed on the invoker's thread;
// the invoker is borrowed and must outlive the timer.
class CThreadedTimer : public virtual ITimerProvider,
                       public virtual Core::IEnable,
                       public virtual Core::IConstEnable
{
public:
    // The counter (borrowed) times the ticks; null uses the system's.
    CThreadedTimer(IThreadInvoker* invoker, bool enabled, const IPerformanceCounter* counter = nullptr);
    CThreadedTimer(const CThreadedTimer&) = delete;
    CThreadedTimer& operator=(const CThreadedTimer&) = delete;
    ~CThreadedTimer() override;

    // ITimerProvider
    void AddTimer(int periodMs, Core::ICommand* command) override;
    void RemoveTimer(Core::ICommand* command, bool destroy) override;

    // IConstEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChanged; }

    // IEnable
    void SetEnabled(bool enabled) override;

private:
    IThreadInvoker* m_invoker;
    CMessageLoop m_loop;
    CTimerWithThreadSynchronization m_timer; // after the loop: leaves it before it goes
    bool m_enabled;
    Core::CEventProvider m_enableChanged;
};

} // namespace Orlo::System
