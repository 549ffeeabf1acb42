#pragma once

#include <angelscript.h>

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

// The time limit of one engine's runs on its owner's thread: actions, triggers, timers, events,
// global initialisers and what they run nested. The outermost run starts the clock; when it
// runs out, a watchdog thread aborts every context of the run (and again every few milliseconds,
// so a script that catches the abort in a nested run cannot go on), and the first run seen
// aborted reports one error naming its section and line. Owned by the engine wrapper and set as
// its engine's user data (kTimeLimitData); script threads are not limited.
class CScriptTimeLimit
{
public:
    CScriptTimeLimit() = default;
    ~CScriptTimeLimit();
    CScriptTimeLimit(const CScriptTimeLimit&) = delete;
    CScriptTimeLimit& operator=(const CScriptTimeLimit&) = delete;

    // host: where the error goes (must outlive this object); the calling thread becomes the owner.
    void Attach(IScriptEngineHost* host);

    // A run of context on the owner's thread starts (before Prepare) and ends.
    void Enter(AngelScript::asIScriptContext* context);
    void Leave(AngelScript::asIScriptContext* context, int result);

private:
    friend class CScriptWatchdog;

    IScriptEngineHost* m_host = nullptr;
    std::thread::id m_owner;
    int m_depth = 0;                                  // owner thread only
    bool m_reported = false;                          // owner thread only
    AngelScript::asIScriptContext* m_stale = nullptr; // may hold an abort that came after its run finished
    // Guarded by the watchdog's lock.
    std::vector<AngelScript::asIScriptContext*> m_contexts;
    bool m_expired = false;
};

// The limit of engine (null when it has none).
CScriptTimeLimit* GetEngineTimeLimit(AngelScript::asIScriptEngine* engine);

// One timed run of context: constructed before Prepare, Ended with Execute's result (which
// reports a time-limit abort), left when destroyed. Untimed off the owner's thread.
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
};

// The engine's context callbacks: contexts the engine asks for itself (global initialisers,
// script objects made from native code) are timed like the owner's runs.
void SetTimedContextCallbacks(AngelScript::asIScriptEngine* engine);

} // namespace Orlo::AngelScriptEngine
