#include "system/message_loop.h"

#include <algorithm>
#include <cmath>

#include "system/platform/threads.h"

namespace Orlo::System {

struct CMessageLoop::CTimerEntry
{
    CTimerEntry(int64_t start, int64_t period, Core::ICommand* command)
        : start(start), period(period), command(command)
    {
    }

    // Ticks since the start of the command's last run; 0 while queued, so that it cannot become
    // due twice. Read from one counter reading per scan: a watch measuring its own overhead
    // from two readings would lengthen the period by any pause of the thread between them.
    int64_t Elapsed(int64_t now) const { return queued || now < start ? 0 : now - start; }

    int64_t start;  // counter reading at the start of the last run (or the registration)
    int64_t period; // ticks
    Core::ICommand* command;
    bool queued = false;  // in the due list
    bool removed = false; // removed while its command ran; the loop deletes it afterwards
};

CMessageLoop::CMessageLoop(const IPerformanceCounter* counter)
    : m_counter(counter ? counter : &GetSystemPerformanceCounter()),
      m_thread(std::make_unique<CCommandThread>(new Core::TCommand<CMessageLoop>(this, &CMessageLoop::Run),
                                                true, false)),
      m_timerSerializer(this, true)
{
}

CMessageLoop::~CMessageLoop()
{
    Stop();

    CPostedCalls calls;
    {
        Core::CScopedLock lock(m_queueLock);
        m_closing = true;
        calls.Swap(m_calls);
    }
    // Callers still waiting in InvokeSync would otherwise hang for ever.
    calls.DropAll();

    {
        std::lock_guard lock(m_timerMutex);
        m_dueList.clear();
        m_timers.clear();
    }
    Core::ForgetMutex(&m_timerMutex);
    Core::ForgetMutex(&m_controlMutex);
}

bool CMessageLoop::Start(float priority)
{
    if (IsInvokerThread())
        return false;
    std::lock_guard control(m_controlMutex);
    if (m_alive.load()) {
        if (m_running.load())
            return false;
        // A thread stopped from inside is still on its way out.
        m_thread->Wait(-1);
    }
    // Cleared here rather than when the thread leaves: a call posted before Start may stop the
    // loop before this thread has seen the event set, and Start would then wait for ever.
    m_started.Reset();
    m_running.store(true);
    m_thread->Start(priority);
    if (m_thread->GetThreadId() == 0) {
        m_running.store(false);
        return false;
    }
    m_started.Wait(-1);
    return true;
}

void CMessageLoop::Stop()
{
    if (IsInvokerThread()) {
        m_running.store(false);
        m_wake.Set();
        return;
    }
    std::lock_guard control(m_controlMutex);
    m_running.store(false);
    m_wake.Set();
    m_thread->Wait(-1);
}

bool CMessageLoop::IsInvokerThread()
{
    const uint32_t id = m_loopThreadId.load();
    return id != 0 && id == Platform::GetCurrentThreadId();
}

int CMessageLoop::GetQueuedCallCount()
{
    Core::CScopedLock lock(m_queueLock);
    return m_calls.GetCount();
}

bool CMessageLoop::Post(Core::ICommand* command, bool takeOwnership, CSyncCallWait* sync, bool* unserved,
                        bool awaited)
{
    std::shared_ptr<CThreadSyncCalls> owner;
    bool closing = false;
    {
        Core::CScopedLock lock(m_queueLock);
        if (sync && unserved && m_ended && !m_closing) {
            *unserved = true;
            return false;
        }
        closing = m_closing;
        if (!closing) {
            m_calls.Add(command, takeOwnership, sync, awaited);
            if (sync)
                owner = m_owner;
            // Woken under the queue lock: once the lock is released a destructor on another
            // thread may drop the call, release a synchronous caller and free the event.
            m_wake.Set();
        }
    }
    if (closing) {
        if (takeOwnership)
            delete command;
        return false;
    }
    // The loop's thread may be waiting in a synchronous call of its own.
    if (owner)
        owner->Notify();
    return true;
}

bool CMessageLoop::InvokeSync(Core::ICommand* command, bool takeOwnership)
{
    // A loop whose thread ran and left serves nothing until it starts again: its owner takes its
    // objects apart from its own thread then (a worker's model cleared after its loop stopped,
    // whose proxies disconnect through it), so the caller runs the call, which would otherwise
    // wait for ever. A loop never started keeps the call for its start.
    bool unserved = false;
    const bool result = InvokeSyncThroughPost(
        command, takeOwnership, IsInvokerThread(), [&](Core::ICommand* call, bool owned, CSyncCallWait* wait) {
            return Post(call, owned, wait, &unserved);
        });
    if (!unserved)
        return result;
    CPostedCall::RunHere(command, takeOwnership);
    return true;
}

bool CMessageLoop::InvokeAsync(Core::ICommand* command, bool takeOwnership)
{
    return command && Post(command, takeOwnership, nullptr);
}

bool CMessageLoop::InvokeAwaited(Core::ICommand* command, bool takeOwnership)
{
    return command && Post(command, takeOwnership, nullptr, nullptr, true);
}

void CMessageLoop::AddTimer(int periodMs, Core::ICommand* command)
{
    AddPreciseTimer(static_cast<double>(periodMs), command);
}

void CMessageLoop::RemoveTimer(Core::ICommand* command, bool destroy)
{
    RemovePreciseTimer(command, destroy);
}

void CMessageLoop::AddPreciseTimer(double periodMs, Core::ICommand* command)
{
    if (!command || std::isnan(periodMs))
        return;
    const int64_t period = MillisecondsToTicks(periodMs, m_counter->GetFrequency());
    const int64_t now = m_counter->GetTicks();
    auto entry = std::make_unique<CTimerEntry>(now, period, command);
    {
        std::lock_guard lock(m_timerMutex);
        auto [slot, added] = m_timers.try_emplace(command);
        if (added) {
            slot->second = std::move(entry);
        } else {
            // Re-arm: the new period counts from now.
            CTimerEntry* existing = slot->second.get();
            existing->period = period;
            existing->start = now;
            RemoveFromDueList(existing);
        }
    }
    m_wake.Set();
}

void CMessageLoop::RemovePreciseTimer(Core::ICommand* command, bool destroy)
{
    if (!command)
        return;
    std::unique_ptr<CTimerEntry> unlinked;
    {
        std::unique_lock lock(m_timerMutex);
        auto found = m_timers.find(command);
        if (found != m_timers.end()) {
            CTimerEntry* entry = found->second.get();
            RemoveFromDueList(entry);
            if (entry == m_runningEntry) {
                // Its command runs right now: the loop deletes the entry once the run is over,
                // so that a command removing itself leaves the loop intact.
                entry->removed = true;
                found->second.release();
            } else {
                unlinked = std::move(found->second);
            }
            m_timers.erase(found);
        }
        // Without holding the lock while waiting, so that the running command may add or
        // remove timers itself.
        if (!IsInvokerThread()) {
            m_timerRunEnded.wait(
                lock, [&] { return m_runningEntry == nullptr || m_runningEntry->command != command; });
        }
    }
    unlinked.reset();
    if (destroy)
        delete command;
}

void CMessageLoop::RemoveFromDueList(CTimerEntry* entry)
{
    auto found = std::find(m_dueList.begin(), m_dueList.end(), entry);
    if (found != m_dueList.end())
        m_dueList.erase(found);
    entry->queued = false;
}

void CMessageLoop::Run()
{
    const std::shared_ptr<CThreadSyncCalls> thread = CThreadSyncCalls::GetCurrent();
    thread->AddSource(&m_syncSource);
    {
        Core::CScopedLock lock(m_queueLock);
        m_owner = thread;
        m_ended = false;
    }
    m_loopThreadId.store(Platform::GetCurrentThreadId());
    m_alive.store(true);
    m_started.Set();

    // The first pass serves at once what was queued while the loop was stopped.
    double timeout = 0.0;
    for (;;) {
        m_wake.Wait(timeout);
        // One call and one due timer per pass, so that neither kind starves the other. The timers
        // are scanned in every pass that finds none queued: a poster that always has the next
        // call queued before the loop looks would otherwise keep every timer from running.
        while (m_running.load()) {
            // A skin's threads past their share of the processor serve only the calls their callers
            // wait for (on clocks of their own) until it falls back.
            if (const int64_t restNs = BackgroundRestNs(); restNs > 0) {
                while (auto record = TakeCall(true, true)) {
                    const Core::CBackgroundTurn turn(GetWorkClock());
                    CPostedCall::Run(std::move(record));
                }
                timeout = double(restNs) / 1e6;
                break;
            }
            const bool ranCall = RunNextCall();
            timeout = ScanTimers();
            const bool ranTimer = RunNextDueTimer();
            if (!ranCall && !ranTimer)
                break;
        }
        if (!m_running.load())
            break;
    }

    // The synchronous calls queued before the end run here; once none is left, their callers run
    // them (the check and the end under one lock: none is left waiting between the two).
    for (;;) {
        std::unique_ptr<CPostedCall> record;
        {
            Core::CScopedLock lock(m_queueLock);
            record = m_calls.Take(true);
            if (!record) {
                m_owner.reset();
                m_ended = true;
                break;
            }
        }
        const Core::CBackgroundTurn turn(GetWorkClock());
        CPostedCall::Run(std::move(record));
    }
    thread->RemoveSource(&m_syncSource);
    m_loopThreadId.store(0);
    m_alive.store(false);
}

std::unique_ptr<CPostedCall> CMessageLoop::TakeCall(bool syncOnly, bool awaitedToo)
{
    Core::CScopedLock lock(m_queueLock);
    return m_calls.Take(syncOnly, awaitedToo);
}

void CMessageLoop::SetWorkClock(std::shared_ptr<Core::CWorkClock> clock)
{
    Core::CScopedLock lock(m_queueLock);
    m_workClock = std::move(clock);
}

std::shared_ptr<Core::CWorkClock> CMessageLoop::GetWorkClock()
{
    Core::CScopedLock lock(m_queueLock);
    return m_workClock;
}

int64_t CMessageLoop::BackgroundRestNs()
{
    const std::shared_ptr<Core::CWorkClock> clock = GetWorkClock();
    return clock ? clock->GetBackgroundRestNs() : 0;
}

bool CMessageLoop::RunNextCall()
{
    auto record = TakeCall(false);
    if (!record)
        return false;
    const Core::CBackgroundTurn turn(GetWorkClock());
    CPostedCall::Run(std::move(record));
    return true;
}

void CMessageLoop::RunWaitingSyncCalls()
{
    if (!IsInvokerThread())
        return;
    while (auto record = TakeCall(true)) {
        const Core::CBackgroundTurn turn(GetWorkClock());
        CPostedCall::Run(std::move(record));
    }
}

bool CMessageLoop::RunNextDueTimer()
{
    CTimerEntry* entry = nullptr;
    {
        std::lock_guard lock(m_timerMutex);
        if (m_dueList.empty())
            return false;
        entry = m_dueList.front();
        m_dueList.pop_front();
        entry->queued = false;
        entry->start = m_counter->GetTicks();
        m_runningEntry = entry;
    }
    {
        const Core::CBackgroundTurn turn(GetWorkClock());
        entry->command->Execute();
    }
    {
        std::lock_guard lock(m_timerMutex);
        m_runningEntry = nullptr;
        if (entry->removed)
            delete entry;
    }
    m_timerRunEnded.notify_all();
    return true;
}

double CMessageLoop::ScanTimers()
{
    std::lock_guard lock(m_timerMutex);
    if (!m_dueList.empty())
        return 0.0; // the next scan follows once these ran
    if (m_timers.empty())
        return -1.0;

    const int64_t now = m_counter->GetTicks();
    int64_t earliest = 0;
    bool first = true;
    for (auto& [command, entry] : m_timers) {
        int64_t remaining = entry->period - entry->Elapsed(now);
        if (remaining <= 0) {
            entry->queued = true;
            m_dueList.push_back(entry.get());
            remaining = 0;
        }
        earliest = first ? remaining : std::min(earliest, remaining);
        first = false;
    }
    if (!m_dueList.empty())
        return 0.0;
    return TicksToMilliseconds(earliest, m_counter->GetFrequency());
}

bool CMessageLoop::RunDueTimers()
{
    bool drained = false;
    auto drain = [&] {
        {
            // Inside a timer's command (also when the loop serves synchronous calls while that
            // command waits for another thread) no other timer may run: the caller hears so.
            std::lock_guard lock(m_timerMutex);
            if (m_runningEntry)
                return;
        }
        DrainDueTimers();
        drained = true;
    };
    if (IsInvokerThread()) {
        drain();
        return drained;
    }
    Core::TFunctorCommand command(drain);
    return IsAlive() && InvokeSync(&command, false) && drained;
}

void CMessageLoop::DrainDueTimers()
{
    // Those queued by an earlier scan first: a scan adds nothing while any wait.
    while (RunNextDueTimer()) {
    }
    ScanTimers();
    while (RunNextDueTimer()) {
    }
}

CMessageLoopThread::CMessageLoopThread(const IPerformanceCounter* counter) : CMessageLoop(counter)
{
    Start(-1.0f);
}

} // namespace Orlo::System
