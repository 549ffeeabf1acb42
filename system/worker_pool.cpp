#include "system/worker_pool.h"

#include <algorithm>

#include "system/events.h"
#include "system/thread_object.h"

namespace Orlo::System {

class CWorkerThreadsPool::CWorkerTask : public virtual IPoolWorkerTask, public virtual Core::ICommand
{
public:
    CWorkerTask(CWorkerThreadsPool* pool, Core::ICommand* command, bool takeOwnership)
        : m_pool(pool), m_command(command, takeOwnership ? 1 : 0)
    {
    }
    ~CWorkerTask() override { Retire(); }

    // IWorkerTask
    void Trigger() override
    {
        if (m_pending.exchange(1) == 0 && m_pool)
            m_pool->Signal();
    }

    // IPoolWorkerTask
    bool RunIfPending() override
    {
        if (m_pending.exchange(0) != 1)
            return false;
        // Under the task lock, so that a run here never overlaps a worker's run of an earlier
        // trigger. Only the command: the owner ran it itself, so a waitable task's done event
        // stays for the worker's runs, and the owner's next Wait waits for one.
        Core::CScopedLock lock(m_lock);
        RunCommand();
        return true;
    }

    // ICommand: one run by a worker.
    void Execute() override { RunCommand(); }

    void RunCommand() { m_command->Execute(); }

    // Pool side.
    bool TakePending() { return m_pending.exchange(0) == 1; }
    CCriticalSection& GetLock() { return m_lock; }
    void Detach() { m_pool = nullptr; }

    int m_index = -1; // under the pool's array lock

protected:
    // Leaves the pool after a run in progress. Derived tasks call it first in their destructors:
    // the run may still use their parts.
    void Retire()
    {
        if (m_pool)
            m_pool->RemoveTask(this);
        m_pool = nullptr;
    }

private:
    CWorkerThreadsPool* m_pool;
    std::atomic<int> m_pending{0};
    Core::TOwnership<Core::ICommand> m_command;
    CCriticalSection m_lock; // held while the task runs
};

class CWorkerThreadsPool::CWaitableWorkerTask final : public CWorkerTask,
                                                      public virtual IWaitablePoolWorkerTask
{
public:
    using CWorkerTask::CWorkerTask;
    ~CWaitableWorkerTask() override { Retire(); }

    void Execute() override
    {
        CWorkerTask::Execute();
        m_done.Set();
    }

    void Wait() override { m_done.Wait(-1); }

private:
    CWaitableEvent m_done{false};
};

class CWorkerThreadsPool::CPoolWorkerThread final : public Core::ICommand
{
public:
    explicit CPoolWorkerThread(CWorkerThreadsPool* pool) : m_pool(pool), m_thread(this, false, false) {}
    // Waits for the thread; the owner has cleared running and signalled first.
    ~CPoolWorkerThread() override { m_thread.Wait(-1); }

    bool Start(float priority)
    {
        m_running.store(true);
        m_thread.Start(priority);
        return m_thread.GetThreadId() != 0;
    }
    void RequestStop() { m_running.store(false); }

    // ICommand: the thread body.
    void Execute() override
    {
        while (m_running.load()) {
            m_pool->WaitForSignal();
            if (!m_running.load())
                break;
            m_pool->RunNextPendingTask();
        }
    }

private:
    CWorkerThreadsPool* m_pool;
    std::atomic<bool> m_running{false};
    CCommandThread m_thread;
};

namespace {

// Counts a registry change from before its lock is taken until after it is released.
class CRegistryChange
{
public:
    explicit CRegistryChange(std::atomic<int>& writers) : m_writers(writers) { m_writers.fetch_add(1); }
    CRegistryChange(const CRegistryChange&) = delete;
    CRegistryChange& operator=(const CRegistryChange&) = delete;
    ~CRegistryChange() { m_writers.fetch_sub(1, std::memory_order_release); }

private:
    std::atomic<int>& m_writers;
};

} // namespace

CWorkerThreadsPool::CWorkerThreadsPool(int maxThreads, float priority)
    : m_maxThreads(maxThreads < 0 ? CThread::GetProcessorCount() : maxThreads), m_priority(priority)
{
    m_workers.reserve(static_cast<size_t>(m_maxThreads));
}

CWorkerThreadsPool::~CWorkerThreadsPool()
{
    const CRegistryChange change(m_registryWriters);
    Core::CScopedLock registry(m_registryLock);
    ReleaseWorkers();
    Core::CScopedLock array(m_arrayLock);
    for (CWorkerTask* task : m_tasks)
        task->Detach();
    m_tasks.clear();
}

template <class Task> Task* CWorkerThreadsPool::AddNewTask(Core::ICommand* command, bool takeOwnership)
{
    if (!command)
        return nullptr;
    auto task = std::make_unique<Task>(this, command, takeOwnership);
    AddTask(task.get());
    return task.release();
}

IPoolWorkerTask* CWorkerThreadsPool::CreateTask(Core::ICommand* command, bool takeOwnership)
{
    return AddNewTask<CWorkerTask>(command, takeOwnership);
}

IWaitablePoolWorkerTask* CWorkerThreadsPool::CreateWaitableTask(Core::ICommand* command, bool takeOwnership)
{
    return AddNewTask<CWaitableWorkerTask>(command, takeOwnership);
}

void CWorkerThreadsPool::AddTask(CWorkerTask* task)
{
    const CRegistryChange change(m_registryWriters);
    Core::CScopedLock registry(m_registryLock);
    // Only the registry lock's holder changes the array, so it may be read here without the
    // array lock; a larger one is built outside it and swapped in.
    const size_t count = m_tasks.size();
    task->m_index = static_cast<int>(count);
    std::vector<CWorkerTask*> grown;
    if (count == m_tasks.capacity()) {
        grown.reserve(2 * count + 2);
        grown = m_tasks;
        grown.push_back(task);
    }
    {
        Core::CScopedLock array(m_arrayLock);
        if (grown.empty())
            m_tasks.push_back(task);
        else
            m_tasks.swap(grown);
    }
    // The replaced array is freed with grown, outside the array lock.

    const int workers = static_cast<int>(m_workers.size());
    if (workers < static_cast<int>(count) + 1 && workers < m_maxThreads) {
        auto worker = std::make_unique<CPoolWorkerThread>(this);
        if (worker->Start(m_priority))
            m_workers.push_back(std::move(worker));
    }
}

void CWorkerThreadsPool::RemoveTask(CWorkerTask* task)
{
    const CRegistryChange change(m_registryWriters);
    Core::CScopedLock registry(m_registryLock);
    bool none = false;
    {
        Core::CScopedLock array(m_arrayLock);
        const int index = task->m_index;
        if (index < 0 || index >= static_cast<int>(m_tasks.size()) ||
            m_tasks[static_cast<size_t>(index)] != task)
            return;
        m_tasks.erase(m_tasks.begin() + index);
        for (size_t i = static_cast<size_t>(index); i < m_tasks.size(); ++i)
            m_tasks[i]->m_index = static_cast<int>(i);
        task->m_index = -1;
        none = m_tasks.empty();
    }
    // Waits for a run of the task in progress.
    task->GetLock().Lock();
    task->GetLock().Unlock();
    if (none)
        ReleaseWorkers();
}

void CWorkerThreadsPool::Sync()
{
    // Every audio block passes here. A change counts itself before it takes the lock and after it
    // releases it: none counted, none is in progress, and the acquiring read sees the last one's
    // work. The lock's own calls, without a scoped holder (nothing between them can throw).
    if (m_registryWriters.load(std::memory_order_acquire) == 0)
        return;
    m_registryLock.Lock();
    m_registryLock.Unlock();
}

int CWorkerThreadsPool::GetWorkerCount()
{
    Core::CScopedLock registry(m_registryLock);
    return static_cast<int>(m_workers.size());
}

int CWorkerThreadsPool::GetTaskCount()
{
    Core::CScopedLock array(m_arrayLock);
    return static_cast<int>(m_tasks.size());
}

void CWorkerThreadsPool::Signal()
{
    {
        std::lock_guard lock(m_wakeMutex);
        m_wakeCount = std::max(m_wakeCount + 1, 1);
    }
    m_wakeCondition.notify_one();
}

void CWorkerThreadsPool::WaitForSignal()
{
    std::unique_lock lock(m_wakeMutex);
    m_wakeCondition.wait(lock, [this] { return m_wakeCount > 0; });
    --m_wakeCount;
}

bool CWorkerThreadsPool::RunNextPendingTask()
{
    CWorkerTask* taken = nullptr;
    {
        Core::CScopedLock array(m_arrayLock);
        const int count = static_cast<int>(m_tasks.size());
        for (int tried = 0; tried < count; ++tried) {
            m_cursor = m_cursor + 1 >= count ? 0 : m_cursor + 1;
            CWorkerTask* task = m_tasks[static_cast<size_t>(m_cursor)];
            if (task->TakePending()) {
                task->GetLock().Lock();
                taken = task;
                break;
            }
        }
    }
    if (!taken)
        return false;
    taken->Execute();
    taken->GetLock().Unlock();
    return true;
}

void CWorkerThreadsPool::ReleaseWorkers()
{
    for (auto& worker : m_workers)
        worker->RequestStop();
    for (size_t i = 0; i < m_workers.size(); ++i)
        Signal();
    // Each destructor waits for its thread to end.
    m_workers.clear();
    std::lock_guard lock(m_wakeMutex);
    m_wakeCount = 0;
}

// ---------------------------------------------------------------------------------------------
// CProcessWorkerPoolShare

namespace {

// Never destroyed: no pool work may happen in the process's static destructors.
struct CProcessPoolRecord
{
    std::mutex mutex;
    CWorkerThreadsPool* pool = nullptr;
    int shares = 0;
};

CProcessPoolRecord& GetProcessPoolRecord()
{
    static CProcessPoolRecord* record = new CProcessPoolRecord;
    return *record;
}

} // namespace

int CProcessWorkerPoolShare::GetProcessPoolThreadCount()
{
    const int threads = CThread::GetProcessorCount() - 1;
    return threads > 0 ? threads : 0;
}

CProcessWorkerPoolShare::CProcessWorkerPoolShare()
{
    CProcessPoolRecord& record = GetProcessPoolRecord();
    std::lock_guard lock(record.mutex);
    if (record.shares++ == 0)
        record.pool = new CWorkerThreadsPool(GetProcessPoolThreadCount(), 1.0f);
    m_pool = record.pool;
}

CProcessWorkerPoolShare::~CProcessWorkerPoolShare()
{
    CProcessPoolRecord& record = GetProcessPoolRecord();
    std::lock_guard lock(record.mutex);
    if (--record.shares == 0) {
        delete record.pool;
        record.pool = nullptr;
    }
}

} // namespace Orlo::System
