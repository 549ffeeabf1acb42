#pragma once

#include "core/output_budget.h"
#include "scripting/libraries/script_sandbox.h"
#include "scripting/libraries/script_wait.h"

#include <angelscript.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace Orlo::AngelScriptEngine {

class IScriptEngineHost;

// How long one script run on an engine's owner thread may take, in seconds of that thread's
// processor time (a host busy elsewhere does not make scripts late), for every engine of
// the process (the application's settings set it); 0 or less: no limit. Any thread.
inline constexpr double kDefaultScriptTimeLimit = 2.0;
void SetScriptTimeLimit(double seconds);
double GetScriptTimeLimit();
// The same for one run of a script thread (its own processor time, waits not counted). Waits
// count in wall-clock time instead: a run's waits together may last its limit (script_wait.h).
inline constexpr double kDefaultScriptThreadTimeLimit = 10.0;
void SetScriptThreadTimeLimit(double seconds);
double GetScriptThreadTimeLimit();

// New limits for one skin's engines: the process's memory budget as it is now; the time limits
// follow the process's settings unless the sandbox is given its own.
std::shared_ptr<CScriptSandbox> CreateScriptSandbox();

// The time limit of one engine's runs on its owner's thread: actions, triggers, timers, events,
// global initialisers and what they run nested. The outermost run starts the clock, with what the
// sandbox leaves it of the GUI thread's turn (every engine of the skin draws from one allowance
// per turn, and none outside the user's input while the skin's share over time is spent); when it
// runs out, a watchdog thread aborts every context of the run (and again every few milliseconds,
// so a script that catches the abort in a nested run cannot go on). A script thread's run has a
// clock of its own. A run that runs out of time, or whose scripts go past the engine's memory
// budget, stops the engine for good: one error names the section and line, the engine's
// threads are aborted, and no script function of the engine starts again (a context that
// enters one aborts there, before any compiled code). Owned by the engine wrapper and set as its
// engine's user data (kTimeLimitData, as an IScriptWaitLimit).
// The plug-in's work inside a run on the owner's thread (a box's or dialog's modal loop, the
// thread's time in a host's loop) pauses the run's clock, its waits' account and its turn's, as it
// pauses the turn (Core::CWorkAccount): the run goes on afterwards as if that time had not passed,
// and a run of the engine the loop serves meanwhile (a timer's, a trigger's) is timed as a run of
// its own, with what its own turn leaves it.
class CScriptTimeLimit final : public IScriptWaitLimit
{
public:
    CScriptTimeLimit();
    ~CScriptTimeLimit();
    CScriptTimeLimit(const CScriptTimeLimit&) = delete;
    CScriptTimeLimit& operator=(const CScriptTimeLimit&) = delete;

    // host: where the error goes (must outlive this object); sandbox: the limits the engine's runs
    // are held to and its memory budget (null: the process's time limits, no budget). The calling
    // thread becomes the owner; the engine runs again.
    void Attach(IScriptEngineHost* host, AngelScript::asIScriptEngine* engine,
                std::shared_ptr<CScriptSandbox> sandbox);
    // Hands the owner's part to thread; the runs of the one before must have ended.
    void SetOwnerThread(std::thread::id thread) { m_owner = thread; }

    // A run of context starts (before Prepare) and ends. Any thread.
    void Enter(AngelScript::asIScriptContext* context);
    void Leave(AngelScript::asIScriptContext* context, int result);

    // True once a run ran out of time or memory: nothing of the engine runs again. Any thread.
    bool IsStopped() const { return m_stopped.load(); }
    // Stops the engine for good from any thread, reporting nothing: its owner lets it go while a
    // run holds the owner's thread (a worker's end). The run aborts at its next check, or as the
    // native call it is in returns, and so do the runs of other engines on the owner's thread; its
    // threads are aborted; no script function starts again.
    void StopFromAnyThread();

    // A compile on the calling thread starts and ends: on the owner's thread it counts as a run
    // (the turn's allowance and the skin's share). Returns the processor time it may take
    // (duration::max() without a limit).
    ScriptClock::duration EnterCompile();
    void LeaveCompile();

    // IScriptWaitLimit. Any thread: the owner's run or the calling script thread's.
    ScriptClock::time_point BeginScriptWait() override;
    void EndScriptWait(ScriptClock::duration waited) override;
    void ScriptWaitRanOut(AngelScript::asIScriptContext* context) override;

private:
    friend class CScriptWatchdog;

    void EnterThread(AngelScript::asIScriptContext* context);
    void LeaveThread(AngelScript::asIScriptContext* context);
    // Stops the engine for good; the first stop reports why, naming where context stood.
    // Without an amount the stop names no limit of the engine's own (the turn's clock cut the run).
    void Stop(AngelScript::asIScriptContext* context, const char* why, bool withAmount = true);

    double GetOwnerTimeLimit() const;
    double GetThreadTimeLimit() const;

    // One timed run on the owner's thread: the outermost, or one inside the plug-in's work that
    // paused the run below it. Owner thread only.
    struct SOwnerRun;
    SOwnerRun* CurrentRun() const { return m_runCount > 0 ? m_runs[m_runCount - 1].get() : nullptr; }
    void BeginRun(SOwnerRun& run, AngelScript::asIScriptContext* context);
    void PauseRun(SOwnerRun& run);
    void ResumeRun(SOwnerRun& run);

    IScriptEngineHost* m_host = nullptr;
    AngelScript::asIScriptEngine* m_engine = nullptr;
    std::shared_ptr<CScriptSandbox> m_sandbox;
    CScriptMemoryBudget* m_budget = nullptr;
    std::atomic<std::thread::id> m_owner;
    std::vector<std::unique_ptr<SOwnerRun>> m_runs; // owner thread only; the first m_runCount run
    size_t m_runCount = 0;
    AngelScript::asIScriptContext* m_stale = nullptr; // may hold an abort that came after its run finished
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_stopReported{false};
    // Guarded by the watchdog's lock: the owner's contexts, every run's, and whether the run the
    // watchdog times (the innermost, the others paused) went over.
    std::vector<AngelScript::asIScriptContext*> m_contexts;
    bool m_expired = false;
};

// The limit of engine (null when it has none).
CScriptTimeLimit* GetEngineTimeLimit(AngelScript::asIScriptEngine* engine);

// One timed run of context: constructed before Prepare, Ended with Execute's result (which
// reports a time-limit abort), left when destroyed. On a script thread, nested in its run.
class CTimedRun
{
public:
    CTimedRun(AngelScript::asIScriptEngine* engine, AngelScript::asIScriptContext* context);
    ~CTimedRun();
    CTimedRun(const CTimedRun&) = delete;
    CTimedRun& operator=(const CTimedRun&) = delete;
    void Ended(int result) { m_result = result; }

private:
    CScriptTimeLimit* m_limit;
    AngelScript::asIScriptContext* m_context;
    int m_result = AngelScript::asEXECUTION_FINISHED;
    // What the run makes the product say (a picture's decoder, a rejected formula) is the skin's.
    CoreUtilities::COutputScope m_output;
};

// One compile of engine's scripts on the calling thread (a module's build, a local script),
// nested or not: the compiler stops it with an error once it has taken kMaxCompileSeconds of the
// thread's processor time, or what its engine's limit leaves it (on the GUI thread, what is left
// of the turn's allowance, which the compile draws from as a run does). A skin's scripts within
// every bound compile in far less; the compiler's other bounds are in its patch.
inline constexpr double kMaxCompileSeconds = 1.0;
class CTimedCompile
{
public:
    explicit CTimedCompile(AngelScript::asIScriptEngine* engine);
    ~CTimedCompile();
    CTimedCompile(const CTimedCompile&) = delete;
    CTimedCompile& operator=(const CTimedCompile&) = delete;

    // The clock's checks the compiles of the calling thread made so far: the compiler checks once
    // every few thousand tokens it reads, so tests count a compile's work by it.
    static uint64_t GetCheckCount();

private:
    static bool Expired(void* self);

    CScriptTimeLimit* m_limit;
    CTimedCompile* m_outer;
    ScriptClock::duration m_deadline; // the thread's processor time
};

// The engine's context callbacks: contexts the engine asks for itself (global initialisers,
// script objects made from native code) are timed like the owner's runs.
void SetTimedContextCallbacks(AngelScript::asIScriptEngine* engine);

} // namespace Orlo::AngelScriptEngine
