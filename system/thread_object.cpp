#include "system/thread_object.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "system/platform/threads.h"

namespace Orlo::System {

// What a started thread shares with its CThread and with WaitForThreadId; it outlives both.
struct CThread::Control
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool finished = false;
    bool priorityApplied = false;
    uint32_t threadId = 0;
    uint32_t exitCode = 0;
};

namespace {

// Live threads by id, for WaitForThreadId. Never destroyed, so that threads still running while
// the process exits can unregister safely.
struct CThreadRegistry
{
    std::mutex mutex;
    std::unordered_map<uint32_t, std::weak_ptr<CThread::Control>> threads;
};

CThreadRegistry& GetThreadRegistry()
{
    static CThreadRegistry* registry = new CThreadRegistry;
    return *registry;
}

void WaitUntilFinished(CThread::Control& control)
{
    std::unique_lock lock(control.mutex);
    control.changed.wait(lock, [&] { return control.finished; });
}

void RunThread(std::shared_ptr<CThread::Control> control, CThread::ThreadFunction function, void* context,
               float priority)
{
    const uint32_t id = Platform::GetCurrentThreadId();
    {
        CThreadRegistry& registry = GetThreadRegistry();
        std::lock_guard lock(registry.mutex);
        registry.threads[id] = control;
    }
    // A negative priority, or NaN, leaves the thread at the priority it was created with.
    const bool applied =
        priority >= 0.0f ? Platform::SetCurrentThreadPriorityLevel(CThread::GetPriorityLevel(priority)) : true;
    {
        std::lock_guard lock(control->mutex);
        control->threadId = id;
        control->priorityApplied = applied;
        control->started = true;
    }
    control->changed.notify_all();

    uint32_t exitCode = 0;
    if (function) {
        // Nothing may escape a thread procedure: it would end the host process.
        try {
            exitCode = function(context) ? 1 : 0;
        } catch (...) {
            exitCode = 0;
        }
    }

    {
        CThreadRegistry& registry = GetThreadRegistry();
        std::lock_guard lock(registry.mutex);
        registry.threads.erase(id);
    }
    {
        std::lock_guard lock(control->mutex);
        control->exitCode = exitCode;
        control->finished = true;
    }
    control->changed.notify_all();
}

} // namespace

CThread::CThread(ThreadFunction function, void* context, bool startNow)
    : m_function(function), m_context(context)
{
    if (startNow)
        Start(-1.0f);
}

CThread::~CThread()
{
    if (m_thread.joinable())
        m_thread.detach();
}

int CThread::GetPriorityLevel(float priority)
{
    if (std::isnan(priority) || priority > 1.0f)
        priority = 1.0f;
    if (priority < 0.0f)
        priority = 0.0f;
    return static_cast<int>(priority * 6.0f);
}

bool CThread::Start(float priority)
{
    if (m_thread.joinable())
        m_thread.detach();
    m_control.reset();
    m_threadId.store(0);

    auto control = std::make_shared<Control>();
    try {
        m_thread = std::thread(RunThread, control, m_function, m_context, priority);
    } catch (const std::system_error&) {
        return false;
    }
    m_control = control;

    // The id is known once the thread has run its first lines; callers rely on it right away.
    std::unique_lock lock(control->mutex);
    control->changed.wait(lock, [&] { return control->started; });
    m_threadId.store(control->threadId);
    return control->priorityApplied;
}

bool CThread::Terminate()
{
    // No safe way to kill a thread here (pthread_cancel would unwind through code that does not
    // expect it); owners stop their threads by asking them to return.
    return false;
}

bool CThread::Wait(int milliseconds)
{
    if (!m_control || IsCurrentThread())
        return false;
    {
        std::unique_lock lock(m_control->mutex);
        auto finished = [&] { return m_control->finished; };
        if (milliseconds < 0)
            m_control->changed.wait(lock, finished);
        else if (!m_control->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), finished))
            return false;
    }
    // The thread has left its function and is about to end: joining is short.
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

uint32_t CThread::GetThreadId() const
{
    return m_threadId.load();
}

bool CThread::IsCurrentThread() const
{
    const uint32_t id = m_threadId.load();
    return id != 0 && id == Platform::GetCurrentThreadId();
}

bool CThread::GetExitCode(uint32_t& code) const
{
    if (!m_control)
        return false;
    std::lock_guard lock(m_control->mutex);
    if (!m_control->finished)
        return false;
    code = m_control->exitCode;
    return true;
}

bool CThread::WaitForThreadId(uint32_t threadId)
{
    if (threadId == 0 || threadId == Platform::GetCurrentThreadId())
        return false;
    std::shared_ptr<Control> control;
    {
        CThreadRegistry& registry = GetThreadRegistry();
        std::lock_guard lock(registry.mutex);
        auto found = registry.threads.find(threadId);
        if (found != registry.threads.end())
            control = found->second.lock();
    }
    if (!control)
        return false;
    WaitUntilFinished(*control);
    return true;
}

uint32_t CThread::GetCurrentThreadId()
{
    return Platform::GetCurrentThreadId();
}

int CThread::GetProcessorCount()
{
    return Platform::GetProcessorCount();
}

CCommandThread::CCommandThread(Core::ICommand* command, bool takeOwnership, bool startNow)
    : CThread(&CCommandThread::RunCommand, this, false), m_command(command, takeOwnership ? 1 : 0)
{
    if (startNow)
        Start(-1.0f);
}

CCommandThread::~CCommandThread() = default;

bool CCommandThread::RunCommand(void* context)
{
    auto* self = static_cast<CCommandThread*>(context);
    if (self->m_command)
        self->m_command->Execute();
    return false;
}

} // namespace Orlo::System
