/*
 * Meters the time scripts take on one thread in two ways: an allowance per turn, and a share over
 * a sliding window that painting and layout also draw on. EnterOwnerRun and LeaveOwnerRun must be
 * paired; the outermost pair opens and closes the current turn account and then charges the run to
 * the share. While a run is paused, runs served inside it use accounts stacked above its own. The
 * accounts and share slots have no lock, so calls from other threads are turned away, while limits
 * and the thread count are atomic.
 */
#include "scripting/libraries/script_sandbox.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace Orlo::AngelScriptEngine {

namespace {

std::atomic<ScriptTurnSource> g_turnSource{nullptr};
std::atomic<double> g_share{kDefaultScriptShare};
std::atomic<double> g_shareWindow{kDefaultScriptShareWindow};

// Zero, negative, NaN and infinite seconds all become duration::max(), which callers test for
// before they subtract anything.
ScriptClock::duration Allowance(double seconds)
{
    return std::isfinite(seconds) && seconds > 0
               ? std::chrono::duration_cast<ScriptClock::duration>(std::chrono::duration<double>(seconds))
               : ScriptClock::duration::max();
}

// Readings compare only with others from the same thread. A sleeping thread does not advance this
// clock, so waits are tallied apart.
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

void SetScriptShare(double seconds, double window)
{
    g_share.store(std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
    g_shareWindow.store(std::isfinite(window) && window > 0 ? window : 0.0);
}

// The constructing thread becomes the turn thread for the sandbox's whole life.
CScriptSandbox::CScriptSandbox(size_t memoryLimit)
    : m_budget(new CScriptMemoryBudget(memoryLimit)),
      m_turnTimeLimit(std::nan("")),
      m_threadTimeLimit(std::nan("")),
      m_turnThread(std::this_thread::get_id())
{
    m_turn.sandbox = this;
}

void CScriptSandbox::STurnAccount::OnWorkPaused()
{
    pausedAt = ThreadProcessorTime();
}

// With a start at 10 ms, a pause at 14 and a resume at 19, runStart moves to 15, so at 21 the run
// has used 6 ms.
void CScriptSandbox::STurnAccount::OnWorkResumed()
{
    // The pause is not the run's: neither its allowance nor the skin's share counts it.
    runStart += ThreadProcessorTime() - pausedAt;
    sandbox->DropTurnsAbove(*this);
}

// Stops at an account whose run is still open, because its LeaveOwnerRun has yet to use it.
void CScriptSandbox::DropTurnsAbove(const STurnAccount& account)
{
    while (!m_pausedTurns.empty() && m_pausedTurns.back().get() != &account &&
           m_pausedTurns.back()->depth == 0)
        m_pausedTurns.pop_back();
}

void CScriptSandbox::SetTimeLimits(double turn, double thread)
{
    m_turnTimeLimit.store(turn);
    m_threadTimeLimit.store(thread);
}

bool CScriptSandbox::TryStartThread(int max)
{
    // A failed exchange reloads running, so the limit is checked again and two threads cannot both
    // take the last place.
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
    // A run the plug-in's work serves inside a paused one draws from an account of its own.
    if (Turn().IsPaused()) {
        // LeaveOwnerRun does not remove this account; it stays until DropTurnsAbove pops it.
        m_pausedTurns.push_back(std::make_unique<STurnAccount>());
        m_pausedTurns.back()->sandbox = this;
    }
    STurnAccount& turn = Turn();
    if (turn.depth++ == 0) {
        // Without a source every outermost run is a turn; runs nested in it share its account.
        const ScriptTurnSource source = g_turnSource.load();
        const uint64_t serial = source != nullptr ? source() : turn.serial + 1;
        // An unchanged serial keeps spent and waited, so a later run in the same turn gets only
        // what earlier ones left.
        if (serial != turn.serial) {
            turn.serial = serial;
            turn.spent = {};
            turn.waited = {};
        }
        turn.runStart = now;
        turn.runWaited = {};
        turn.Open();
    }
    if (allowance == ScriptClock::duration::max())
        return allowance;
    // With 100 ms allowed, 30 spent by earlier runs and a nested run entered 20 ms into the
    // outermost, 50 remain. The result may be negative once the turn is overdrawn.
    return allowance - turn.spent - (now - turn.runStart);
}

ScriptClock::duration CScriptSandbox::GetTurnWaitLeft(double seconds) const
{
    const ScriptClock::duration allowance = Allowance(seconds);
    if (allowance == ScriptClock::duration::max() || std::this_thread::get_id() != m_turnThread ||
        Turn().depth == 0)
        return ScriptClock::duration::max();
    // Processor time is not subtracted here: 100 ms allowed, 80 spent and 30 waited still leaves
    // 70 to wait.
    return std::max(allowance - Turn().waited, ScriptClock::duration::zero());
}

void CScriptSandbox::AddTurnWait(ScriptClock::duration waited)
{
    if (std::this_thread::get_id() != m_turnThread)
        return;
    if (STurnAccount& turn = Turn(); turn.depth > 0) {
        turn.waited += waited;
        turn.runWaited += waited;
    }
}

namespace {

// The slice of the share's window the time now lies in; -1 without a share.
int64_t ShareSlice(int slices)
{
    const double window = g_shareWindow.load();
    if (!(g_share.load() > 0) || !(window > 0))
        return -1;
    const double now = std::chrono::duration<double>(ScriptClock::now().time_since_epoch()).count();
    // A 10 s window in 20 slices gives half-second slices, so 123.7 s falls in slice 247.
    return int64_t(now / (window / slices));
}

} // namespace

bool CScriptSandbox::IsShareSpent()
{
    const int64_t slice = ShareSlice(kShareSlices);
    if (slice < 0 || std::this_thread::get_id() != m_turnThread)
        return false;
    ScriptClock::duration spent{};
    // Stale slots are skipped, not cleared: at slice 247 only slices 228 to 247 count.
    for (int i = 0; i < kShareSlices; ++i)
        if (m_shareSlice[i] > slice - kShareSlices)
            spent += m_shareSpent[i];
    const bool over = spent >= std::chrono::duration_cast<ScriptClock::duration>(
                                   std::chrono::duration<double>(g_share.load()));
    if (!over)
        m_shareWarned = false;
    return over;
}

void CScriptSandbox::ChargeShare(ScriptClock::duration spent)
{
    const int64_t slice = ShareSlice(kShareSlices);
    if (slice < 0)
        return;
    // Slots are reused in a ring: slices 247 and 267 both map to slot 7, and the newer one resets
    // it.
    const int at = int(slice % kShareSlices);
    if (m_shareSlice[at] != slice) {
        m_shareSlice[at] = slice;
        m_shareSpent[at] = {};
    }
    m_shareSpent[at] += spent;
}

void CScriptSandbox::EnterGUIWork()
{
    if (std::this_thread::get_id() != m_turnThread || m_workDepth++ > 0)
        return;
    // Kept for LeaveGUIWork: work begun inside a run is already in that run's processor time.
    m_workInRun = Turn().depth > 0;
    m_workStart = ThreadProcessorTime();
}

void CScriptSandbox::LeaveGUIWork()
{
    if (std::this_thread::get_id() != m_turnThread || m_workDepth == 0 || --m_workDepth > 0)
        return;
    if (!m_workInRun)
        ChargeShare(ThreadProcessorTime() - m_workStart);
}

void CScriptSandbox::ChargeGUIRequest(ScriptClock::duration spent)
{
    if (std::this_thread::get_id() == m_turnThread && Turn().depth == 0 && m_workDepth == 0)
        ChargeShare(spent);
}

void CScriptSandbox::LeaveOwnerRun()
{
    if (std::this_thread::get_id() != m_turnThread || Turn().depth == 0)
        return;
    STurnAccount& turn = Turn();
    if (--turn.depth == 0) {
        turn.Close();
        // A run with 40 ms of processor time and 200 of waits charges 240 to the share, or just
        // 200 inside a paint, whose own charge covers the 40.
        const ScriptClock::duration spent = ThreadProcessorTime() - turn.runStart;
        turn.spent += spent;
        // Inside the skin's paint or layout the work's own account holds the processor time.
        ChargeShare(m_workDepth > 0 && !m_workInRun ? turn.runWaited : spent + turn.runWaited);
        // What the thread did inside the run (messages sent to it while a script waited) is
        // still this turn: the next starts once it takes a message after the run.
        if (const ScriptTurnSource source = g_turnSource.load())
            turn.serial = source();
    }
}

} // namespace Orlo::AngelScriptEngine
