#include "system/synchronous_calls.h"

#include <algorithm>
#include <chrono>

#include "core/work_clock.h"
#include "system/platform/threads.h"

namespace Orlo::System {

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

CSyncCallWait::CSyncCallWait() : m_thread(CThreadSyncCalls::GetCurrent()) {}

bool CSyncCallWait::Wait()
{
    // The call runs on the other thread for this one: its run is the waiting turn's time.
    Core::CWorkWait charged;
    CThreadSyncCalls& thread = *m_thread;
    const auto finished = [&] {
        if (m_ranNs >= 0)
            charged.ChargeAtMost(m_ranNs);
        return m_ran;
    };
    for (;;) {
        uint64_t seen = 0;
        {
            std::lock_guard lock(thread.m_mutex);
            if (m_finished)
                return finished();
            seen = thread.m_notifications;
        }
        // Calls queued before the count was read run now; any later one changes the count.
        thread.Serve();
        std::unique_lock lock(thread.m_mutex);
        thread.m_changed.wait(lock, [&] { return m_finished || thread.m_notifications != seen; });
        if (m_finished)
            return finished();
    }
}

void CSyncCallWait::Finish(bool ran, int64_t ranNs)
{
    // A copy: once the lock is released the waiter may return and take its record with it.
    const std::shared_ptr<CThreadSyncCalls> thread = m_thread;
    std::lock_guard lock(thread->m_mutex);
    m_ran = ran;
    m_ranNs = ranNs;
    m_finished = true;
    thread->m_changed.notify_all();
}

CPostedCall::CPostedCall(Core::ICommand* command, bool takeOwnership, CSyncCallWait* sync, bool awaited)
    : m_command(command, takeOwnership ? 1 : 0), m_sync(sync), m_awaited(awaited)
{
}

void CPostedCall::RunHere(Core::ICommand* command, bool takeOwnership)
{
    const Core::TOwnership<Core::ICommand> call(command, takeOwnership ? 1 : 0);
    call->Execute();
}

void CPostedCall::Run(std::unique_ptr<CPostedCall> call)
{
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
    CSyncCallWait* sync = call->m_sync;
    // The owned command goes before the caller is released, so that the caller may rely on it.
    call.reset();
    if (sync)
        sync->Finish(ran, ranNs);
}

void CPostedCalls::Add(Core::ICommand* command, bool takeOwnership, CSyncCallWait* sync, bool awaited)
{
    m_calls.push_back(std::make_unique<CPostedCall>(command, takeOwnership, sync, awaited));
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
