#include "scripting/as_engine.h"

#include "core/bounded_file.h"
#include "core/message_log.h"
#include "core/output_budget.h"
#include "core/work_clock.h"
#include "scripting/jit/compiler.h"
#include "scripting/libraries/script_memory.h"
#include "scripting/libraries/stopwatch_library.h"
#include "scripting/libraries/utf8_library.h"
#include "scripting/libraries/xml_library.h"
#include "scripting/threads/script_thread.h"
#include "system/folder_access.h"
#include "system/shell.h"

#include <datetime.h>
#include <scriptany.h>
#include <scriptarray.h>
#include <scriptbuilder.h>
#include <scriptdictionary.h>
#include <scripthandle.h>
#include <scripthelper.h>
#include <scriptmath.h>
#include <scriptstdstring.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace Orlo::AngelScriptEngine {

namespace {

// The add-ons' calls whose work grows with what a script hands them (sorts, searches, splits,
// joins) ask the skin's clock of the thread's turn as they go: one call of a sort of millions of
// elements held the GUI thread for half a minute. Past it the call stops where it is and the run
// is aborted (the engine's scripts stopped, as by the time limit).
bool CheckLibraryCallWork(asUINT weight)
{
    return Core::WorkCheck("a script's library call", weight);
}


std::atomic<JitCompilerCreator> g_jitCreator{&ScriptJit::CreateEngineJitCompiler};

std::atomic<bool>& SystemCallsAllowed()
{
    static std::atomic<bool> allowed{[] {
        const char* value = std::getenv("ORLO_SCRIPT_ALLOW_SYSTEM");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }()};
    return allowed;
}

struct SOptionalLibraries
{
    std::mutex lock;
    std::map<std::string, ScriptLibraryRegistrar> registrars;
};

SOptionalLibraries& GetOptionalLibraries()
{
    static SOptionalLibraries libraries;
    return libraries;
}

void RunOptionalRegistrar(const char* name, asIScriptEngine* engine)
{
    ScriptLibraryRegistrar registrar = nullptr;
    {
        SOptionalLibraries& libraries = GetOptionalLibraries();
        std::lock_guard<std::mutex> guard(libraries.lock);
        const auto found = libraries.registrars.find(name);
        if (found != libraries.registrars.end())
            registrar = found->second;
    }
    if (registrar != nullptr && engine != nullptr)
        registrar(engine);
}

// Prepared once per process; undone when the module unloads.
struct SMultithreadPreparation
{
    SMultithreadPreparation() { asPrepareMultithread(); }
    ~SMultithreadPreparation()
    {
        JoinDetachedScriptThreads();
        asUnprepareMultithread();
    }
};

void PrepareMultithread()
{
    static SMultithreadPreparation preparation;
}

} // namespace

void SetJitCompilerCreator(JitCompilerCreator creator)
{
    g_jitCreator.store(creator);
}

JitCompilerCreator GetJitCompilerCreator()
{
    return g_jitCreator.load();
}

bool AreScriptSystemCallsAllowed()
{
    return SystemCallsAllowed().load();
}

void SetScriptSystemCallsAllowed(bool allowed)
{
    SystemCallsAllowed().store(allowed);
}

void SetOptionalLibraryRegistrar(const char* name, ScriptLibraryRegistrar registrar)
{
    if (name == nullptr)
        return;
    SOptionalLibraries& libraries = GetOptionalLibraries();
    std::lock_guard<std::mutex> guard(libraries.lock);
    if (registrar != nullptr)
        libraries.registrars[name] = registrar;
    else
        libraries.registrars.erase(name);
}

CASEngine::CASEngine() : m_ownerThread(std::this_thread::get_id()) {}

CASEngine::~CASEngine()
{
    Reset();
}

void CASEngine::StopScriptsFromAnyThread()
{
    m_timeLimit.StopFromAnyThread();
    // A run held in a command line it started (which uses no processor time, so no time limit
    // sees it) comes back once the command is ended.
    std::lock_guard<std::mutex> guard(m_systemLock);
    if (m_systemRun != nullptr)
        m_systemRun->Cancel();
}

void CASEngine::CollectGarbageStep()
{
    if (m_engine != nullptr)
        m_engine->GarbageCollect(asGC_ONE_STEP, 1);
}

void CASEngine::CollectGarbage()
{
    if (m_engine != nullptr)
        m_engine->GarbageCollect(asGC_FULL_CYCLE, 1);
}

void CASEngine::SetMessageLog(Core::IMessageLog* log)
{
    m_messageLog = log;
}

bool CASEngine::Init(Core::IMessageLog* log, bool gcEnabled, bool jitEnabled)
{
    CLogScope scope(*this, log);
    Reset();
    m_ownerThread = std::this_thread::get_id();
    m_systemWarningGiven = false;
    PrepareMultithread();

    asSetWorkCheck(&CheckLibraryCallWork);
    m_engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    if (m_engine == nullptr)
        return false;
    m_engine->SetUserData(static_cast<IScriptEngineHost*>(this), kEngineWrapperData);
    m_fileAccess.Reset();
    for (const std::string& folder : m_ownerFolders)
        m_fileAccess.AddFolder(folder.c_str());
    m_engine->SetUserData(&m_fileAccess, kFileAccessData);
    m_sandbox = m_givenSandbox ? m_givenSandbox : CreateScriptSandbox();
    m_engine->SetUserData(&m_sandbox, kSandboxData);
    m_memoryBudget = &m_sandbox->GetMemoryBudget();
    m_memoryBudget->AddRef();
    m_engine->SetUserData(m_memoryBudget, kMemoryBudgetData);
    m_timeLimit.Attach(this, m_engine, m_sandbox);
    m_engine->SetUserData(static_cast<IScriptWaitLimit*>(&m_timeLimit), kTimeLimitData);
    SetTimedContextCallbacks(m_engine);
    if (m_engine->SetMessageCallback(asFUNCTION(MessageCallback), this, asCALL_CDECL) < 0)
        return false;

    m_engine->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, gcEnabled ? 1 : 0);
    m_engine->SetEngineProperty(asEP_ALLOW_UNSAFE_REFERENCES, 1);
    m_engine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, 1);
    m_engine->SetEngineProperty(asEP_OPTIMIZE_BYTECODE, 1);
    m_engine->SetEngineProperty(asEP_USE_CHARACTER_LITERALS, 1);
    const int accessorMode = m_engine->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
    // Endless recursion must end in a script exception, not in an exhausted process.
    m_engine->SetEngineProperty(asEP_MAX_STACK_SIZE, kMaxScriptStackBytes);
    m_engine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, kMaxScriptCallFrames);

    // The engine we build knows one JIT interface only, so there is no interface version to set;
    // without a compiler (none available) the JIT instructions stay out of the bytecode.
    if (jitEnabled) {
        if (const JitCompilerCreator creator = GetJitCompilerCreator()) {
            m_jit = creator();
            // The compiled code's pages are the skin's memory too (they were outside every
            // budget); past the budget or the share a function runs interpreted.
            if (auto* compiler = dynamic_cast<ScriptJit::asCJITCompiler*>(m_jit)) {
                m_memoryBudget->AddRef();
                const auto release = [](CScriptMemoryBudget* held) { held->Release(); };
                std::shared_ptr<CScriptMemoryBudget> budget(m_memoryBudget, release);
                compiler->SetCodeCharge([budget](size_t bytes) { return budget->TryChargeSpare(bytes); },
                                        [budget](size_t bytes) { budget->Refund(bytes); });
            }
            if (m_jit != nullptr) {
                m_engine->SetEngineProperty(asEP_INCLUDE_JIT_INSTRUCTIONS, 1);
                m_engine->SetJITCompiler(m_jit);
            }
        }
    }
    if (accessorMode < 0)
        return false;

    RegisterStdString(m_engine);
    RegisterScriptArray(m_engine, true);
    RegisterStdStringUtils(m_engine);
    RegisterScriptMath(m_engine);
    RegisterScriptDateTime(m_engine);
    RegisterCheckedScriptFile(m_engine);
    RegisterCheckedScriptFileSystem(m_engine);
    RegisterScriptHandle(m_engine);
    RegisterScriptAny(m_engine);
    RegisterScriptDictionary(m_engine);
    RegisterExceptionRoutines(m_engine);
    RegisterXmlLibrary(m_engine);
    RegisterUtf8Library(m_engine);
    RegisterStopWatchLibrary(m_engine);
    RegisterThreadLibrary(m_engine);

    m_anyTypeId = m_engine->GetTypeIdByDecl("any@");
    m_stringTypeId = m_engine->GetTypeIdByDecl("string");

    if (!RegisterGlobalFunctions())
        return false;

    m_context = m_engine->CreateContext();
    if (m_context == nullptr)
        return false;
    m_context->SetExceptionCallback(asFUNCTION(ExceptionCallback), this, asCALL_CDECL);
    m_builder = std::make_unique<AngelScript::CScriptBuilder>();
    m_builder->SetIncludeCallback(&CASEngine::IncludeCallback, this);
    return true;
}

void CASEngine::Reset()
{
    // Threads that did not end within the bound keep their engine reference.
    const bool threadsEnded = m_engine == nullptr || StopScriptThreads(m_engine);
    if (m_context != nullptr) {
        m_context->Release();
        m_context = nullptr;
    }
    if (m_engine != nullptr) {
        m_engine->SetUserData(nullptr, kFileAccessData);
        m_engine->SetUserData(nullptr, kTimeLimitData);
        m_engine->SetUserData(nullptr, kMemoryBudgetData);
        m_engine->SetUserData(nullptr, kSandboxData);
        m_engine->SetUserData(nullptr, kEngineWrapperData);
        // A script thread stuck in a native call may still hold the engine: it lets go when it
        // ends, and is joined before the module unloads.
        if (threadsEnded)
            m_engine->ShutDownAndRelease();
        else
            m_engine->Release();
        m_engine = nullptr;
    }
    m_builder.reset();
    m_scriptTextBytes = 0;
    m_scriptFiles = 0;
    // Blocks still charged to the budget (an engine kept by a stuck thread) keep it alive.
    if (m_memoryBudget != nullptr) {
        m_memoryBudget->Release();
        m_memoryBudget = nullptr;
    }
    m_sandbox.reset();
    // The compiler goes after its engine; an engine kept by a stuck thread keeps it too.
    if (threadsEnded)
        delete m_jit;
    m_jit = nullptr;
    m_module = nullptr;
    m_openGLRegistered = m_graphicsRegistered = m_guiRegistered = false;
    FlushThreadMessages();
    asThreadCleanup();
}

bool CASEngine::EnableLibrary(const char* name)
{
    if (name == nullptr)
        return false;
    bool* flag = nullptr;
    if (std::strcmp(name, "OpenGL") == 0)
        flag = &m_openGLRegistered;
    else if (std::strcmp(name, "Ol::Graphics") == 0)
        flag = &m_graphicsRegistered;
    else if (std::strcmp(name, "Ol::GUI") == 0)
        flag = &m_guiRegistered;
    if (flag == nullptr)
        return false;
    if (!*flag) {
        *flag = true;
        RunOptionalRegistrar(name, m_engine);
    }
    return *flag;
}

void CASEngine::AddAllowedFolder(const char* folder)
{
    if (folder == nullptr || *folder == '\0')
        return;
    for (const std::string& known : m_ownerFolders)
        if (known == folder)
            return;
    m_ownerFolders.emplace_back(folder);
    m_fileAccess.AddFolder(folder);
}

bool CASEngine::IsFileAllowed(const char* path) const
{
    return path != nullptr && m_fileAccess.IsAllowed(path);
}

// Messages

void CASEngine::Log(int kind, const char* text)
{
    if (m_messageLog != nullptr)
        m_messageLog->Log(kind, text, 0);
}

void CASEngine::LogError(int kind, const char* text)
{
    if (m_messageLog != nullptr)
        m_messageLog->Log(kind, text, 0);
    else if (kind == 0 && m_errorLog != nullptr)
        m_errorLog->Log(kind, text, 0);
}

void CASEngine::SetOwnerThread(std::thread::id thread)
{
    m_ownerThread = thread;
    m_timeLimit.SetOwnerThread(thread);
}

bool CASEngine::IsOwnerThread() const
{
    return std::this_thread::get_id() == m_ownerThread;
}

void CASEngine::ReportMessage(int kind, const char* text)
{
    if (IsOwnerThread()) {
        FlushThreadMessages();
        if (kind < 0) {
            if (m_messageLog != nullptr)
                Log(2, text);
            else
                Print(text);
        } else {
            LogError(kind, text);
        }
        return;
    }
    std::lock_guard<std::mutex> guard(m_sharedLock);
    // Bounded: a thread printing in a loop must not exhaust memory before the owner looks. The
    // text past the room is cut.
    if (m_pending.size() >= kMaxQueuedThreadMessages || m_pendingBytes >= kMaxQueuedThreadBytes)
        return;
    const std::string_view whole(text ? text : "");
    const std::string_view kept = whole.substr(0, CoreUtilities::CutAtCharacter(whole, kMaxQueuedThreadBytes - m_pendingBytes));
    m_pending.emplace_back(kind, std::string(kept));
    m_pendingBytes += kept.size();
}

// Within the skin's output budget: the gate's, shared with the skin's when the engine has one.
void CASEngine::Print(std::string_view text)
{
    m_fileAccess.GetGate().GetOutput()->Write(CoreUtilities::EOutputStream::kOut, text);
}

void CASEngine::FlushThreadMessages()
{
    if (!IsOwnerThread())
        return;
    std::vector<std::pair<int, std::string>> pending;
    {
        std::lock_guard<std::mutex> guard(m_sharedLock);
        pending.swap(m_pending);
        m_pendingBytes = 0;
    }
    for (const auto& [kind, text] : pending) {
        if (kind >= 0)
            LogError(kind, text.c_str());
        else if (m_messageLog != nullptr)
            Log(2, text.c_str());
        else
            Print(text);
    }
}

double CASEngine::DrawRandom(double min, double max)
{
    std::lock_guard<std::mutex> guard(m_sharedLock);
    return m_random.NextInRange(min, max);
}

void CASEngine::MessageCallback(const asSMessageInfo* message, void* parameter)
{
    auto* self = static_cast<CASEngine*>(parameter);
    std::string text;
    int kind = 2;
    if (message == nullptr) {
        text = "Unknown Error";
    } else {
        if (message->type == asMSGTYPE_ERROR) {
            text = "Error: ";
            kind = 0;
        } else if (message->type == asMSGTYPE_WARNING) {
            text = "Warning: ";
            kind = 1;
        }
        text += message->message != nullptr ? message->message : "";
        if (message->section != nullptr && *message->section != '\0')
            text += std::string(" in ") + message->section + "(" + std::to_string(message->row) + ":" +
                    std::to_string(message->col) + ")";
    }
    if (!self->IsOwnerThread()) {
        self->ReportMessage(kind, text.c_str());
        return;
    }
    self->Log(kind, text.c_str());
}

void CASEngine::ExceptionCallback(asIScriptContext* context, void* parameter)
{
    auto* self = static_cast<CASEngine*>(parameter);
    if (context == nullptr || self->m_messageLog == nullptr)
        return;
    // A refused allocation raises one, but the stop of the engine's scripts says what happened.
    if (self->m_memoryBudget != nullptr && self->m_memoryBudget->IsSpent())
        return;
    const char* exception = context->GetExceptionString();
    std::string text = std::string("Exception: ") + (exception != nullptr ? exception : "");
    const char* section = nullptr;
    int column = 0;
    const int line = context->GetExceptionLineNumber(&column, &section);
    if (section != nullptr && *section != '\0')
        text +=
            std::string(" in ") + section + "(" + std::to_string(line) + ":" + std::to_string(column) + ")";
    self->Log(0, text.c_str());
}

int CASEngine::IncludeCallback(const char* include, const char* from, AngelScript::CScriptBuilder* builder,
                               void* parameter)
{
    auto* self = static_cast<CASEngine*>(parameter);
    std::filesystem::path path(include != nullptr ? include : "");
    if (path.is_relative() && from != nullptr)
        path = std::filesystem::path(from).parent_path() / path;
    const std::string text = path.string();
    if (!CheckScriptFileAccess(self->m_engine, text)) {
        self->Log(0, ("Error: Failed to open script file '" + text + "'").c_str());
        return -1;
    }
    if (self->m_includeDepth >= kMaxIncludeDepth) {
        self->Log(0, ("Error: script file '" + text + "' is included more than " +
                      std::to_string(kMaxIncludeDepth) + " deep, the limit of an engine")
                         .c_str());
        return -1;
    }
    ++self->m_includeDepth;
    const int result = self->AddFileSection(*builder, text);
    --self->m_includeDepth;
    return result;
}

int CASEngine::AddFileSection(AngelScript::CScriptBuilder& builder, const std::string& path)
{
    // As large as a skin document may be.
    constexpr size_t kMaxScriptFileBytes = size_t(64) << 20;
    if (m_scriptFiles >= kMaxScriptFiles) {
        Log(0, ("Error: the scripts are read from more than " + std::to_string(kMaxScriptFiles) +
                " files, the limit of an engine")
                   .c_str());
        return -1;
    }
    ++m_scriptFiles;
    // Named and read where the system finds it (a link followed before the ".." after it), which
    // is the file the access rule checked: the path's letters alone could leave the allowed folder.
    const std::string name = System::ResolvePathForAccess(path.c_str());
    std::string code;
    std::string reason;
    if (name.empty() || !CoreUtilities::ReadBoundedFile(name.c_str(), kMaxScriptFileBytes, code, &reason)) {
        Log(0, ("Error: Failed to open script file '" + path + "'" + (reason.empty() ? "" : ": " + reason))
                   .c_str());
        return -1;
    }
    if (!CountScriptText(code.size()))
        return -1;
    return builder.AddSectionFromMemory(name.c_str(), code.c_str(), static_cast<unsigned>(code.size()));
}

} // namespace Orlo::AngelScriptEngine
