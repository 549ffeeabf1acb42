#include "scripting/libraries/script_sandbox.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace Orlo::AngelScriptEngine {

namespace {

std::atomic<ScriptTurnSource> g_turnSource{nullptr};

ScriptClock::duration Allowance(double seconds)
{
    return std::isfinite(seconds) && seconds > 0
               ? std::chrono::duration_cast<ScriptClock::duration>(std::chrono::duration<double>(seconds))
               : ScriptClock::duration::max();
}

ScriptClock::duration ThreadProcessorTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::duration_cast<ScriptClock::duration>(std::chrono::seconds(now.tv_sec) +
                                                             std::chrono::nanoseconds(now.tv_nsec));
}

} // namespace

void SetScriptTurnSource(ScriptTurnSource source)
{
    g_turnSource.store(source);
}

CScriptSandbox::CScriptSandbox(size_t memoryLimit)
    : m_budget(new CScriptMemoryBudget(memoryLimit)),
      m_turnTimeLimit(std::nan("")),
      m_threadTimeLimit(std::nan("")),
      m_turnThread(std::this_thread::get_id())
{
}

void CScriptSandbox::SetTimeLimits(double turn, double thread)
{
    m_turnTimeLimit.store(turn);
    m_threadTimeLimit.store(thread);
}

bool CScriptSandbox::TryStartThread(int max)
{
    int running = m_threads.load();
    do {
        if (running >= max)
            return false;
    } while (!m_threads.compare_exchange_weak(running, running + 1));
    return true;
}

ScriptClock::duration CScriptSandbox::EnterOwnerRun(double seconds)
{
    const ScriptClock::duration allowance = Allowance(seconds);
    if (std::this_thread::get_id() != m_turnThread)
        return allowance;
    const ScriptClock::duration now = ThreadProcessorTime();
    if (m_turnDepth++ == 0) {
        // Without a source every outermost run is a turn; runs nested in it share its account.
        const ScriptTurnSource source = g_turnSource.load();
        const uint64_t serial = source != nullptr ? source() : m_turnSerial + 1;
        if (serial != m_turnSerial) {
            m_turnSerial = serial;
            m_turnSpent = {};
            m_turnWaited = {};
        }
        m_runStart = now;
    }
    if (allowance == ScriptClock::duration::max())
        return allowance;
    return allowance - m_turnSpent - (now - m_runStart);
}

ScriptClock::duration CScriptSandbox::GetTurnWaitLeft(double seconds) const
{
    const ScriptClock::duration allowance = Allowance(seconds);
    if (allowance == ScriptClock::duration::max() || m_turnDepth == 0 ||
        std::this_thread::get_id() != m_turnThread)
        return ScriptClock::duration::max();
    return std::max(allowance - m_turnWaited, ScriptClock::duration::zero());
}

void CScriptSandbox::AddTurnWait(ScriptClock::duration waited)
{
    if (m_turnDepth > 0 && std::this_thread::get_id() == m_turnThread)
        m_turnWaited += waited;
}

void CScriptSandbox::LeaveOwnerRun()
{
    if (std::this_thread::get_id() != m_turnThread || m_turnDepth == 0)
        return;
    if (--m_turnDepth == 0) {
        m_turnSpent += ThreadProcessorTime() - m_runStart;
        // What the thread did inside the run (messages sent to it while a script waited) is
        // still this turn: the next starts once it takes a message after the run.
        if (const ScriptTurnSource source = g_turnSource.load())
            m_turnSerial = source();
    }
}

} // namespace Orlo::AngelScriptEngine
