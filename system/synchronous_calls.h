#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "core/command.h"
#include "core/ownership.h"

// The waiting side of InvokeSync. A thread blocked in a synchronous call to another thread keeps
// running the synchronous calls made meanwhile to the queues and loops it serves itself, as a
// Win32 thread blocked in SendMessage keeps receiving the messages sent to its own windows. The
// framework relies on it: the host's main thread and the plug-in's message-loop thread call each
// other synchronously, and would otherwise deadlock. Asynchronous calls are not run during the
// wait (as posted messages are not): they wait for the thread's own pump or loop, so a
// synchronous call may overtake asynchronous ones queued before it while the serving thread
// waits.
namespace Orlo::System {

// Calls that one thread serves: a thread call queue or a message loop.
class ISyncCallSource
{
public:
    // On the serving thread: runs the synchronous calls waiting now, oldest first.
    virtual void RunWaitingSyncCalls() = 0;
    virtual ~ISyncCallSource() = default;
};

// A source that serves its owner's synchronous calls through one of the owner's functions.
template <class Owner> class TSyncCallSource final : public ISyncCallSource
{
public:
    using Runner = void (Owner::*)();
    TSyncCallSource(Owner& owner, Runner run) : m_owner(owner), m_run(run) {}

    void RunWaitingSyncCalls() override { (m_owner.*m_run)(); }

private:
    Owner& m_owner;
    Runner m_run;
};

// What one thread serves while it waits in InvokeSync. Sources hold it (shared) while the thread
// serves them, so that callers can reach it from any thread. Any thread.
class CThreadSyncCalls final
{
public:
    CThreadSyncCalls(const CThreadSyncCalls&) = delete;
    CThreadSyncCalls& operator=(const CThreadSyncCalls&) = delete;

    // The record of the calling thread, made on its first use.
    static std::shared_ptr<CThreadSyncCalls> GetCurrent();

    // On the record's thread: the thread serves source's synchronous calls while it waits.
    // The source stays registered until RemoveSource.
    void AddSource(ISyncCallSource* source);
    // Any thread. Elsewhere than on the record's thread, waits until the thread no longer runs
    // the source's calls, so that the source may go afterwards.
    void RemoveSource(ISyncCallSource* source);
    // A synchronous call for one of the thread's sources was queued: a waiting thread serves it.
    void Notify();

private:
    friend class CSyncCallWait;

    explicit CThreadSyncCalls(uint32_t threadId);

    // On the record's thread: runs what every registered source has waiting.
    void Serve();

    const uint32_t m_threadId;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_notifications = 0;
    std::vector<ISyncCallSource*> m_sources;
    std::vector<ISyncCallSource*> m_serving; // sources whose calls run now, innermost last
};

// How long this thread may wait on another for work it handed over: in a skin's turn what is
// left of the turn (0 once it ran over), in the plug-in's own work (no turn, or a turn of none)
// kOwnWorkWaitNs times the clocks' default limit factor: four turns' limits, so that a worker
// in an ordinary run, which its own clock ends within one, always answers, and the host's call
// still returns within a second of a worker stuck in one long call.
inline constexpr int64_t kOwnWorkWaitNs = 1'000'000'000;
int64_t BoundedWaitNs();
// The plug-in's own bound alone (kOwnWorkWaitNs times the factor), whatever turn runs: for a
// wait of an end the skin cannot cut short (a worker's thread let go as the skin goes).
int64_t OwnWorkWaitNs();
// What is left of this thread's skin's turn; INT64_MAX (no deadline) in the plug-in's own work:
// for a wait whose work must not be dropped there (a state load's write), only the skin's is cut.
int64_t SkinTurnWaitNs();

// While one lives on its thread, the synchronous calls the thread makes wait until its deadline
// at most: a call that has not begun by then is withdrawn (it never runs; an owned command is
// deleted where it waited) and the call answers false; one that began is waited for to its end,
// its run being the other thread's own turn. The calls the thread serves meanwhile wait as they
// would without it. Nests: the earlier deadline holds. The thread's own scope.
class CSyncCallDeadline final
{
public:
    explicit CSyncCallDeadline(int64_t waitNs);
    CSyncCallDeadline(const CSyncCallDeadline&) = delete;
    CSyncCallDeadline& operator=(const CSyncCallDeadline&) = delete;
    ~CSyncCallDeadline();

    // The thread's deadline on the steady clock in nanoseconds; INT64_MAX: none.
    static int64_t Current();
    static int64_t Now();

private:
    int64_t m_previous;
};

// One synchronous call's wait. What the call's other side reaches is shared, so that a wait that
// ended at its deadline leaves nothing under a call that runs or goes later.
class CSyncCallWait final
{
public:
    CSyncCallWait(); // for the calling thread
    CSyncCallWait(const CSyncCallWait&) = delete;
    CSyncCallWait& operator=(const CSyncCallWait&) = delete;

    // On the calling thread: returns once Finish was called, with its result; meanwhile runs the
    // synchronous calls made to the sources the thread serves. Under a CSyncCallDeadline a call
    // not begun by the deadline is withdrawn (false).
    bool Wait();
    // The same until deadlineNs (steady clock, INT64_MAX: none). Past it, withdraw: a call not
    // begun is withdrawn as above; otherwise the wait ends and the call is left to run when its
    // thread gets to it (an awaited call that owns what it reaches). False then, and TimedOut().
    bool WaitUntil(int64_t deadlineNs, bool withdraw);
    bool TimedOut() const;
    // Any thread, once: the call ran (true) or was dropped unrun (false), taking ranNs when
    // measured (the waiting turn is charged no more). The waiter may have gone already.
    void Finish(bool ran, int64_t ranNs = -1);

    struct SShared;

private:
    friend class CPostedCall;
    std::shared_ptr<SShared> m_shared;
};

// One posted call: the command with its ownership flag, and for a synchronous call what it shares
// with its waiting caller.
class CPostedCall final
{
public:
    // sync: the caller's wait, null for an asynchronous call. awaited: an asynchronous call its
    // poster waits for all the same (it must run between two runs of the thread's work).
    CPostedCall(Core::ICommand* command, bool takeOwnership, CSyncCallWait* sync, bool awaited = false);

    bool IsSync() const { return m_sync != nullptr; }
    bool IsAwaited() const { return m_awaited; }
    // Its caller withdrew it and it owns no command: it can go unrun wherever it is.
    bool IsWithdrawnUnowned() const;

    // A synchronous call made on the serving thread itself: runs the command at once and deletes
    // it when owned.
    static void RunHere(Core::ICommand* command, bool takeOwnership);
    // Runs the command, deletes it when owned, then releases a synchronous caller with true.
    static void Run(std::unique_ptr<CPostedCall> call);
    // Deletes an owned command unrun, then releases a synchronous caller with false.
    static void Drop(std::unique_ptr<CPostedCall> call);

private:
    static void Finish(std::unique_ptr<CPostedCall> call, bool ran, int64_t ranNs);

    Core::TOwnership<Core::ICommand> m_command;
    std::shared_ptr<CSyncCallWait::SShared> m_sync; // null: an asynchronous call
    bool m_awaited;
};

// The posted calls of a queue or loop, oldest first. Not locked: its owner's lock guards it.
// Calls still held when it goes are dropped.
class CPostedCalls final
{
public:
    CPostedCalls() = default;
    CPostedCalls(const CPostedCalls&) = delete;
    CPostedCalls& operator=(const CPostedCalls&) = delete;
    ~CPostedCalls() { DropAll(); }

    void Add(Core::ICommand* command, bool takeOwnership, CSyncCallWait* sync, bool awaited = false);
    // The oldest call, or with syncOnly the oldest synchronous one (or awaited one, with
    // awaitedToo); null when there is none.
    std::unique_ptr<CPostedCall> Take(bool syncOnly, bool awaitedToo = false);
    // Exchanges the calls, so that the owner can drop them outside its lock.
    void Swap(CPostedCalls& other) { m_calls.swap(other.m_calls); }
    void DropAll();

    int GetCount() const { return static_cast<int>(m_calls.size()); }
    bool IsEmpty() const { return m_calls.empty(); }

private:
    std::deque<std::unique_ptr<CPostedCall>> m_calls;
    // Withdrawn calls wait for the serving thread to pass them; while it is busy (a worker in a
    // long call) each read that gave up would stay queued, so the queue leaves them out once it
    // has doubled since it last looked.
    size_t m_sweepAt = 64;
};

// InvokeSync of an invoker that posts calls: false for a null command; on the serving thread the
// command runs at once; elsewhere post(command, takeOwnership, wait) queues it (false when the
// invoker refuses it, having deleted an owned command) and the caller waits for its run.
template <class Post>
bool InvokeSyncThroughPost(Core::ICommand* command, bool takeOwnership, bool onServingThread, Post post)
{
    if (!command)
        return false;
    if (onServingThread) {
        CPostedCall::RunHere(command, takeOwnership);
        return true;
    }
    CSyncCallWait wait;
    return post(command, takeOwnership, &wait) && wait.Wait();
}

} // namespace Orlo::System
