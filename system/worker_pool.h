#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/command.h"
#include "core/locks.h"
#include "core/ownership.h"

namespace Orlo::System {

// Work that is registered once and triggered whenever it is needed.
class IWorkerTask
{
public:
    // Marks the task pending and wakes a worker; a pending task is not signalled again.
    virtual void Trigger() = 0;
    virtual ~IWorkerTask() = default;
};

class IPoolWorkerTask : public virtual IWorkerTask
{
public:
    // Runs the task on the calling thread if no worker has taken it yet; true when it ran.
    virtual bool RunIfPending() = 0;
};

class IWaitablePoolWorkerTask : public virtual IPoolWorkerTask
{
public:
    // Waits for the next completed run (the signal of one run is consumed by one wait).
    virtual void Wait() = 0;
};

// Runs registered tasks on a small set of threads. Workers exist only while tasks do: each added
// task starts one more, up to the maximum, and removing the last task stops them all. Each
// trigger leads to one run, by a worker or by RunIfPending, and a task never runs twice at once.
// Any thread. Tasks belong to their creators, who delete them before the pool goes.
class CWorkerThreadsPool
{
public:
    // A negative maximum means one thread per processor; the priority is CThread::Start's.
    CWorkerThreadsPool(int maxThreads, float priority);
    CWorkerThreadsPool(const CWorkerThreadsPool&) = delete;
    CWorkerThreadsPool& operator=(const CWorkerThreadsPool&) = delete;
    // Stops the workers; tasks still alive are detached and no longer run.
    virtual ~CWorkerThreadsPool();

    // Null for a null command. The caller owns the task; deleting it removes it from the pool
    // (after a run in progress).
    virtual IPoolWorkerTask* CreateTask(Core::ICommand* command, bool takeOwnership);
    virtual IWaitablePoolWorkerTask* CreateWaitableTask(Core::ICommand* command, bool takeOwnership);

    // Waits for the addition or removal of a task in progress.
    void Sync();

    int GetMaxThreads() const { return m_maxThreads; }
    int GetWorkerCount();
    int GetTaskCount();

    class CWorkerTask;
    class CWaitableWorkerTask;
    class CPoolWorkerThread;

private:
    friend class CWorkerTask;
    friend class CPoolWorkerThread;

    // A null command gives null.
    template <class Task> Task* AddNewTask(Core::ICommand* command, bool takeOwnership);
    void AddTask(CWorkerTask* task);
    void RemoveTask(CWorkerTask* task);
    void Signal();
    void WaitForSignal();
    bool RunNextPendingTask();
    void ReleaseWorkers();

    int m_cursor = -1;                 // under the array lock
    std::vector<CWorkerTask*> m_tasks; // under the array lock
    CCriticalSection m_arrayLock;
    CCriticalSection m_registryLock;
    // Threads that change the registry (take or wait for its lock to add or remove): Sync, which
    // every audio block calls, takes the lock only while there is one.
    std::atomic<int> m_registryWriters{0};
    std::vector<std::unique_ptr<CPoolWorkerThread>> m_workers; // under the registry lock
    int m_maxThreads;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    int m_wakeCount = 0;
    float m_priority;
};

// A share of the process-wide pool (one thread fewer than processors, time-critical priority).
// The first share creates the pool; the last one stops its workers and destroys it, so that no
// worker outlives its users into the process's exit. Any thread.
class CProcessWorkerPoolShare
{
public:
    CProcessWorkerPoolShare();
    CProcessWorkerPoolShare(const CProcessWorkerPoolShare&) = delete;
    CProcessWorkerPoolShare& operator=(const CProcessWorkerPoolShare&) = delete;
    ~CProcessWorkerPoolShare();

    CWorkerThreadsPool* Get() const { return m_pool; }
    CWorkerThreadsPool* operator->() const { return m_pool; }

    // Threads the process-wide pool gets: processors − 1, at least 0.
    static int GetProcessPoolThreadCount();

private:
    CWorkerThreadsPool* m_pool;
};

} // namespace Orlo::System
