#include "scripting/script_time_limit.h"

#include "scripting/libraries/engine_host.h"
#include "scripting/libraries/file_access.h"
#include "scripting/libraries/script_memory.h"
#include "scripting/threads/script_thread.h"
#include "core/scope_tree.h"
#include "core/work_clock.h"
#include "system/shell.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Orlo::AngelScriptEngine {

using namespace AngelScript;

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<double> g_timeLimit{kDefaultScriptTimeLimit};
std::atomic<double> g_threadTimeLimit{kDefaultScriptThreadTimeLimit};

double ValidLimit(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

Clock::duration LimitDuration(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

Clock::duration ThreadProcessorTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(now.tv_sec) +
                                                       std::chrono::nanoseconds(now.tv_nsec));
}

// The compile the calling thread runs, innermost first.
thread_local CTimedCompile* t_compile = nullptr;

// Set on a context of a stopped engine: every script function it enters aborts there.
void AbortAtEntry(asIScriptContext* context, void*)
{
    context->Abort();
}

void RefuseContext(asIScriptContext* context)
{
    context->SetLineCallback(asFUNCTION(AbortAtEntry), nullptr, asCALL_CDECL);
}

// The run of a script thread in progress on the calling thread.
struct SThreadRun
{
    CScriptTimeLimit* limit = nullptr;
    int depth = 0;
    CScriptMemoryBudget* chargedBefore = nullptr;
    Clock::duration waitLimit{}; // zero: none
    Clock::duration waited{};
};
thread_local SThreadRun t_threadRun;

// The timed runs in progress on their owner's thread, innermost last (a nested run on the same
// context is listed again), each numbered as it entered. A box that returned into a scope that
// stopped under it aborts the runs that waited in it: those numbered between the enclosing loop's
// opening and its own. An aborted entry stays marked: a nested run's end clears its context's
// abort, which the run below it then takes again.
struct SOwnerContext
{
    const CScriptTimeLimit* limit;
    asIScriptContext* context;
    uint64_t number;
    bool aborted;
};
thread_local std::vector<SOwnerContext> t_ownerContexts;
thread_local uint64_t t_nextOwnerRun = 0;

uint64_t NextOwnerRun()
{
    return t_nextOwnerRun;
}

void AbortOwnerRuns(uint64_t from, uint64_t to)
{
    for (SOwnerContext& entry : t_ownerContexts)
        if (entry.number >= from && entry.number < to) {
            entry.aborted = true;
            entry.context->Abort();
        }
}

void LeaveOwnerContext(const CScriptTimeLimit* limit, asIScriptContext* context)
{
    const auto at =
        std::find_if(t_ownerContexts.rbegin(), t_ownerContexts.rend(), [&](const SOwnerContext& entry) {
            return entry.limit == limit && entry.context == context;
        });
    if (at == t_ownerContexts.rend())
        return;
    t_ownerContexts.erase(std::next(at).base());
    if (!t_ownerContexts.empty() && t_ownerContexts.back().aborted)
        t_ownerContexts.back().context->Abort();
}

// A limit that goes with runs in progress takes its entries along.
void ForgetOwnerContexts(const CScriptTimeLimit* limit)
{
    std::erase_if(t_ownerContexts, [limit](const SOwnerContext& entry) { return entry.limit == limit; });
}

[[maybe_unused]] const bool g_abortsWaitingRuns =
    (Core::SetWaitingRunsHooks({&NextOwnerRun, &AbortOwnerRuns}), true);

// Once a run is over its time, its contexts are aborted again this often: a nested run that
// ended aborted hands control back to the script that called it.
constexpr auto kAbortRepeat = std::chrono::milliseconds(10);

} // namespace

void SetScriptTimeLimit(double seconds)
{
    g_timeLimit.store(ValidLimit(seconds));
}

double GetScriptTimeLimit()
{
    return g_timeLimit.load();
}

void SetScriptThreadTimeLimit(double seconds)
{
    g_threadTimeLimit.store(ValidLimit(seconds));
}

double GetScriptThreadTimeLimit()
{
    return g_threadTimeLimit.load();
}

// One thread for the process that aborts the contexts of runs over their time. Started with the
// first timed run, joined when the module unloads.
class CScriptWatchdog
{
public:
    static CScriptWatchdog& Get()
    {
        static CScriptWatchdog watchdog;
        return watchdog;
    }
    ~CScriptWatchdog()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // budget: processor time the owner's thread may still spend in the run; its contexts are those
    // listed from base on; expired: it went over before (a paused run resumed).
    void Arm(CScriptTimeLimit& limit, Clock::duration budget, size_t base, bool expired = false)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        limit.m_expired = expired;
        const clockid_t clock = CallingThreadClock();
        m_armed.push_back({&limit, clock, ReadClock(clock) + budget, base, std::this_thread::get_id()});
        // The thread spends at most the wall time that passes: the budget is not spent sooner.
        Start(budget >= Clock::time_point::max() - Clock::now() ? Clock::time_point::max()
                                                                : Clock::now() + budget);
    }
    // The list's size: where the contexts of a run starting now begin.
    size_t CountContexts(const CScriptTimeLimit& limit)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return limit.m_contexts.size();
    }
    // True when the run went over its time; left: what its budget had left (zero when unarmed).
    // Its contexts from base on are let go.
    bool Disarm(CScriptTimeLimit& limit, size_t base = SIZE_MAX, Clock::duration* left = nullptr)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (left != nullptr)
            *left = Clock::duration::zero();
        for (auto armed = m_armed.begin(); armed != m_armed.end();)
            if (armed->limit == &limit) {
                if (left != nullptr)
                    *left = std::max(armed->until - ReadClock(armed->clock), Clock::duration::zero());
                armed = m_armed.erase(armed);
            } else {
                ++armed;
            }
        if (base < limit.m_contexts.size())
            limit.m_contexts.resize(base);
        const bool expired = limit.m_expired;
        limit.m_expired = false;
        return expired;
    }

    // The run of a script thread on the calling thread; budget: its processor time (none when
    // null).
    void ArmThread(CScriptTimeLimit& limit, const Clock::duration* budget)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const clockid_t clock = CallingThreadClock();
        m_threadRuns.push_back({&limit,
                                std::this_thread::get_id(),
                                clock,
                                budget != nullptr ? ReadClock(clock) + *budget : Clock::duration::max(),
                                {},
                                false});
        if (budget != nullptr)
            Start(Clock::now() + *budget);
    }
    // True when the run went over its time.
    bool DisarmThread(CScriptTimeLimit& limit)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = FindThreadRun(limit);
        if (found == m_threadRuns.end())
            return false;
        const bool expired = found->expired;
        m_threadRuns.erase(found);
        return expired;
    }
    void AddThreadContext(CScriptTimeLimit& limit, asIScriptContext* context)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = FindThreadRun(limit);
        if (found == m_threadRuns.end())
            return;
        found->contexts.push_back(context);
        if (found->expired)
            context->Abort();
    }
    // True when the run went over its time.
    bool RemoveThreadContext(CScriptTimeLimit& limit, asIScriptContext* context)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = FindThreadRun(limit);
        if (found == m_threadRuns.end())
            return false;
        const auto listed = std::find(found->contexts.rbegin(), found->contexts.rend(), context);
        if (listed != found->contexts.rend())
            found->contexts.erase(std::next(listed).base());
        return found->expired;
    }
    // Aborts every context of the owner's run of limit.
    void AbortRun(CScriptTimeLimit& limit)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (asIScriptContext* context : limit.m_contexts)
            context->Abort();
    }
    // Aborts the runs of every engine on an owner's thread.
    void AbortRunsOn(std::thread::id thread)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const SArmed& armed : m_armed)
            if (armed.thread == thread)
                for (asIScriptContext* context : armed.limit->m_contexts)
                    context->Abort();
    }
    void AddContext(CScriptTimeLimit& limit, asIScriptContext* context)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        limit.m_contexts.push_back(context);
        // A context joining a run already over its time stops at once.
        if (limit.m_expired)
            context->Abort();
    }
    // True when the run went over its time. After this the context is never aborted again.
    bool RemoveContext(CScriptTimeLimit& limit, asIScriptContext* context)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = std::find(limit.m_contexts.rbegin(), limit.m_contexts.rend(), context);
        if (found != limit.m_contexts.rend())
            limit.m_contexts.erase(std::next(found).base());
        return limit.m_expired;
    }

private:
    // The limit counts the processor time of the owner's thread, not the wall clock: a host
    // that is busy elsewhere does not make a script late.
    struct SArmed
    {
        CScriptTimeLimit* limit;
        clockid_t clock;       // the owner thread's processor time
        Clock::duration until; // on that clock
        size_t base;           // the run's contexts in the limit's list: from here on
        std::thread::id thread;
    };
    struct SThreadRunWatch
    {
        CScriptTimeLimit* limit;
        std::thread::id thread;
        clockid_t clock;       // the script thread's processor time
        Clock::duration until; // on that clock
        std::vector<asIScriptContext*> contexts;
        bool expired;
    };

    static clockid_t CallingThreadClock()
    {
        clockid_t clock = CLOCK_MONOTONIC;
        if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0)
            clock = CLOCK_MONOTONIC;
        return clock;
    }

    // Under the lock; due: the earliest the new budget can be spent. The watchdog is woken only
    // when it would look later than that: a run the plug-in's work paused and resumed (every
    // plug-in listener a script's write reaches) costs no wake-up.
    void Start(Clock::time_point due)
    {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        else if (due < m_nextLook)
            m_wake.notify_all();
    }
    std::vector<SThreadRunWatch>::iterator FindThreadRun(const CScriptTimeLimit& limit)
    {
        const std::thread::id self = std::this_thread::get_id();
        return std::find_if(m_threadRuns.begin(), m_threadRuns.end(), [&](const SThreadRunWatch& run) {
            return run.limit == &limit && run.thread == self;
        });
    }

    static Clock::duration ReadClock(clockid_t clock)
    {
        timespec now{};
        ::clock_gettime(clock, &now);
        return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(now.tv_sec) +
                                                           std::chrono::nanoseconds(now.tv_nsec));
    }

    CScriptWatchdog() = default;

    void Run()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        while (!m_stop) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (SArmed& armed : m_armed) {
                // The thread spends at most the wall time that passes: look again when the rest
                // of its budget could be spent.
                const Clock::duration left = armed.until - ReadClock(armed.clock);
                if (left > Clock::duration::zero()) {
                    next = std::min(next, now + left);
                    continue;
                }
                // Abort only sets the context's flags; the contexts stay alive while listed.
                armed.limit->m_expired = true;
                const std::vector<asIScriptContext*>& contexts = armed.limit->m_contexts;
                for (size_t i = armed.base; i < contexts.size(); ++i)
                    contexts[i]->Abort();
                next = std::min(next, now + kAbortRepeat);
            }
            for (SThreadRunWatch& run : m_threadRuns) {
                if (run.until == Clock::duration::max())
                    continue;
                const Clock::duration left = run.until - ReadClock(run.clock);
                if (left > Clock::duration::zero()) {
                    next = std::min(next, now + left);
                    continue;
                }
                run.expired = true;
                for (asIScriptContext* context : run.contexts)
                    context->Abort();
                next = std::min(next, now + kAbortRepeat);
            }
            m_nextLook = next;
            if (next == Clock::time_point::max())
                m_wake.wait(guard);
            else
                m_wake.wait_until(guard, next);
            m_nextLook = Clock::time_point::min(); // looking now
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<SArmed> m_armed;
    std::vector<SThreadRunWatch> m_threadRuns;
    bool m_stop = false;
    Clock::time_point m_nextLook = Clock::time_point::min(); // when the watchdog looks again
    std::thread m_thread;
};

std::shared_ptr<CScriptSandbox> CreateScriptSandbox()
{
    return std::make_shared<CScriptSandbox>(GetScriptMemoryBudget());
}

// One timed run on the owner's thread, with what it keeps while the plug-in's work pauses it.
struct CScriptTimeLimit::SOwnerRun final : Core::CWorkAccount
{
    CScriptTimeLimit* limit = nullptr;
    int depth = 0;               // the contexts running in it
    size_t base = 0;             // where its contexts begin in the watchdog's list
    Clock::duration waitLimit{}; // zero: none
    Clock::duration waited{};
    CScriptMemoryBudget* chargedBefore = nullptr;
    bool waitingShare = false; // the run is refused, its skin's share spent
    bool turnBound = false;    // its allowance is what the turn's clock had left
    bool armed = false;        // the watchdog times it while it is not paused
    Clock::duration left{};    // paused: what its budget had left
    bool expired = false;      // paused: it had gone over
    void OnWorkPaused() override { limit->PauseRun(*this); }
    void OnWorkResumed() override { limit->ResumeRun(*this); }
};

CScriptTimeLimit::CScriptTimeLimit() = default;

CScriptTimeLimit::~CScriptTimeLimit()
{
    ForgetOwnerContexts(this);
    for (size_t i = m_runCount; i-- > 0;) {
        SOwnerRun& run = *m_runs[i];
        if (run.armed && !run.IsPaused())
            CScriptWatchdog::Get().Disarm(*this);
        run.Close();
        if (m_sandbox != nullptr)
            m_sandbox->LeaveOwnerRun();
    }
}

void CScriptTimeLimit::Attach(IScriptEngineHost* host, asIScriptEngine* engine,
                              std::shared_ptr<CScriptSandbox> sandbox)
{
    m_host = host;
    m_engine = engine;
    m_sandbox = std::move(sandbox);
    m_budget = m_sandbox != nullptr ? &m_sandbox->GetMemoryBudget() : nullptr;
    m_owner = std::this_thread::get_id();
    m_stale = nullptr;
    m_stopped = false;
    m_stopReported = false;
}

void CScriptTimeLimit::PauseRun(SOwnerRun& run)
{
    if (run.armed)
        run.expired = CScriptWatchdog::Get().Disarm(*this, SIZE_MAX, &run.left);
}

void CScriptTimeLimit::ResumeRun(SOwnerRun& run)
{
    // Resumed after the plug-in's work, the runs it served meanwhile ended; one still running
    // (the work held apart from the stack) times it again as it ends.
    if (CurrentRun() != &run)
        return;
    if (m_stopped)
        CScriptWatchdog::Get().AbortRun(*this); // stopped meanwhile: it goes no further
    else if (run.armed)
        CScriptWatchdog::Get().Arm(*this, run.left, run.base, run.expired);
}

void CScriptTimeLimit::BeginRun(SOwnerRun& run, asIScriptContext* context)
{
    CScriptWatchdog& watchdog = CScriptWatchdog::Get();
    // An abort that came just after the last run finished would stop this one at once:
    // Prepare keeps the flags of a finished context, but clears those of an unprepared one.
    if (m_stale == context && context->GetState() != asEXECUTION_ACTIVE &&
        context->GetState() != asEXECUTION_SUSPENDED)
        context->Unprepare();
    m_stale = nullptr;
    run.limit = this;
    run.depth = 0;
    run.armed = false;
    run.expired = false;
    run.base = watchdog.CountContexts(*this);
    run.chargedBefore = ChargeScriptMemoryTo(m_budget);
    const double seconds = GetOwnerTimeLimit();
    run.waitLimit = LimitDuration(seconds);
    run.waited = {};
    Clock::duration allowed = m_sandbox != nullptr ? m_sandbox->EnterOwnerRun(seconds)
                              : seconds > 0        ? LimitDuration(seconds)
                                                   : Clock::duration::max();
    // The run is one step of the skin's turn: it gets at most what the turn's work clock
    // has left, and none once that clock stopped the skin.
    run.turnBound = false;
    if (const int64_t left = Core::WorkTurnLeftNs(); left != INT64_MAX) {
        const auto turnLeft = std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(left));
        run.turnBound = turnLeft < allowed;
        allowed = std::min(allowed, turnLeft);
        if (left == 0)
            RefuseContext(context);
    }
    if (allowed != Clock::duration::max() && !m_stopped) {
        watchdog.Arm(*this, allowed, run.base);
        run.armed = true;
    }
    // A timer spending just under the turn's allowance at every tick held the GUI thread for
    // good: past the skin's share, what does not answer the user's input waits.
    run.waitingShare =
        !m_stopped && m_sandbox != nullptr && m_sandbox->IsShareSpent() && !System::IsInUserGesture();
    if (run.waitingShare) {
        RefuseContext(context);
        if (m_sandbox->TakeShareWarning() && m_host != nullptr)
            m_host->ReportMessage(1, "Warning: the skin's scripts used their share of the GUI thread; its "
                                     "timers and triggers wait until it falls back");
    }
    // The plug-in's work inside it pauses it from now on.
    run.Open();
}

void CScriptTimeLimit::Enter(asIScriptContext* context)
{
    if (context == nullptr)
        return;
    if (std::this_thread::get_id() != m_owner) {
        EnterThread(context);
        return;
    }
    if (m_stopped)
        RefuseContext(context);
    // A run inside the plug-in's work that paused the one in progress (a timer's in a box's loop)
    // is timed as a run of its own.
    SOwnerRun* run = CurrentRun();
    if (run == nullptr || run->IsPaused()) {
        if (m_runCount == m_runs.size())
            m_runs.push_back(std::make_unique<SOwnerRun>());
        run = m_runs[m_runCount++].get();
        BeginRun(*run, context);
    }
    ++run->depth;
    CScriptWatchdog::Get().AddContext(*this, context);
    t_ownerContexts.push_back({this, context, t_nextOwnerRun++, false});
}

void CScriptTimeLimit::Leave(asIScriptContext* context, int result)
{
    if (context == nullptr)
        return;
    // Listed when it entered as the owner's run, whoever owns the engine now.
    LeaveOwnerContext(this, context);
    if (std::this_thread::get_id() != m_owner) {
        LeaveThread(context);
        return;
    }
    SOwnerRun* run = CurrentRun();
    if (run == nullptr || run->depth == 0)
        return;
    CScriptWatchdog& watchdog = CScriptWatchdog::Get();
    bool expired = watchdog.RemoveContext(*this, context);
    bool byClock = false;
    if (--run->depth == 0) {
        // Ended while paused (the plug-in's work held apart from the stack): what it kept holds.
        const bool paused = run->IsPaused();
        run->Close();
        const bool over = watchdog.Disarm(*this, run->base);
        expired = (paused ? run->expired : over) || expired;
        // A library call the turn's clock cut aborted the run before the watchdog saw the turn's
        // end: the same overrun.
        const bool clockCut = result == asEXECUTION_ABORTED && Core::WorkTurnLeftNs() == 0;
        expired = expired || clockCut;
        byClock = expired && (clockCut || run->turnBound);
        if (expired) {
            m_stale = context;
            // Cut by the turn's clock: the clock stops the skin.
            Core::WorkCheckNow("script");
        }
        if (m_sandbox != nullptr)
            m_sandbox->LeaveOwnerRun();
        if (run->waitingShare && !m_stopped)
            context->ClearLineCallback();
        ChargeScriptMemoryTo(run->chargedBefore);
        run->chargedBefore = nullptr;
        --m_runCount;
        // The run below, paused, is timed again once the plug-in's work that paused it ends.
        if (SOwnerRun* below = CurrentRun(); below != nullptr && !below->IsPaused())
            ResumeRun(*below);
    }
    if (m_stopped)
        return;
    if (m_budget != nullptr && m_budget->IsSpent())
        Stop(context, "its scripts used more than their memory budget");
    else if (expired && result == asEXECUTION_ABORTED && byClock)
        Stop(context, "the skin's call into it ran past its work clock's limit", false);
    else if (expired && result == asEXECUTION_ABORTED)
        Stop(context, "it ran longer than the time limit");
}

void CScriptTimeLimit::EnterThread(asIScriptContext* context)
{
    // On the context's own thread: the line callback is set where it runs.
    if (m_stopped)
        RefuseContext(context);
    SThreadRun& run = t_threadRun;
    if (run.depth > 0 && run.limit != this)
        return;
    CScriptWatchdog& watchdog = CScriptWatchdog::Get();
    if (run.depth == 0) {
        run.limit = this;
        run.chargedBefore = ChargeScriptMemoryTo(m_budget);
        const double seconds = GetThreadTimeLimit();
        const Clock::duration budget = LimitDuration(seconds);
        run.waitLimit = budget;
        run.waited = {};
        watchdog.ArmThread(*this, seconds > 0 && !m_stopped ? &budget : nullptr);
    }
    ++run.depth;
    watchdog.AddThreadContext(*this, context);
}

void CScriptTimeLimit::LeaveThread(asIScriptContext* context)
{
    SThreadRun& run = t_threadRun;
    if (run.depth == 0 || run.limit != this)
        return;
    CScriptWatchdog& watchdog = CScriptWatchdog::Get();
    bool expired = watchdog.RemoveThreadContext(*this, context);
    if (--run.depth == 0) {
        expired = watchdog.DisarmThread(*this) || expired;
        ChargeScriptMemoryTo(run.chargedBefore);
        run = SThreadRun{};
    }
    if (m_stopped)
        return;
    if (m_budget != nullptr && m_budget->IsSpent())
        Stop(context, "its scripts used more than their memory budget");
    else if (expired)
        Stop(context, "the script thread ran longer than its time limit");
}

void CScriptTimeLimit::Stop(asIScriptContext* context, const char* why, bool withAmount)
{
    m_stopped = true;
    if (!m_stopReported.exchange(true)) {
        const bool memory = m_budget != nullptr && m_budget->IsSpent();
        // The skin's share, which its objects hold too, may be what ran out first.
        const size_t shared = memory ? m_budget->GetRefusingShareLimit() : 0;
        if (shared != 0)
            why = "the skin's scripts and objects used more than its memory share";
        char amount[32];
        if (memory)
            std::snprintf(amount, sizeof amount, "%g MB",
                          double(shared != 0 ? shared : m_budget->GetLimit()) / (1024.0 * 1024.0));
        else
            std::snprintf(amount, sizeof amount, "%g s",
                          std::this_thread::get_id() == m_owner ? GetOwnerTimeLimit() : GetThreadTimeLimit());
        const char* section = nullptr;
        int column = 0;
        const int line = context->GetLineNumber(0, &column, &section);
        std::string text = std::string("Error: Script aborted: ") + why;
        if (withAmount)
            text += std::string(" of ") + amount;
        if (section != nullptr && *section != '\0')
            text += std::string(" in ") + section + "(" + std::to_string(line) + ":" +
                    std::to_string(column) + ")";
        text += "; the engine's scripts are stopped";
        if (m_host != nullptr)
            m_host->ReportMessage(0, text.c_str());
    }
    // What still runs of the engine: the owner's run (when this is a thread) and the threads.
    CScriptWatchdog::Get().AbortRun(*this);
    if (m_engine != nullptr)
        AbortScriptThreads(m_engine);
}

void CScriptTimeLimit::StopFromAnyThread()
{
    m_stopReported = true;
    m_stopped = true;
    CScriptWatchdog::Get().AbortRun(*this);
    // The other engines that run on the owner's thread (a worker's collection items') end their
    // runs too: the thread is being let go.
    CScriptWatchdog::Get().AbortRunsOn(m_owner.load());
    if (m_engine != nullptr)
        AbortScriptThreads(m_engine);
}

double CScriptTimeLimit::GetOwnerTimeLimit() const
{
    const double seconds = m_sandbox != nullptr ? m_sandbox->GetTurnTimeLimit() : std::nan("");
    return std::isnan(seconds) ? GetScriptTimeLimit() : ValidLimit(seconds);
}

double CScriptTimeLimit::GetThreadTimeLimit() const
{
    const double seconds = m_sandbox != nullptr ? m_sandbox->GetThreadTimeLimit() : std::nan("");
    return std::isnan(seconds) ? GetScriptThreadTimeLimit() : ValidLimit(seconds);
}

ScriptClock::time_point CScriptTimeLimit::BeginScriptWait()
{
    if (m_stopped)
        return Clock::now();
    Clock::duration limit{};
    Clock::duration waited{};
    if (std::this_thread::get_id() == m_owner) {
        const SOwnerRun* run = CurrentRun();
        if (run == nullptr || run->depth == 0)
            return Clock::time_point::max();
        limit = run->waitLimit;
        waited = run->waited;
        // The other engines of the skin waited in this turn too.
        const Clock::duration turnLeft =
            m_sandbox != nullptr ? m_sandbox->GetTurnWaitLeft(GetOwnerTimeLimit()) : Clock::duration::max();
        if (limit > Clock::duration::zero() && turnLeft != Clock::duration::max())
            return Clock::now() + std::min(std::max(limit - waited, Clock::duration::zero()), turnLeft);
    } else {
        const SThreadRun& run = t_threadRun;
        if (run.depth == 0 || run.limit != this)
            return Clock::time_point::max();
        limit = run.waitLimit;
        waited = run.waited;
    }
    if (limit <= Clock::duration::zero())
        return Clock::time_point::max();
    return Clock::now() + std::max(limit - waited, Clock::duration::zero());
}

void CScriptTimeLimit::EndScriptWait(ScriptClock::duration waited)
{
    if (std::this_thread::get_id() == m_owner) {
        if (SOwnerRun* run = CurrentRun(); run != nullptr && run->depth > 0) {
            run->waited += waited;
            if (m_sandbox != nullptr)
                m_sandbox->AddTurnWait(waited);
        }
    } else if (SThreadRun& run = t_threadRun; run.depth > 0 && run.limit == this) {
        run.waited += waited;
    }
}

void CScriptTimeLimit::ScriptWaitRanOut(asIScriptContext* context)
{
    if (context == nullptr || m_stopped)
        return;
    Stop(context, std::this_thread::get_id() == m_owner ? "it waited longer than the time limit"
                                                        : "the script thread waited longer than its time limit");
}

CScriptTimeLimit* GetEngineTimeLimit(asIScriptEngine* engine)
{
    return engine != nullptr ? static_cast<CScriptTimeLimit*>(
                                   static_cast<IScriptWaitLimit*>(engine->GetUserData(kTimeLimitData)))
                             : nullptr;
}

CTimedRun::CTimedRun(asIScriptEngine* engine, asIScriptContext* context)
    : m_limit(GetEngineTimeLimit(engine)), m_context(context), m_output(GetScriptOutput(engine))
{
    if (m_limit != nullptr)
        m_limit->Enter(context);
}

CTimedRun::~CTimedRun()
{
    if (m_limit != nullptr)
        m_limit->Leave(m_context, m_result);
}

namespace {

asIScriptContext* RequestTimedContext(asIScriptEngine* engine, void*)
{
    asIScriptContext* context = engine->CreateContext();
    if (CScriptTimeLimit* limit = GetEngineTimeLimit(engine))
        limit->Enter(context);
    return context;
}

void ReturnTimedContext(asIScriptEngine* engine, asIScriptContext* context, void*)
{
    if (context == nullptr)
        return;
    if (CScriptTimeLimit* limit = GetEngineTimeLimit(engine))
        limit->Leave(context, context->GetState());
    context->Release();
}

} // namespace

void SetTimedContextCallbacks(asIScriptEngine* engine)
{
    engine->SetContextCallbacks(&RequestTimedContext, &ReturnTimedContext, nullptr);
}

Clock::duration CScriptTimeLimit::EnterCompile()
{
    if (std::this_thread::get_id() != m_owner) {
        const double seconds = GetThreadTimeLimit();
        return seconds > 0 ? LimitDuration(seconds) : Clock::duration::max();
    }
    const double seconds = GetOwnerTimeLimit();
    if (m_sandbox != nullptr)
        return m_sandbox->EnterOwnerRun(seconds);
    return seconds > 0 ? LimitDuration(seconds) : Clock::duration::max();
}

void CScriptTimeLimit::LeaveCompile()
{
    if (std::this_thread::get_id() == m_owner && m_sandbox != nullptr)
        m_sandbox->LeaveOwnerRun();
}

CTimedCompile::CTimedCompile(asIScriptEngine* engine)
    : m_limit(engine != nullptr ? GetEngineTimeLimit(engine) : nullptr), m_outer(t_compile)
{
    Clock::duration allowed = LimitDuration(kMaxCompileSeconds);
    if (m_limit != nullptr)
        allowed = std::min(allowed, m_limit->EnterCompile());
    m_deadline = ThreadProcessorTime() + allowed;
    t_compile = this;
    AngelScript::asSetCompileTimeCheck(&Expired, this);
}

CTimedCompile::~CTimedCompile()
{
    t_compile = m_outer;
    AngelScript::asSetCompileTimeCheck(m_outer != nullptr ? &Expired : nullptr, m_outer);
    if (m_limit != nullptr)
        m_limit->LeaveCompile();
}

namespace {
thread_local uint64_t t_compileChecks = 0;
} // namespace

uint64_t CTimedCompile::GetCheckCount()
{
    return t_compileChecks;
}

bool CTimedCompile::Expired(void* self)
{
    ++t_compileChecks;
    return ThreadProcessorTime() >= static_cast<CTimedCompile*>(self)->m_deadline;
}

} // namespace Orlo::AngelScriptEngine
