#pragma once

#include "scripting/libraries/script_library.h"

#include <chrono>

// Waits that scripts make (a thread's wait and receive) count in wall-clock time, not processor
// time: a run that only waits would otherwise never reach its limit and could hold the host for
// good. A run's waits together may last as long as its time limit; the wait that reaches that
// ends there and the run is stopped like one over its time.
namespace Orlo::AngelScriptEngine {

using ScriptClock = std::chrono::steady_clock;

// What keeps an engine's runs to their limits (set as the engine's kTimeLimitData).
class IScriptWaitLimit
{
public:
    // The latest moment a wait that the calling thread's run of the engine starts now may end:
    // time_point::max() without a limit, now when the engine's scripts are stopped.
    virtual ScriptClock::time_point BeginScriptWait() = 0;
    // The wait took waited; charged to the calling thread's run.
    virtual void EndScriptWait(ScriptClock::duration waited) = 0;
    // A wait of context's run reached the run's deadline: the run is stopped with the engine.
    virtual void ScriptWaitRanOut(asIScriptContext* context) = 0;

protected:
    ~IScriptWaitLimit() = default;
};

// One wait of the script running on the calling thread (its active context), bounded by its run.
class CScriptWait
{
public:
    CScriptWait();
    ~CScriptWait();
    CScriptWait(const CScriptWait&) = delete;
    CScriptWait& operator=(const CScriptWait&) = delete;

    // The earlier of requested and the run's deadline.
    ScriptClock::time_point Until(ScriptClock::time_point requested) const;
    // The wait ended without what it waited for: when the run's deadline has come, the run is
    // stopped (call it without holding a lock that stopping takes: threads and queues).
    void Ended();

private:
    asIScriptContext* m_context = nullptr;
    IScriptWaitLimit* m_limit = nullptr;
    ScriptClock::time_point m_began;
    ScriptClock::time_point m_deadline = ScriptClock::time_point::max();
};

} // namespace Orlo::AngelScriptEngine
