#include "appengine/model/script_engine.h"

#include <atomic>

namespace Orlo::AppEngine {

namespace {
// Set once at start-up, read by models made on any thread.
std::atomic<IAppScriptEngineFactory*> defaultScriptEngineFactory{nullptr};
} // namespace

void SetDefaultScriptEngineFactory(IAppScriptEngineFactory* factory)
{
    defaultScriptEngineFactory.store(factory, std::memory_order_release);
}

IAppScriptEngineFactory* GetDefaultScriptEngineFactory()
{
    return defaultScriptEngineFactory.load(std::memory_order_acquire);
}

} // namespace Orlo::AppEngine
