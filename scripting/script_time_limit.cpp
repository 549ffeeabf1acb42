#include "scripting/script_time_limit.h"

#include "scripting/libraries/engine_host.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace Orlo::AngelScriptEngine {

using namespace AngelScript;

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<double> g_timeLimit{kDefaultScriptTimeLimit};

// Once a run is over its time, its contexts are aborted again this often: a nested run that
// ended aborted hands control back to the script that called it.
constexpr auto kAbortRepeat = std::chrono::milliseconds(10);

} // namespace

void SetScriptTimeLimit(double seconds)
{
    g_timeLimit.store(std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
}

double GetScriptTimeLimit()
{
    return g_timeLimit.load();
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

    // budget: processor time the owner's thread may still spend in the run.
    void Arm(CScriptTimeLimit& limit, Clock::duration budget)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        limit.m_expired = false;
        clockid_t clock = CLOCK_MONOTONIC;
        if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0)
            clock = CLOCK_MONOTONIC;
        m_armed.push_back({&limit, clock, ReadClock(clock) + budget});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        m_wake.notify_all();
    }
    // True when the run went over its time.
    bool Disarm(CScriptTimeLimit& limit)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_armed.erase(std::remove_if(m_armed.begin(), m_armed.end(),
                                     [&](const SArmed& armed) { return armed.limit == &limit; }),
                      m_armed.end());
        limit.m_contexts.clear();
        return limit.m_expired;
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
    };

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
                for (asIScriptContext* context : armed.limit->m_contexts)
                    context->Abort();
                next = std::min(next, now + kAbortRepeat);
            }
            if (next == Clock::time_point::max())
                m_wake.wait(guard);
            else
                m_wake.wait_until(guard, next);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<SArmed> m_armed;
    bool m_stop = false;
    std::thread m_thread;
};

CScriptTimeLimit::~CScriptTimeLimit()
{
    if (m_depth > 0)
        CScriptWatchdog::Get().Disarm(*this);
}

void CScriptTimeLimit::Attach(IScriptEngineHost* host)
{
    m_host = host;
    m_owner = std::this_thread::get_id();
    m_stale = nullptr;
}

void CScriptTimeLimit::Enter(asIScriptContext* context)
{
    if (std::this_thread::get_id() != m_owner || context == nullptr)
        return;
    CScriptWatchdog& watchdog = CScriptWatchdog::Get();
    if (m_depth == 0) {
        // An abort that came just after the last run finished would stop this one at once:
        // Prepare keeps the flags of a finished context, but clears those of an unprepared one.
        if (m_stale == context && context->GetState() != asEXECUTION_ACTIVE &&
            context->GetState() != asEXECUTION_SUSPENDED)
            context->Unprepare();
        m_stale = nullptr;
        m_reported = false;
        const double seconds = GetScriptTimeLimit();
        if (seconds > 0)
            watchdog.Arm(*this,
                         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    }
    ++m_depth;
    watchdog.AddContext(*this, context);
}

void CScriptTimeLimit::Leave(asIScriptContext* context, int result)
{
    if (std::this_thread::get_id() != m_owner || context == nullptr || m_depth == 0)
        return;
    CScriptWatchdog& watchdog = CScriptWatchdog::Get();
    bool expired = watchdog.RemoveContext(*this, context);
    if (--m_depth == 0) {
        expired = watchdog.Disarm(*this) || expired;
        if (expired)
            m_stale = context;
    }
    if (!expired || result != asEXECUTION_ABORTED || m_reported)
        return;
    m_reported = true;
    const char* section = nullptr;
    int column = 0;
    const int line = context->GetLineNumber(0, &column, &section);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", GetScriptTimeLimit());
    std::string text =
        std::string("Error: Script aborted: it ran longer than the time limit of ") + seconds + " s";
    if (section != nullptr && *section != '\0')
        text +=
            std::string(" in ") + section + "(" + std::to_string(line) + ":" + std::to_string(column) + ")";
    if (m_host != nullptr)
        m_host->ReportMessage(0, text.c_str());
}

CScriptTimeLimit* GetEngineTimeLimit(asIScriptEngine* engine)
{
    return engine != nullptr ? static_cast<CScriptTimeLimit*>(engine->GetUserData(kTimeLimitData)) : nullptr;
}

CTimedRun::CTimedRun(asIScriptEngine* engine, asIScriptContext* context)
    : m_limit(GetEngineTimeLimit(engine)), m_context(context)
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

} // namespace Orlo::AngelScriptEngine
