/*
 * Gives scripts a reference-counted stopwatch around CPreciseCPUWatch, whose counter comes from
 * one process-wide atomic pointer read at creation.
 */
#include "scripting/libraries/stopwatch_library.h"

#include "system/performance_counter.h"

#include <atomic>

namespace Orlo::AngelScriptEngine {

namespace {

std::atomic<const System::IPerformanceCounter*> g_counter{nullptr};

struct SStopWatch
{
    // The first reference belongs to the handle that Create returns, so the factory adds none.
    int refCount = 1;
    // The pointer is read once per watch: a later SetStopWatchCounter changes what new watches
    // get, not those already made.
    System::CPreciseCPUWatch watch{g_counter.load()};
};

SStopWatch* Create()
{
    return new SStopWatch();
}
void StopWatchAddRef(SStopWatch* watch)
{
    ++watch->refCount;
}
void StopWatchRelease(SStopWatch* watch)
{
    if (--watch->refCount == 0)
        delete watch;
}
double GetElapsed(SStopWatch* watch)
{
    return watch->watch.GetElapsedMilliseconds();
}
void Start(SStopWatch* watch)
{
    watch->watch.Start();
}
void Stop(SStopWatch* watch)
{
    watch->watch.Stop();
}

} // namespace

void SetStopWatchCounter(const System::IPerformanceCounter* counter)
{
    g_counter.store(counter);
}

void RegisterStopWatchLibrary(asIScriptEngine* engine)
{
    // The size is 0 because the engine does not allocate this type: Create makes each object and
    // the last release deletes it.
    engine->RegisterObjectType("StopWatch", 0, asOBJ_REF);
    RegisterFactory(engine, "StopWatch", "StopWatch@ f()", ORLO_SCRIPT_FN(Create));
    RegisterBehaviour(engine, "StopWatch", asBEHAVE_ADDREF, "void f()",
                      ORLO_SCRIPT_OBJ_FIRST(StopWatchAddRef));
    RegisterBehaviour(engine, "StopWatch", asBEHAVE_RELEASE, "void f()",
                      ORLO_SCRIPT_OBJ_FIRST(StopWatchRelease));
    // The get_ prefix with the property keyword lets scripts read watch.elapsed without a call.
    RegisterMethod(engine, "StopWatch", "double get_elapsed() const property",
                   ORLO_SCRIPT_OBJ_FIRST(GetElapsed));
    RegisterMethod(engine, "StopWatch", "void Start()", ORLO_SCRIPT_OBJ_FIRST(Start));
    RegisterMethod(engine, "StopWatch", "void Stop()", ORLO_SCRIPT_OBJ_FIRST(Stop));
}

} // namespace Orlo::AngelScriptEngine
