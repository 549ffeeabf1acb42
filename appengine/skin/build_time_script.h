#pragma once

#include <memory>

namespace Orlo::Core {
class CMemoryShare;
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::System {
class CFileGate;
} // namespace Orlo::System

// The script engine the skin parser uses while it reads a document: "script" values of VARIABLE
// and the root attribute "build_time_script_include". The scripting layer installs the creator;
// until then (and while build-time scripts are refused) the parser has no engine, so script
// variables fail and script includes do nothing.
namespace Orlo::AppEngine {

// The limits all the scripts of one installed skin share, whatever runs them (its engine, its
// nested skins', its worker and collection-item models', its parsers' build-time scripts):
// memory, script threads, processor time. Only the scripting layer reads them; the layers that
// draw the skin count its paints and layouts in the same share of the GUI thread.
// Shared ownership; any thread, except the GUI work below (GUI thread only).
class IScriptSandbox
{
public:
    virtual ~IScriptSandbox() = default;
    // The GUI thread paints or lays out the skin: that processor time counts in the share of the
    // thread its scripts have (a script run inside counts once). Nests.
    virtual void EnterGUIWork() {}
    virtual void LeaveGUIWork() {}
    // True while the skin spent its share of the GUI thread: what it asks of the thread
    // without the user's input (its repaint requests) waits.
    virtual bool IsGUIShareSpent() { return false; }
    // The GUI thread ran a request of the skin outside its scripts and paints (a preset load one
    // of its actions asked for): the host's loop waited the whole seconds, so they count in the
    // share whole.
    virtual void ChargeGUIRequest(double /*seconds*/) {}
    // The scripts' memory is taken from share too (the skin's memory share). Called once, before
    // any engine uses the limits.
    virtual void DrawMemoryFrom(std::shared_ptr<Core::CMemoryShare> /*share*/) {}
};

// One engine per parser, used by the parser's thread only. Every call reports to the log given.
class IBuildTimeScriptEngine
{
public:
    // The limits of the skin whose document is parsed, taken by the next Init (null: limits of
    // its own).
    virtual void SetSandbox(std::shared_ptr<IScriptSandbox> /*sandbox*/) {}
    // Creates a fresh engine, dropping an earlier one.
    virtual bool Init(Core::IMessageLog* log, bool garbageCollection, bool nativeCompiler) = 0;
    // Adds a file section to the module being built.
    virtual bool AddScriptFile(const char* path, Core::IMessageLog* log) = 0;
    virtual bool BuildModule(Core::IMessageLog* log) = 0;
    // Runs expression as a function returning a string (building the module first when needed);
    // on success *result is a new[] text the caller frees, else null.
    virtual bool EvaluateString(const char* expression, char** result, Core::IMessageLog* log) = 0;
    virtual void Shutdown() = 0;
    // Files in folder (the document's) may be read by the scripts.
    virtual void AllowFolder(const char* /*folder*/) {}
    // What the scripts write counts in the quota of gate, their temporary folder is its (null:
    // of their own); none of its folders joins those they may reach.
    virtual void ShareWriteQuota(const System::CFileGate* /*gate*/) {}
    virtual ~IBuildTimeScriptEngine() = default;
};

using BuildTimeScriptEngineCreator = std::unique_ptr<IBuildTimeScriptEngine> (*)();

// Process-wide; null removes the creator. Any thread.
void SetBuildTimeScriptEngineCreator(BuildTimeScriptEngineCreator creator);
BuildTimeScriptEngineCreator GetBuildTimeScriptEngineCreator();

// Process-wide switch (on by default): while off, parsers create no engine, a VARIABLE "script"
// fails with an error and script includes are skipped with a warning. Any thread.
void SetBuildTimeScriptsAllowed(bool allowed);
bool AreBuildTimeScriptsAllowed();

// A new engine from the installed creator, or null without a creator or while scripts are
// refused.
std::unique_ptr<IBuildTimeScriptEngine> CreateBuildTimeScriptEngine();

} // namespace Orlo::AppEngine
