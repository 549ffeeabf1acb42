#include "system/thread_invokers.h"

#include <list>
#include <mutex>

#include "system/events.h"
#include "system/platform/threads.h"

namespace Orlo::System {

// ---------------------------------------------------------------------------------------------
// CThreadCallQueue

CThreadCallQueue::CThreadCallQueue() = default;

CThreadCallQueue::~CThreadCallQueue()
{
    Unbind();
}

void CThreadCallQueue::BindToCurrentThread()
{
    std::shared_ptr<CThreadSyncCalls> current = CThreadSyncCalls::GetCurrent();
    std::shared_ptr<CThreadSyncCalls> previous;
    {
        Core::CScopedLock lock(m_pendingLock);
        m_threadId.store(Platform::GetCurrentThreadId());
        previous = m_owner;
        m_owner = current;
        if (!m_pending.IsEmpty())
            m_wake.Raise();
    }
    if (previous == current)
        return;
    if (previous)
        previous->RemoveSource(&m_syncSource);
    current->AddSource(&m_syncSource);
}

void CThreadCallQueue::Unbind()
{
    std::shared_ptr<CThreadSyncCalls> previous;
    {
        Core::CScopedLock lock(m_pendingLock);
        m_threadId.store(0);
        previous.swap(m_owner);
    }
    // Waits for a call of this queue that the old thread runs while it waits itself.
    if (previous)
        previous->RemoveSource(&m_syncSource);
    ClearPendingCalls();
}

bool CThreadCallQueue::IsInvokerThread()
{
    const uint32_t id = m_threadId.load();
    return id != 0 && id == Platform::GetCurrentThreadId();
}

bool CThreadCallQueue::Queue(Core::ICommand* command, bool takeOwnership, CSyncCallWait* sync)
{
    std::shared_ptr<CThreadSyncCalls> owner;
    {
        Core::CScopedLock lock(m_pendingLock);
        if (m_threadId.load() != 0) {
            m_pending.Add(command, takeOwnership, sync);
            m_wake.Raise();
            if (!sync)
                return true;
            owner = m_owner;
        }
    }
    if (!owner) {
        if (takeOwnership)
            delete command;
        return false;
    }
    // The queue's thread may be waiting in a synchronous call of its own.
    owner->Notify();
    return true;
}

bool CThreadCallQueue::InvokeSync(Core::ICommand* command, bool takeOwnership)
{
    return InvokeSyncThroughPost(
        command, takeOwnership, IsInvokerThread(),
        [this](Core::ICommand* call, bool owned, CSyncCallWait* wait) { return Queue(call, owned, wait); });
}

bool CThreadCallQueue::InvokeAsync(Core::ICommand* command, bool takeOwnership)
{
    return command && Queue(command, takeOwnership, nullptr);
}

std::unique_ptr<CPostedCall> CThreadCallQueue::TakeNext(bool syncOnly)
{
    Core::CScopedLock lock(m_pendingLock);
    return m_pending.Take(syncOnly);
}

int CThreadCallQueue::Pump()
{
    if (!IsInvokerThread())
        return 0;
    Core::CScopedLock running(m_runLock);
    // Lower the flag before looking, so that a call queued from here on raises it again.
    m_wake.Clear();
    size_t count = 0;
    {
        Core::CScopedLock lock(m_pendingLock);
        count = static_cast<size_t>(m_pending.GetCount());
    }
    int ran = 0;
    // Only what was queued before: calls that queue further calls cannot keep the loop here.
    // A call that moves the queue to another thread ends the pump.
    for (; count > 0 && IsInvokerThread(); --count) {
        auto call = TakeNext(false);
        if (!call)
            break;
        CPostedCall::Run(std::move(call));
        ++ran;
    }
    return ran;
}

void CThreadCallQueue::RunWaitingSyncCalls()
{
    if (!IsInvokerThread())
        return;
    Core::CScopedLock running(m_runLock);
    while (IsInvokerThread()) {
        auto call = TakeNext(true);
        if (!call)
            break;
        CPostedCall::Run(std::move(call));
    }
}

void CThreadCallQueue::ClearPendingCalls()
{
    Core::CScopedLock running(m_runLock);
    CPostedCalls dropped;
    {
        Core::CScopedLock lock(m_pendingLock);
        dropped.Swap(m_pending);
    }
    dropped.DropAll();
}

int CThreadCallQueue::GetPendingCount()
{
    Core::CScopedLock lock(m_pendingLock);
    return m_pending.GetCount();
}

// ---------------------------------------------------------------------------------------------
// CCancellableThreadInvoker

// The list of pending calls. Shared with the calls themselves, so that a call arriving after the
// invoker is gone finds a list to leave rather than freed memory.
struct CCancellableThreadInvoker::CState
{
    CCriticalSection lock;
    std::list<CCancellableCommand*> pending;
    bool enabled = true;

    // Takes the call off the list; true when it was there (the list's reference is then the
    // caller's to drop).
    bool Remove(CCancellableCommand* command);
};

class CCancellableThreadInvoker::CCancellableCommand final : public Core::ICommand
{
public:
    CCancellableCommand(Core::ICommand* command, bool takeOwnership, std::shared_ptr<CState> state)
        : m_command(command, takeOwnership ? 1 : 0), m_state(std::move(state))
    {
    }

    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // Runs the held command unless it ran or was cancelled. Whoever comes second waits for a run
    // in progress, so that a flush returns only after the command is done.
    void RunOnce()
    {
        std::lock_guard lock(m_runMutex);
        if (!m_done.exchange(true))
            m_command->Execute();
    }

    void Cancel()
    {
        std::lock_guard lock(m_runMutex);
        m_done.store(true);
    }

    void SetWrapperGone() { m_wrapperGone.store(true); }
    bool IsWrapperGone() const { return m_wrapperGone.load(); }

    // ICommand: run by the wrapper on the invoker's thread.
    void Execute() override
    {
        RunOnce();
        if (m_state->Remove(this))
            Release();
    }

private:
    ~CCancellableCommand() override = default;

    Core::TOwnership<Core::ICommand> m_command;
    std::atomic<bool> m_done{false};
    std::atomic<int> m_references{1}; // the pending list's
    std::atomic<bool> m_wrapperGone{false};
    // Recursive: a command may flush or destroy its own invoker while it runs.
    std::recursive_mutex m_runMutex;
    std::shared_ptr<CState> m_state;
};

// What travels through the underlying invoker; holds a reference on the call.
class CCancellableThreadInvoker::CCancellableCommandWrapper final : public Core::ICommand
{
public:
    explicit CCancellableCommandWrapper(CCancellableCommand* command) : m_command(command)
    {
        m_command->AddRef();
    }
    ~CCancellableCommandWrapper() override
    {
        m_command->SetWrapperGone();
        m_command->Release();
    }

    void Execute() override { m_command->Execute(); }

private:
    CCancellableCommand* m_command;
};

bool CCancellableThreadInvoker::CState::Remove(CCancellableCommand* command)
{
    Core::CScopedLock hold(lock);
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (*it == command) {
            pending.erase(it);
            return true;
        }
    }
    return false;
}

CCancellableThreadInvoker::CCancellableThreadInvoker(IThreadInvoker* invoker)
    : m_invoker(invoker), m_state(std::make_shared<CState>())
{
}

CCancellableThreadInvoker::~CCancellableThreadInvoker()
{
    SetEnabled(false);
    // Cancelled rather than run: the user that posted them is being torn down.
    CancelPending();
}

int CCancellableThreadInvoker::CancelPending()
{
    std::list<CCancellableCommand*> pending;
    {
        Core::CScopedLock lock(m_state->lock);
        pending.swap(m_state->pending);
    }
    for (CCancellableCommand* command : pending) {
        command->Cancel();
        command->Release();
    }
    return static_cast<int>(pending.size());
}

void CCancellableThreadInvoker::SetEnabled(bool enabled)
{
    Core::CScopedLock lock(m_state->lock);
    m_state->enabled = enabled;
}

void CCancellableThreadInvoker::FlushPending()
{
    // Each call leaves the list before it runs, and runs outside the lock: a call that the
    // invoker's thread is running may need the lock before it can finish.
    for (;;) {
        CCancellableCommand* command = nullptr;
        {
            Core::CScopedLock lock(m_state->lock);
            if (m_state->pending.empty())
                break;
            command = m_state->pending.front();
            m_state->pending.pop_front();
        }
        command->RunOnce();
        command->Release();
    }
}

int CCancellableThreadInvoker::GetPendingCount()
{
    Core::CScopedLock lock(m_state->lock);
    return static_cast<int>(m_state->pending.size());
}

bool CCancellableThreadInvoker::InvokeSync(Core::ICommand* command, bool takeOwnership)
{
    if (!m_invoker) {
        if (takeOwnership)
            delete command;
        return false;
    }
    return m_invoker->InvokeSync(command, takeOwnership);
}

bool CCancellableThreadInvoker::InvokeAsync(Core::ICommand* command, bool takeOwnership)
{
    if (!command)
        return false;
    CCancellableCommand* call = nullptr;
    {
        Core::CScopedLock lock(m_state->lock);
        if (!m_state->enabled || !m_invoker) {
            if (takeOwnership)
                delete command;
            return false;
        }
        call = new CCancellableCommand(command, takeOwnership, m_state);
        m_state->pending.push_back(call);
    }
    call->AddRef(); // held across the hand-over, whatever the invoker does with the wrapper
    auto* wrapper = new CCancellableCommandWrapper(call);
    const bool accepted = m_invoker->InvokeAsync(wrapper, true);
    bool result = accepted;
    if (!accepted) {
        // A refused call was never queued: the invoker either deleted the wrapper already or
        // left it to us.
        if (!call->IsWrapperGone())
            delete wrapper;
        if (m_state->Remove(call)) {
            call->Release(); // deletes an owned command with the call
        } else {
            // A flush on another thread took it meanwhile: it runs there.
            result = true;
        }
    }
    call->Release();
    return result;
}

bool CCancellableThreadInvoker::IsInvokerThread()
{
    return m_invoker && m_invoker->IsInvokerThread();
}

} // namespace Orlo::System

namespace Orlo::GUI {

void CMainThreadInvoker::EnsureWindow()
{
    if (IsInvokerThread())
        return;
    BindToCurrentThread();
    Pump();
}

} // namespace Orlo::GUI
