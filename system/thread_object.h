#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/command.h"
#include "core/ownership.h"

namespace Orlo::System {

// Thin owner of one thread that runs a callback with a context pointer. The object is not
// synchronised: one owner starts, waits for and destroys it. Destroying it neither stops nor
// waits for the thread, which keeps running on its own.
class CThread
{
public:
    // The result becomes the thread's exit code (1 or 0).
    using ThreadFunction = bool (*)(void* context);

    CThread(ThreadFunction function, void* context, bool startNow);
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts a new thread; a thread of an earlier start is let go, running or not. A priority
    // from 0 to 1 is mapped to seven levels from idle over normal (0.5) to time critical (1) and
    // the result tells whether the level could be set (levels above normal need rights that
    // ordinary users lack); a negative priority keeps the default and the result tells whether
    // the thread started.
    virtual bool Start(float priority);
    // A thread cannot be killed safely on this platform: always false, the thread runs on.
    virtual bool Terminate();
    // Waits for the thread to end, at most milliseconds (negative: without limit); true when it
    // has ended. False at once without a thread, and when called on the thread itself.
    virtual bool Wait(int milliseconds);
    // 0 until the first start.
    virtual uint32_t GetThreadId() const;
    virtual bool IsCurrentThread() const;
    virtual ~CThread();

    // The exit code of an ended thread; false while it runs or before it started.
    bool GetExitCode(uint32_t& code) const;

    // Waits without limit for a thread started by a CThread, given by its id; false at once for
    // an unknown or ended thread and for the calling thread.
    static bool WaitForThreadId(uint32_t threadId);
    static uint32_t GetCurrentThreadId();
    static int GetProcessorCount();

    // Priority level (0 idle ... 3 normal ... 6 time critical) of a priority from 0 to 1;
    // NaN counts as 1.
    static int GetPriorityLevel(float priority);

    struct Control;

private:
    ThreadFunction m_function;
    void* m_context;
    std::thread m_thread;
    std::shared_ptr<Control> m_control;
    std::atomic<uint32_t> m_threadId{0};
};

// A thread whose body is a command (the message loop's and the worker pool's threads). The
// owner waits for the thread before destroying this object.
class CCommandThread : public CThread
{
public:
    CCommandThread(Core::ICommand* command, bool takeOwnership, bool startNow);
    ~CCommandThread() override;

private:
    static bool RunCommand(void* context);

    Core::TOwnership<Core::ICommand> m_command;
};

} // namespace Orlo::System
