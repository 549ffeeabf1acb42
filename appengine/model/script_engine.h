#pragma once

#include "appengine/skin/build_time_script.h"
#include "core/command.h"

#include <memory>

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::Runtime {
class IConstDynamicObjectsDictionary;
} // namespace Orlo::Runtime

namespace Orlo::System {
class CFileGate;
class IThreadInvoker;
} // namespace Orlo::System

namespace Orlo::AppEngine {

// How a model's script engine is made: compilation to machine code, then garbage collection.
// The field order is the record's layout.
struct CScriptEngineOptions
{
    bool jitEnabled = true;
    bool gcEnabled = true;
};

// Collects a model's scripts while its document is parsed and compiles them in one go.
class IScriptLoader
{
public:
    virtual bool AddScriptFile(const char* path, Core::IMessageLog* log) = 0;
    virtual bool AddScriptCode(const char* sectionName, const char* code, Core::IMessageLog* log,
                               int lineOffset) = 0;
    virtual bool EnableLibrary(const char* name) = 0;
    // A new command owned by the caller that runs code once Build compiled it; with thisId the
    // word "this" in code stands for that object. Null on failure.
    virtual Core::ICommand* CreateScriptCommand(const char* code, const char* thisId, const char* sectionName,
                                                int line) = 0;
    virtual bool Build(Core::IMessageLog* log) = 0;
    virtual ~IScriptLoader() = default;
};

// The script engine of one skin model: scripts see the model's objects by identifier. One
// thread: the model's. Disconnect detaches every script from the model.
class IAppScriptEngine : public virtual Core::IDisconnect, public virtual IScriptLoader
{
public:
    // The first class given for a path wins; later ones return false.
    virtual bool SetObjectClass(const char* objectPath, const char* className) = 0;
    // Declares the dictionary's objects to the scripts before they are compiled.
    virtual bool DeclareObjects(Runtime::IConstDynamicObjectsDictionary* dictionary,
                                Core::IMessageLog* log) = 0;
    // Binds the scripts to the dictionary's objects; the dictionary is borrowed until Disconnect.
    virtual bool AttachObjects(Runtime::IConstDynamicObjectsDictionary* dictionary,
                               Core::IMessageLog* log) = 0;
    // The invoker of the model's thread (borrowed): model events fired on other threads reach
    // the scripts through it. Engines that never leave their thread ignore it.
    virtual void SetThreadInvoker(System::IThreadInvoker* /*invoker*/) {}
    // true: the calling thread becomes the only one that uses the engine (a worker model's loop,
    // where the model is enabled after its build elsewhere). false, on that thread: the engine
    // goes back to the thread that had it, and the calling thread's script data is released.
    // Engines that never leave their thread ignore it.
    virtual void TakeThread(bool /*take*/) {}
    // Any thread: the engine's scripts stop for good, the run in progress at its next check or as
    // the native call it is in returns. For an owner that must not wait on a run without end (a
    // worker's thread held as the skin goes). Engines whose runs cannot be held ignore it.
    virtual void StopScriptsFromAnyThread() {}
    // The gate of the files the model's skin names (borrowed, outlives the engine): the scripts'
    // own file rule lets through what it allows too, so they reach the skin's data and temporary
    // folders. Engines without file access ignore it.
    virtual void SetFileGate(const System::CFileGate* /*gate*/) {}
    // Where errors raised while no call gives a log go (the model's log, borrowed; null:
    // nowhere): the one that says a timer's or a thread's script ran out of time or memory and
    // the scripts are stopped.
    virtual void SetErrorLog(Core::IMessageLog* /*log*/) {}
};

// Makes script engines; the models that use it borrow it.
class IAppScriptEngineFactory
{
public:
    // A new engine owned by the caller, or null. Null options: both on.
    virtual IAppScriptEngine* CreateEngine(const CScriptEngineOptions* options) = 0;
    // New limits for a top-level skin (null: engines keep limits of their own).
    virtual std::shared_ptr<IScriptSandbox> CreateSandbox() { return nullptr; }
    // CreateEngine, the engine held to sandbox (one of this factory's; null: limits of its own).
    virtual IAppScriptEngine* CreateEngineIn(const CScriptEngineOptions* options,
                                             const std::shared_ptr<IScriptSandbox>& /*sandbox*/)
    {
        return CreateEngine(options);
    }
    virtual ~IAppScriptEngineFactory() = default;
};

// The factory every new skin model starts with (null: models without scripts). The script
// engine installs it when its library is linked; a model may still be given another.
void SetDefaultScriptEngineFactory(IAppScriptEngineFactory* factory);
IAppScriptEngineFactory* GetDefaultScriptEngineFactory();

} // namespace Orlo::AppEngine
