#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/command.h"
#include "core/locks.h"
#include "core/scope_tree.h"
#include "core/thread_invoker.h"
#include "system/platform/wake_handle.h"
#include "system/synchronous_calls.h"

namespace Orlo::System {

// Calls for one thread that drains them itself: the stand-in for the hidden windows through
// which Win32 code reaches a window's thread (CWin32ThreadInvoker, CMainThreadInvoker). Any
// thread queues calls; the bound thread runs them when its event loop calls Pump, which it does
// when the wake descriptor polls readable (a host's run loop, an X11 loop, or a plain poll).
// While the bound thread waits in a synchronous call to another thread, it runs the synchronous
// calls made to this queue (see synchronous_calls.h). Destroy the queue on a thread that is not
// waiting for a call of it.
class CThreadCallQueue : public virtual IThreadInvoker
{
public:
    CThreadCallQueue(); // bound to no thread: calls are refused until BindToCurrentThread
    CThreadCallQueue(const CThreadCallQueue&) = delete;
    CThreadCallQueue& operator=(const CThreadCallQueue&) = delete;
    // Drops the pending calls unrun (owned commands deleted, synchronous callers released).
    ~CThreadCallQueue() override;

    // The calling thread becomes the queue's thread; calls queued so far wait for its Pump.
    void BindToCurrentThread();
    // No thread any more: pending calls are dropped unrun and new ones refused.
    void Unbind();
    bool IsBound() const { return m_threadId.load() != 0; }

    // Polls readable while calls wait; -1 when the system gave no descriptor (pump on a timer).
    int GetWakeDescriptor() const { return m_wake.GetDescriptor(); }
    // On the queue's thread: runs the calls queued before this call, oldest first, and returns
    // how many ran. Elsewhere does nothing and returns 0.
    int Pump();
    // Drops every pending call unrun (owned commands deleted, synchronous callers released with
    // false).
    void ClearPendingCalls();
    int GetPendingCount();

    // IThreadInvoker
    // On the queue's thread runs at once; elsewhere waits until the queue's thread has pumped
    // the call, or run it while waiting in a synchronous call of its own. False for a null
    // command, without a thread, and when the call is dropped.
    // A refused owned command is deleted.
    bool InvokeSync(Core::ICommand* command, bool takeOwnership) override;
    // Queued also on the queue's thread; refused (and an owned command deleted) without a thread.
    bool InvokeAsync(Core::ICommand* command, bool takeOwnership) override;
    bool IsInvokerThread() override;

private:
    bool Queue(Core::ICommand* command, bool takeOwnership, CSyncCallWait* sync);
    std::unique_ptr<CPostedCall> TakeNext(bool syncOnly);
    void RunWaitingSyncCalls();

    CCriticalSection m_pendingLock; // the pending calls and the thread
    CCriticalSection m_runLock;     // held while calls run or are dropped
    CPostedCalls m_pending;
    std::atomic<uint32_t> m_threadId{0};
    std::shared_ptr<CThreadSyncCalls> m_owner; // the bound thread's, under the pending lock
    // Serves the synchronous calls while the bound thread waits in one of its own.
    TSyncCallSource<CThreadCallQueue> m_syncSource{*this, &CThreadCallQueue::RunWaitingSyncCalls};
    Platform::CWakeHandle m_wake;
};

// Wraps another invoker for a user that may be torn down while its calls are on their way.
// It remembers every asynchronous call it passed on; the user's shutdown is SetEnabled(false),
// FlushPending (the pending calls run at once on the calling thread), then destruction. Each call
// runs exactly once, on whichever path reaches it first. Any thread; the invoker is borrowed and
// must outlive the calls it carries.
class CCancellableThreadInvoker : public virtual IThreadInvoker
{
public:
    explicit CCancellableThreadInvoker(IThreadInvoker* invoker);
    CCancellableThreadInvoker(const CCancellableThreadInvoker&) = delete;
    CCancellableThreadInvoker& operator=(const CCancellableThreadInvoker&) = delete;
    // Calls still pending are cancelled: they never run (owned commands are deleted once the
    // copies travelling through the invoker are gone).
    ~CCancellableThreadInvoker() override;

    // Disabled, InvokeAsync refuses new calls.
    void SetEnabled(bool enabled);
    // Runs every pending call on the calling thread, oldest first; a call that the invoker's
    // thread is running right now is waited for instead.
    void FlushPending();
    int GetPendingCount();
    // The calls still pending never run; answers how many there were.
    int CancelPending();

    // IThreadInvoker
    bool InvokeSync(Core::ICommand* command, bool takeOwnership) override; // the invoker's
    // False when disabled or refused by the invoker; a refused owned command is deleted.
    bool InvokeAsync(Core::ICommand* command, bool takeOwnership) override;
    bool IsInvokerThread() override;

    class CCancellableCommand;
    class CCancellableCommandWrapper;
    struct CState;

private:
    IThreadInvoker* m_invoker;
    std::shared_ptr<CState> m_state;
};

// A cancellable invoker of a skin's posted runs (an asynchronous trigger's): a member of the scope
// it is made in, whose stop drops the calls still pending (a run of a retired item posted before
// the retire never runs, nor when the item comes back) and refuses new ones while it is stopped.
// The owner hears how many it dropped (to end what each run would have ended). The scope's thread.
class CScopeThreadInvoker final : public CCancellableThreadInvoker, private Core::CScopeMember
{
public:
    explicit CScopeThreadInvoker(IThreadInvoker* invoker) : CCancellableThreadInvoker(invoker)
    {
        SetEnabled(IsScopeRunning());
    }
    void SetDropped(std::function<void(int count)> dropped) { m_dropped = std::move(dropped); }

private:
    void OnScopeSuspend() override
    {
        SetEnabled(false);
        const int count = CancelPending();
        if (count > 0 && m_dropped)
            m_dropped(count);
    }
    void OnScopeResume() override { SetEnabled(true); }

    std::function<void(int count)> m_dropped;
};

} // namespace Orlo::System

namespace Orlo::GUI {

// Reaches the host's main thread from any thread. It has no thread until EnsureWindow is called
// on the thread to serve (the host's main thread, from the plug-in's first calls there); the
// host's run loop then pumps it (GetWakeDescriptor, Pump). Calls made before that are refused.
class CMainThreadInvoker : public System::CThreadCallQueue
{
public:
    CMainThreadInvoker() = default;

    // Binds the invoker to the calling thread unless it serves it already; calls still pending
    // for the previous thread run right here.
    void EnsureWindow();
    // The invoker serves a thread.
    bool HasWindow() const { return IsBound(); }
};

} // namespace Orlo::GUI
