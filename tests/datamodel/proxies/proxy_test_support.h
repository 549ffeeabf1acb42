#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "core/command.h"
#include "core/thread_invoker.h"
#include "system/message_loop.h"
#include "system/thread_invokers.h"

namespace Orlo::Tests {

// Runs f on the invoker's thread and waits for it.
template <class F> bool RunOn(System::IThreadInvoker& invoker, F f)
{
    return invoker.InvokeSync(Core::MakeCommand(std::move(f)).release(), true);
}

// The two threads of a proxy: the owner runs a message loop, the client is the test's own
// thread, served only when the test pumps it.
struct CProxyThreads
{
    CProxyThreads() { client.BindToCurrentThread(); }

    System::CMessageLoopThread owner;
    System::CThreadCallQueue client;
};

// Forwards to another invoker until told to refuse, as an invoker whose thread has gone does.
class CSwitchableInvoker final : public System::IThreadInvoker
{
public:
    explicit CSwitchableInvoker(System::IThreadInvoker& target) : m_target(target) {}

    void SetRefusing(bool refusing) { m_refusing.store(refusing); }

    bool InvokeSync(Core::ICommand* command, bool takeOwnership) override
    {
        if (!m_refusing.load())
            return m_target.InvokeSync(command, takeOwnership);
        if (takeOwnership)
            delete command;
        return false;
    }
    bool InvokeAsync(Core::ICommand* command, bool takeOwnership) override
    {
        if (!m_refusing.load())
            return m_target.InvokeAsync(command, takeOwnership);
        if (takeOwnership)
            delete command;
        return false;
    }
    bool IsInvokerThread() override { return m_target.IsInvokerThread(); }

private:
    System::IThreadInvoker& m_target;
    std::atomic<bool> m_refusing{false};
};

} // namespace Orlo::Tests

namespace Orlo::Tests {

// A timer provider that ticks only when the test says so.
class CFakeTimers final : public System::ITimerProvider
{
public:
    void AddTimer(int periodMs, Core::ICommand* command) override
    {
        if (command)
            m_timers.push_back({periodMs, command});
    }
    void RemoveTimer(Core::ICommand* command, bool destroy) override
    {
        std::erase_if(m_timers, [command](const Timer& timer) { return timer.command == command; });
        if (destroy)
            delete command;
    }

    // Runs every registered command once.
    void Tick()
    {
        const auto timers = m_timers;
        for (const Timer& timer : timers)
            timer.command->Execute();
    }
    int GetCount() const { return static_cast<int>(m_timers.size()); }
    int GetPeriod(int index) const { return m_timers[index].periodMs; }
    Core::ICommand* GetCommand(int index) const { return m_timers[index].command; }

private:
    struct Timer
    {
        int periodMs;
        Core::ICommand* command;
    };
    std::vector<Timer> m_timers;
};

} // namespace Orlo::Tests
