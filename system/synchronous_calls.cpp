#include "system/synchronous_calls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "core/work_clock.h"
#include "system/platform/threads.h"

namespace Orlo::System {

namespace {

// The thread's deadline for its synchronous calls (steady clock ns).
thread_local int64_t t_deadline = INT64_MAX;

enum EPhase : int { kQueued, kBegun, kWithdrawn };

} // namespace

CThreadSyncCalls::CThreadSyncCalls(uint32_t threadId) : m_threadId(threadId) {}

namespace {

// The thread's record. A flag that needs no destruction tells when the record has gone with the
// thread's other objects, so that a wait made from a later destructor still gets one.
thread_local bool t_recordGone = false;

struct CRecordHolder
{
    std::shared_ptr<CThreadSyncCalls> record;
    ~CRecordHolder() { t_recordGone = true; }
};

} // namespace

std::shared_ptr<CThreadSyncCalls> CThreadSyncCalls::GetCurrent()
{
    if (t_recordGone)
        return std::shared_ptr<CThreadSyncCalls>(new CThreadSyncCalls(Platform::GetCurrentThreadId()));
    thread_local CRecordHolder holder;
    if (!holder.record)
        holder.record.reset(new CThreadSyncCalls(Platform::GetCurrentThreadId()));
    return holder.record;
}

void CThreadSyncCalls::AddSource(ISyncCallSource* source)
{
    if (!source)
        return;
    std::lock_guard lock(m_mutex);
    if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end())
        m_sources.push_back(source);
}

void CThreadSyncCalls::RemoveSource(ISyncCallSource* source)
{
    std::unique_lock lock(m_mutex);
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
    // On the thread itself a run in progress is further up the caller's own stack.
    if (Platform::GetCurrentThreadId() != m_threadId) {
        m_changed.wait(
            lock, [&] { return std::find(m_serving.begin(), m_serving.end(), source) == m_serving.end(); });
    }
}

void CThreadSyncCalls::Notify()
{
    std::lock_guard lock(m_mutex);
    ++m_notifications;
    m_changed.notify_all();
}

void CThreadSyncCalls::Serve()
{
    // The calls served here are other threads' work: they wait as they would without the
    // deadline of the call this thread waits in.
    const int64_t deadline = std::exchange(t_deadline, INT64_MAX);
    struct SRestore
    {
        int64_t deadline;
        ~SRestore() { t_deadline = deadline; }
    } restore{deadline};
    std::vector<ISyncCallSource*> sources;
    {
        std::lock_guard lock(m_mutex);
        sources = m_sources;
    }
    for (ISyncCallSource* source : sources) {
        {
            // A source removed since the copy may be gone already.
            std::lock_guard lock(m_mutex);
            if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end())
                continue;
            m_serving.push_back(source);
        }
        source->RunWaitingSyncCalls();
        {
            std::lock_guard lock(m_mutex);
            // The innermost entry: a call served here may wait and serve the same source again.
            m_serving.erase(std::find(m_serving.rbegin(), m_serving.rend(), source).base() - 1);
        }
        m_changed.notify_all();
    }
}

int64_t BoundedWaitNs()
{
    const int64_t left = Core::WorkTurnLeftNs();
    if (left != INT64_MAX)
        return left;
    return OwnWorkWaitNs();
}

int64_t OwnWorkWaitNs()
{
    return static_cast<int64_t>(double(kOwnWorkWaitNs) * Core::CWorkClock::GetDefaultLimitFactor());
}

int64_t SkinTurnWaitNs() { return Core::WorkTurnLeftNs(); }

CSyncCallDeadline::CSyncCallDeadline(int64_t waitNs) : m_previous(t_deadline)
{
    const int64_t now = Now();
    const int64_t deadline = waitNs >= INT64_MAX - now ? INT64_MAX : now + std::max<int64_t>(waitNs, 0);
    t_deadline = std::min(m_previous, deadline);
}

CSyncCallDeadline::~CSyncCallDeadline() { t_deadline = m_previous; }

int64_t CSyncCallDeadline::Current() { return t_deadline; }

int64_t CSyncCallDeadline::Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct CSyncCallWait::SShared
{
    std::shared_ptr<CThreadSyncCalls> thread;
    // Under the record's mutex.
    bool finished = false;
    bool ran = false;
    int64_t ranNs = -1; // -1: not measured
    bool timedOut = false; // the waiter's own
    std::atomic<int> phase{kQueued};

    void Finish(bool hasRun, int64_t hasRunNs)
    {
        // A copy: once the lock is released the waiter may return and take its record with it.
        const std::shared_ptr<CThreadSyncCalls> record = thread;
        std::lock_guard lock(record->m_mutex);
        ran = hasRun;
        ranNs = hasRunNs;
        finished = true;
        record->m_changed.notify_all();
    }
};

CSyncCallWait::CSyncCallWait() : m_shared(std::make_shared<SShared>())
{
    m_shared->thread = CThreadSyncCalls::GetCurrent();
}

bool CSyncCallWait::Wait() { return WaitUntil(CSyncCallDeadline::Current(), true); }

bool CSyncCallWait::WaitUntil(int64_t deadlineNs, bool withdraw)
{
    // The call runs on the other thread for this one: its run is the waiting turn's time.
    Core::CWorkWait charged;
    SShared& shared = *m_shared;
    CThreadSyncCalls& thread = *shared.thread;
    const auto finished = [&] {
        if (shared.ranNs >= 0)
            charged.ChargeAtMost(shared.ranNs);
        return shared.ran;
    };
    const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs));
    bool bounded = deadlineNs != INT64_MAX;
    for (;;) {
        uint64_t seen = 0;
        {
            std::lock_guard lock(thread.m_mutex);
            if (shared.finished)
                return finished();
            seen = thread.m_notifications;
        }
        // Calls queued before the count was read run now; any later one changes the count.
        thread.Serve();
        std::unique_lock lock(thread.m_mutex);
        const auto changed = [&] { return shared.finished || thread.m_notifications != seen; };
        if (!bounded) {
            thread.m_changed.wait(lock, changed);
        } else if (!thread.m_changed.wait_until(lock, until, changed)) {
            int queued = kQueued;
            if (!withdraw || shared.phase.compare_exchange_strong(queued, kWithdrawn)) {
                shared.timedOut = true;
                return false;
            }
            // It runs now: what it reaches may be this caller's, so its end is waited for.
            bounded = false;
        }
        if (shared.finished)
            return finished();
    }
}

bool CSyncCallWait::TimedOut() const
{
    std::lock_guard lock(m_shared->thread->m_mutex);
    return m_shared->timedOut;
}

void CSyncCallWait::Finish(bool ran, int64_t ranNs) { m_shared->Finish(ran, ranNs); }

CPostedCall::CPostedCall(Core::ICommand* command, bool takeOwnership, CSyncCallWait* sync, bool awaited)
    : m_command(command, takeOwnership ? 1 : 0), m_sync(sync ? sync->m_shared : nullptr), m_awaited(awaited)
{
}

void CPostedCall::RunHere(Core::ICommand* command, bool takeOwnership)
{
    const Core::TOwnership<Core::ICommand> call(command, takeOwnership ? 1 : 0);
    call->Execute();
}

void CPostedCall::Run(std::unique_ptr<CPostedCall> call)
{
    // A caller that withdrew the call at its deadline answered without it: it never runs.
    if (int queued = kQueued; call->m_sync && !call->m_sync->phase.compare_exchange_strong(queued, kBegun)) {
        Finish(std::move(call), false, 0);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    call->m_command->Execute();
    const auto ran = std::chrono::steady_clock::now() - start;
    Finish(std::move(call), true, std::chrono::duration_cast<std::chrono::nanoseconds>(ran).count());
}

void CPostedCall::Drop(std::unique_ptr<CPostedCall> call)
{
    Finish(std::move(call), false, 0);
}

void CPostedCall::Finish(std::unique_ptr<CPostedCall> call, bool ran, int64_t ranNs)
{
    std::shared_ptr<CSyncCallWait::SShared> sync = std::move(call->m_sync);
    // The owned command goes before the caller is released, so that the caller may rely on it.
    call.reset();
    if (sync)
        sync->Finish(ran, ranNs);
}

bool CPostedCall::IsWithdrawnUnowned() const
{
    return m_sync && !m_command.IsOwned() && m_sync->phase.load() == kWithdrawn;
}

void CPostedCalls::Add(Core::ICommand* command, bool takeOwnership, CSyncCallWait* sync, bool awaited)
{
    m_calls.push_back(std::make_unique<CPostedCall>(command, takeOwnership, sync, awaited));
    if (m_calls.size() < m_sweepAt)
        return;
    // Nothing of theirs runs: no command to delete, their callers gone on.
    std::deque<std::unique_ptr<CPostedCall>> kept;
    for (std::unique_ptr<CPostedCall>& call : m_calls) {
        if (call->IsWithdrawnUnowned())
            CPostedCall::Drop(std::move(call));
        else
            kept.push_back(std::move(call));
    }
    m_calls.swap(kept);
    m_sweepAt = std::max<size_t>(64, m_calls.size() * 2);
}

std::unique_ptr<CPostedCall> CPostedCalls::Take(bool syncOnly, bool awaitedToo)
{
    auto found = m_calls.begin();
    if (syncOnly) {
        found = std::find_if(m_calls.begin(), m_calls.end(), [&](const std::unique_ptr<CPostedCall>& call) {
            return call->IsSync() || (awaitedToo && call->IsAwaited());
        });
    }
    if (found == m_calls.end())
        return nullptr;
    auto call = std::move(*found);
    m_calls.erase(found);
    return call;
}

void CPostedCalls::DropAll()
{
    while (!m_calls.empty()) {
        auto call = std::move(m_calls.front());
        m_calls.pop_front();
        CPostedCall::Drop(std::move(call));
    }
}

} // namespace Orlo::System
