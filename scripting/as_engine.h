#pragma once

#include "scripting/libraries/engine_host.h"
#include "scripting/libraries/file_access.h"
#include "scripting/libraries/mersenne_twister.h"
#include "scripting/libraries/script_sandbox.h"
#include "scripting/script_time_limit.h"
#include "system/platform/process.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace AngelScript {
class CScriptBuilder;
} // namespace AngelScript

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::AngelScriptEngine {

// A compiled script: a function of the wrapper's engine, run in its shared context (or nested in
// the calling script thread's own). Must be destroyed before its wrapper is reset.
class IASScript
{
public:
    virtual bool Execute(Core::IMessageLog* log = nullptr) = 0;
    // Runs the script; true when it finished and returns typeId, whose value then goes to
    // destination (when given).
    virtual bool Evaluate(void* destination, int typeId, Core::IMessageLog* log = nullptr) = 0;
    virtual ~IASScript() = default;
};

// Makes the machine-code compiler of engines initialised with the JIT on (by default the script
// JIT; a null creator interprets scripts).
using JitCompilerCreator = asIJITCompiler* (*)();
void SetJitCompilerCreator(JitCompilerCreator creator);
JitCompilerCreator GetJitCompilerCreator();

// Read once per process from ORLO_SCRIPT_ALLOW_SYSTEM=1 (off by default): whether the script
// function system runs command lines. Tests may change it.
bool AreScriptSystemCallsAllowed();
void SetScriptSystemCallsAllowed(bool allowed);

// Limits of every engine.
inline constexpr asPWORD kMaxScriptStackBytes = 4u * 1024u * 1024u;
inline constexpr asPWORD kMaxScriptCallFrames = 10000;
// The script text (sections and files, #include included) one engine's module may be built from:
// many times a skin's own scripts, and the compiler's own bounds keep the compile short.
inline constexpr size_t kMaxScriptTextBytes = size_t(2) << 20;
// Script files (SCRIPT files and #include) one engine reads, and how deep includes nest: the
// engine finds each file's section among all before it (20,000 included files took 17 s), and each
// include nests the builder's reading of the file that names it (20,000 deep overflowed the stack).
inline constexpr int kMaxScriptFiles = 1024;
inline constexpr int kMaxIncludeDepth = 64;
// What script threads print and report, queued until the owner's thread writes it: at most so
// many messages and bytes (the skin's output budget lets about 1 MB through anyway).
inline constexpr size_t kMaxQueuedThreadMessages = 10000;
inline constexpr size_t kMaxQueuedThreadBytes = size_t(1) << 20;

// Compiles code as the free function "<type> _LocalScript_()" of module (or of a fresh module
// "_LocalScript_"); the caller owns one reference of the result. Null on a compile error.
asIScriptFunction* CompileLocalScript(asIScriptEngine* engine, const char* code, int returnTypeId,
                                      asIScriptModule* module, const char* sectionName, int line);
// Compiles and runs code; 0 when it ran to its end (its result copied to destination),
// otherwise negative or the context's execution result.
int ExecuteLocalScript(asIScriptEngine* engine, const char* code, void* destination, int typeId,
                       asIScriptModule* module, asIScriptContext* context);

// One AngelScript engine with what a skin needs around it: properties, add-ons, the framework's
// libraries, the global functions print, rand, system, exec, compile, eval and compileEval, one
// shared context, a script builder with its main module, and messages routed to a message log.
// The owner's thread (the one that calls Init) uses it; script threads reach it only through
// IScriptEngineHost.
class CASEngine : private IScriptEngineHost
{
public:
    class CASScript;

    CASEngine();
    CASEngine(const CASEngine&) = delete;
    CASEngine& operator=(const CASEngine&) = delete;
    virtual ~CASEngine();
    virtual void CollectGarbageStep();
    virtual void CollectGarbage();

    bool Init(Core::IMessageLog* log, bool gcEnabled, bool jitEnabled);
    // Hands the engine to thread (a worker model's loop, once the model runs there); the owner
    // before must use it no more.
    void SetOwnerThread(std::thread::id thread);
    std::thread::id GetOwnerThread() const { return m_ownerThread; }
    // The limits the engine shares with the other engines of its skin, taken by the next Init
    // (null: the next Init makes limits of its own). GetSandbox: the ones in use, null before Init.
    void SetSandbox(std::shared_ptr<CScriptSandbox> sandbox) { m_givenSandbox = std::move(sandbox); }
    const std::shared_ptr<CScriptSandbox>& GetSandbox() const { return m_sandbox; }
    // Stops the engine's script threads, then releases everything but the log and the generator.
    void Reset();
    // Any thread: the engine's scripts stop for good, the run in progress at its next check or as
    // the native call it waits in returns (CScriptTimeLimit::StopFromAnyThread).
    // The command line the script function system waits for is ended too.
    void StopScriptsFromAnyThread();
    void SetMessageLog(Core::IMessageLog* log);
    // Where errors reported while no log is current go (borrowed; null: nowhere), the stop of
    // the engine's scripts among them.
    void SetErrorLog(Core::IMessageLog* log) { m_errorLog = log; }
    Core::IMessageLog* GetMessageLog() const { return m_messageLog; }
    // "OpenGL", "Ol::Graphics", "Ol::GUI": registered on first request; true once requested.
    bool EnableLibrary(const char* name);

    // Folders whose files scripts may reach, besides the scripts' own and the temporary folder.
    void AddAllowedFolder(const char* folder);
    // The gate of the skin whose scripts run here (borrowed, must outlive the engine; null for
    // none): scripts may also use what it allows, the skin's data and temporary folders among it.
    void SetSkinFileGate(const System::CFileGate* gate) { m_fileAccess.SetSkinGate(gate); }
    // Only the quota and temporary folder of gate (null: of the engine's own).
    void ShareFileQuota(const System::CFileGate* gate) { m_fileAccess.ShareQuota(gate); }
    bool IsFileAllowed(const char* path) const;

    bool AddScriptFile(const char* path, Core::IMessageLog* log = nullptr);
    bool AddScriptCode(const char* sectionName, const char* code, Core::IMessageLog* log = nullptr,
                       int lineOffset = 0);
    bool Build(Core::IMessageLog* log = nullptr);
    bool EnsureModule();
    // New scripts owned by the caller, or null.
    IASScript* CreateScript(const char* code, Core::IMessageLog* log = nullptr,
                            const char* sectionName = nullptr, int line = 0);
    IASScript* CreateExpression(const char* code, int returnTypeId, Core::IMessageLog* log = nullptr);
    // Runs code that returns a string; text is a new[] copy the caller frees (null on failure).
    bool EvaluateToString(const char* code, char*& text, Core::IMessageLog* log = nullptr);

    asIScriptEngine* GetEngine() const { return m_engine; }
    asIScriptContext* GetContext() const { return m_context; }
    asIScriptModule* GetModule() const { return m_module; }
    int GetAnyTypeId() const { return m_anyTypeId; }
    int GetStringTypeId() const { return m_stringTypeId; }
    CMersenneTwister& GetRandom() { return m_random; }

    // Logs the messages script threads left for the owner's thread.
    void FlushThreadMessages();

private:
    class CLogScope;
    friend struct SEngineFunctions;

    // IScriptEngineHost
    void ReportMessage(int kind, const char* text) override;
    double DrawRandom(double min, double max) override;
    bool IsOwnerThread() const override;

    void Log(int kind, const char* text);
    // Log, but errors go to the error log while no log is current.
    void LogError(int kind, const char* text);
    // print without a current log: to the standard output.
    void Print(std::string_view text);
    static void MessageCallback(const asSMessageInfo* message, void* parameter);
    static void ExceptionCallback(asIScriptContext* context, void* parameter);
    static int IncludeCallback(const char* include, const char* from, AngelScript::CScriptBuilder* builder,
                               void* parameter);
    // A script file as a section of the builder, named by its absolute path with its links
    // resolved (the file the access rule checked): read as a bounded regular file, so a FIFO
    // named as a script never holds the load.
    // The builder's result (1 added, 0 included already), or -1 with an error logged.
    int AddFileSection(AngelScript::CScriptBuilder& builder, const std::string& path);
    bool RegisterGlobalFunctions();

    asIScriptEngine* m_engine = nullptr;
    asIScriptContext* m_context = nullptr;
    asIScriptModule* m_module = nullptr;
    size_t m_scriptTextBytes = 0; // added to the module so far
    int m_scriptFiles = 0; // read for the module so far
    int m_includeDepth = 0; // of the include being read
    // Counts bytes more of script text; false (and an error) past kMaxScriptTextBytes.
    bool CountScriptText(size_t bytes);
    asIJITCompiler* m_jit = nullptr;
    std::unique_ptr<AngelScript::CScriptBuilder> m_builder;
    Core::IMessageLog* m_messageLog = nullptr;
    Core::IMessageLog* m_errorLog = nullptr;
    bool m_openGLRegistered = false;
    bool m_graphicsRegistered = false;
    bool m_guiRegistered = false;
    int m_anyTypeId = 0;
    int m_stringTypeId = 0;
    CMersenneTwister m_random;

    std::atomic<std::thread::id> m_ownerThread;
    CScriptFileAccess m_fileAccess;
    CScriptTimeLimit m_timeLimit;
    std::shared_ptr<CScriptSandbox> m_givenSandbox;
    std::shared_ptr<CScriptSandbox> m_sandbox;     // kSandboxData points here
    CScriptMemoryBudget* m_memoryBudget = nullptr; // one reference
    std::vector<std::string> m_ownerFolders;
    std::atomic<bool> m_systemWarningGiven{false};
    // The command line a script's system call waits for, ended by StopScriptsFromAnyThread.
    std::mutex m_systemLock;
    System::Platform::CProcessCancel* m_systemRun = nullptr;
    mutable std::mutex m_sharedLock; // m_random and m_pending(Bytes) from script threads
    std::vector<std::pair<int, std::string>> m_pending;
    size_t m_pendingBytes = 0;
};

// The log given to one call, restored on every way out; on the owner's thread the messages of
// script threads are logged first.
class CASEngine::CLogScope
{
public:
    CLogScope(CASEngine& engine, Core::IMessageLog* log)
        : m_engine(engine), m_previous(engine.m_messageLog), m_changed(log != nullptr)
    {
        if (m_changed)
            engine.m_messageLog = log;
        engine.FlushThreadMessages();
    }
    // Script threads pass no log, so they never write the owner's.
    ~CLogScope()
    {
        if (m_changed)
            m_engine.m_messageLog = m_previous;
    }
    CLogScope(const CLogScope&) = delete;
    CLogScope& operator=(const CLogScope&) = delete;

private:
    CASEngine& m_engine;
    Core::IMessageLog* m_previous;
    bool m_changed;
};

// The optional libraries EnableLibrary registers; a later piece installs each. Any thread.
using ScriptLibraryRegistrar = void (*)(asIScriptEngine* engine);
void SetOptionalLibraryRegistrar(const char* name, ScriptLibraryRegistrar registrar);

} // namespace Orlo::AngelScriptEngine
