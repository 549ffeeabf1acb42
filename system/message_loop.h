#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <boost/unordered_map.hpp>

#include "core/command.h"
#include "core/locks.h"
#include "core/thread_invoker.h"
#include "core/work_clock.h"
#include "system/events.h"
#include "system/performance_counter.h"
#include "system/synchronous_calls.h"
#include "system/thread_object.h"
#include "system/timer_serializer.h"

namespace Orlo::System {

// A thread of its own that runs posted calls and periodic commands, one at a time. Each pass of
// the loop runs one posted call, then one due timer, until neither is left; then it sleeps until
// a call arrives or the earliest timer is due. A timer's period counts from the start of its
// command's previous run; missed periods are not made up. While a command of the loop waits in a
// synchronous call to another thread, the loop's thread still runs the synchronous calls made to
// the loop (see synchronous_calls.h). Any thread may post calls and add or remove timers.
// Destroy the loop from another thread than its own.
class CMessageLoop : public virtual IThreadInvoker,
                     public virtual ITimerProvider,
                     public virtual IPreciseTimerProvider
{
public:
    // The counter (borrowed, must outlive the loop) times the timers; null uses the system's.
    explicit CMessageLoop(const IPerformanceCounter* counter = nullptr);
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;
    // Stops the thread; queued calls are dropped unrun and their synchronous callers released
    // with false; timer commands stay their owners'.
    ~CMessageLoop() override;

    // Starts the thread (priority as CThread::Start) and returns once it runs. False when the
    // loop runs already or no thread could be made.
    bool Start(float priority);
    // The thread leaves after the work in progress; calls and timers stay for a later Start.
    // Returns at once on the loop's own thread, otherwise after the thread ended.
    void Stop();
    // The loop's thread is running.
    bool IsAlive() const { return m_alive.load(); }
    // Posted calls that have not started yet.
    int GetQueuedCallCount();
    // Runs, once each, the timers due at the counter's present reading before returning: for a
    // loop on a counter its caller moves. From another thread it waits while the loop runs the
    // timers. False, with nothing run, when the loop is not running, when called from a timer's
    // command, and when served while such a command waits in a synchronous call (see
    // synchronous_calls.h): no timer runs inside another's command.
    bool RunDueTimers();

    // Serves any number of timers in steps of 10 ms from one timer of this loop.
    CTimerSerializer& GetTimerSerializer() { return m_timerSerializer; }
    // Each call and timer run on the loop's thread is a turn of clock (core/work_clock.h; null:
    // none): a skin's worker is timed as its skin's other calls are, and its processor time
    // counts in the share of the skin's own threads; past that share the loop runs nothing but
    // the calls their callers wait for until it falls back. Any thread.
    void SetWorkClock(std::shared_ptr<Core::CWorkClock> clock);

    // IThreadInvoker
    // On the loop's thread runs the command at once; elsewhere waits until the loop ran it (a
    // loop not started yet: until it runs). Once its thread ran and left (stopped), the caller
    // runs it. False for a null command and when the loop is destroyed before it ran the call.
    bool InvokeSync(Core::ICommand* command, bool takeOwnership) override;
    // Also on the loop's thread: the call runs after the current work.
    bool InvokeAsync(Core::ICommand* command, bool takeOwnership) override;
    bool IsInvokerThread() override;
    // An asynchronous call whose poster waits for it all the same (it must run between two runs
    // of the loop's work, not inside one), or one that must keep its order with such calls (a
    // worker's start before its stop): it runs also while the loop's share is spent.
    bool InvokeAwaited(Core::ICommand* command, bool takeOwnership);

    // ITimerProvider
    void AddTimer(int periodMs, Core::ICommand* command) override;
    void RemoveTimer(Core::ICommand* command, bool destroy) override;

    // IPreciseTimerProvider
    // Adding a registered command again re-arms it with the new period, counting from now.
    // A period of 0 or less makes the command due at every pass; NaN is ignored.
    void AddPreciseTimer(double periodMs, Core::ICommand* command) override;
    // Waits for a run of the command in progress on the loop's thread (unless called there); a
    // command may remove itself while it runs.
    void RemovePreciseTimer(Core::ICommand* command, bool destroy) override;

private:
    struct CTimerEntry;

    void RunWaitingSyncCalls();

    void Run();
    // False, deleting an owned command, once the loop is being destroyed.
    // unserved (with a synchronous call only): set, with nothing queued, when the loop's thread
    // has ended, so that the caller runs the call itself.
    bool Post(Core::ICommand* command, bool takeOwnership, CSyncCallWait* sync, bool* unserved = nullptr,
              bool awaited = false);
    std::unique_ptr<CPostedCall> TakeCall(bool syncOnly, bool awaitedToo = false);
    bool RunNextCall();
    bool RunNextDueTimer();
    // Queues the timers that are due unless some are queued still, and returns how long to sleep
    // (-1: until woken).
    double ScanTimers();
    void DrainDueTimers();
    void RemoveFromDueList(CTimerEntry* entry);
    std::shared_ptr<Core::CWorkClock> GetWorkClock();
    int64_t BackgroundRestNs();

    const IPerformanceCounter* m_counter;

    CCriticalSection m_queueLock;
    CPostedCalls m_calls;
    bool m_closing = false;                    // under the queue lock
    bool m_ended = false;                      // its thread ran and left; under the queue lock
    std::shared_ptr<CThreadSyncCalls> m_owner; // the running thread's, under the queue lock
    // Serves the synchronous calls while the loop's thread waits in one of its own.
    TSyncCallSource<CMessageLoop> m_syncSource{*this, &CMessageLoop::RunWaitingSyncCalls};

    // A plain mutex: no command ever runs under it.
    std::mutex m_timerMutex;
    std::condition_variable m_timerRunEnded;
    boost::unordered_map<Core::ICommand*, std::unique_ptr<CTimerEntry>> m_timers;
    std::deque<CTimerEntry*> m_dueList;
    CTimerEntry* m_runningEntry = nullptr;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_alive{false};
    std::atomic<uint32_t> m_loopThreadId{0}; // set while Run runs
    CWaitableEvent m_wake{false};
    CEvent m_started{false};
    std::mutex m_controlMutex; // serialises Start and Stop from other threads
    std::unique_ptr<CCommandThread> m_thread;

    CTimerSerializer m_timerSerializer;
    std::shared_ptr<Core::CWorkClock> m_workClock; // under the queue lock
};

// A message loop whose thread starts with it, at the default priority.
class CMessageLoopThread : public CMessageLoop
{
public:
    explicit CMessageLoopThread(const IPerformanceCounter* counter = nullptr);
};

} // namespace Orlo::System
