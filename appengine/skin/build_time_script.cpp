/*
 * Keeps the creator and the on/off switch in two independent atomics that
 * CreateBuildTimeScriptEngine reads on each call, so a change affects only engines made
 * afterwards.
 */
#include "appengine/skin/build_time_script.h"

#include <atomic>

namespace Orlo::AppEngine {

namespace {

std::atomic<BuildTimeScriptEngineCreator> g_creator{nullptr};
std::atomic<bool> g_allowed{true};

} // namespace

void SetBuildTimeScriptEngineCreator(BuildTimeScriptEngineCreator creator)
{
    g_creator.store(creator);
}

BuildTimeScriptEngineCreator GetBuildTimeScriptEngineCreator()
{
    return g_creator.load();
}

void SetBuildTimeScriptsAllowed(bool allowed)
{
    g_allowed.store(allowed);
}

bool AreBuildTimeScriptsAllowed()
{
    return g_allowed.load();
}

std::unique_ptr<IBuildTimeScriptEngine> CreateBuildTimeScriptEngine()
{
    // Loaded once, so the pointer tested for null is the one called even if another thread removes
    // the creator meanwhile.
    const BuildTimeScriptEngineCreator creator = g_creator.load();
    if (creator == nullptr || !g_allowed.load())
        return nullptr;
    return creator();
}

} // namespace Orlo::AppEngine
