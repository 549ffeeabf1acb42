#pragma once

#include "scripting/libraries/script_library.h"

namespace Orlo::AngelScriptEngine {

// What the libraries and script threads need of the wrapper that owns an engine. The owner's
// message log is used by one thread at a time, so messages from other threads wait for the
// owner's thread.
class IScriptEngineHost
{
public:
    // Any thread: logged at once on the owner's thread, else queued for it.
    virtual void ReportMessage(int kind, const char* text) = 0;
    // Any thread.
    virtual double DrawRandom(double min, double max) = 0;
    virtual bool IsOwnerThread() const = 0;

protected:
    ~IScriptEngineHost() = default;
};

// The host set on the engine (kEngineWrapperData), or null.
IScriptEngineHost* GetEngineHost(asIScriptEngine* engine);
// The host of the calling thread's active context's engine, or null.
IScriptEngineHost* GetActiveEngineHost();

} // namespace Orlo::AngelScriptEngine
