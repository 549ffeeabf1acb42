#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "core/locks.h"
#include "system/performance_counter.h"
#include "system/thread_object.h"

namespace Orlo::System::Testing {

// A performance counter that moves only when the test moves it: timer tests decide what is due
// without depending on how fast a loaded machine runs them. Microsecond ticks.
class CManualCounter final : public IPerformanceCounter
{
public:
    int64_t GetTicks() const override { return m_ticks.load(); }
    int64_t GetFrequency() const override { return 1000000; }

    void AdvanceMs(int64_t ms) { m_ticks.fetch_add(ms * 1000); }
    int64_t GetMs() const { return m_ticks.load() / 1000; }

private:
    std::atomic<int64_t> m_ticks{1000000};
};

// What commands record as they run, in order, for tests to wait on and inspect. Any thread.
class CRunLog
{
public:
    CRunLog() = default;
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;
    ~CRunLog() { Core::ForgetMutex(&m_mutex); }

    void Add(const std::string& entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
        m_changed.notify_all();
    }

    std::vector<std::string> GetEntries()
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

    int Count(const std::string& entry)
    {
        std::lock_guard lock(m_mutex);
        int count = 0;
        for (const auto& e : m_entries)
            count += e == entry ? 1 : 0;
        return count;
    }

    // Waits until the entry was logged count times; false after a generous limit, so that a
    // broken loop fails the test instead of hanging it.
    bool WaitForCount(const std::string& entry, int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            int seen = 0;
            for (const auto& e : m_entries)
                seen += e == entry ? 1 : 0;
            return seen >= count;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// A command that logs its name on each run and counts its deletion; an optional action runs
// inside the run.
class CLoggingCommand final : public Core::ICommand
{
public:
    CLoggingCommand(CRunLog& log, std::string name, std::atomic<int>* deletions = nullptr,
                    std::function<void()> action = {})
        : m_log(log), m_name(std::move(name)), m_deletions(deletions), m_action(std::move(action))
    {
    }
    ~CLoggingCommand() override
    {
        if (m_deletions)
            m_deletions->fetch_add(1);
    }

    void Execute() override
    {
        m_lastThread.store(CThread::GetCurrentThreadId());
        if (m_action)
            m_action();
        m_log.Add(m_name);
    }

    uint32_t GetLastThread() const { return m_lastThread.load(); }

private:
    CRunLog& m_log;
    std::string m_name;
    std::atomic<int>* m_deletions;
    std::function<void()> m_action;
    std::atomic<uint32_t> m_lastThread{0};
};

// Runs the scenario on a thread of its own. Threads that deadlock cannot be freed, so after a
// generous limit the test reports the deadlock and ends the process instead of hanging the run.
inline void RunWithDeadline(const char* name, const std::function<void()>& scenario)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread runner([&] {
        scenario();
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
        std::fprintf(stderr, "%s: deadlocked (no result after 10 s)\n", name);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    lock.unlock();
    runner.join();
}

} // namespace Orlo::System::Testing
