/*
 * Compiles short pieces of script text into functions and runs them, for native callers and for
 * the script functions exec, compile, eval and compileEval. CompileLocalScript sets the text in a
 * function body; ExecuteLocalScript runs it once and drops it, while a CASScript keeps it for
 * repeated runs. Both paths copy the result out before the context's saved state is popped, so a
 * running script can start another one on its own context. Compiling from a script belongs to the
 * owner's thread, but bytecode can also run on a script thread, in that thread's context. The
 * wrapper's methods that add, build or compile code call EnsureModule first, because they work on
 * the main module.
 */
#include "scripting/as_engine.h"

#include "core/message_log.h"
#include "core/ref_count.h"
#include "scripting/libraries/script_memory.h"
#include "scripting/threads/script_thread.h"
#include "system/shell.h"

#include <scriptany.h>
#include <scriptbuilder.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace Orlo::AngelScriptEngine {

namespace {

// Names the generated function, and also the module and the section when the caller gives none.
constexpr const char* kLocalScriptName = "_LocalScript_";
constexpr const char* kNotInThreads = "Scripts cannot be compiled in a script thread";

using CBytecode = Core::RefCountItem<IASScript*>;

// Copies the finished function's return value of typeId to destination.
bool CopyResult(asIScriptEngine* engine, asIScriptContext* context, void* destination, int typeId)
{
    // Handles are tested first because their type ids carry object bits too and would also match
    // the next test. The destination receives a reference of its own, since the context drops the
    // one it holds when it is next prepared or its state is popped. Whatever pointer the
    // destination held is overwritten without a release.
    if (typeId & asTYPEID_OBJHANDLE) {
        void* object = *static_cast<void**>(context->GetAddressOfReturnValue());
        *static_cast<void**>(destination) = object;
        // A null handle is a valid result: the destination becomes null and the copy still
        // succeeds.
        if (object != nullptr)
            engine->AddRefScriptObject(object, engine->GetTypeInfoById(typeId));
        return true;
    }
    if (typeId & asTYPEID_MASK_OBJECT) {
        void* object = context->GetReturnObject();
        if (object == nullptr)
            return false;
        // Assigns by value, so the destination must already be a constructed object of this type,
        // as the std::string in EvaluateToString is.
        engine->AssignScriptObject(destination, object, engine->GetTypeInfoById(typeId));
        return true;
    }
    const void* address = context->GetAddressOfReturnValue();
    if (address == nullptr)
        return false;
    // Only the type's own size is copied, for example 4 bytes for an int and 8 for a double, so
    // the destination must have that much room.
    std::memcpy(destination, address, static_cast<size_t>(engine->GetSizeOfPrimitiveType(typeId)));
    return true;
}

// Wraps code as an expression returning any@ unless it returns by itself.
std::string WrapExpression(const std::string& code)
{
    if (code.find("return") != std::string::npos)
        return code;
    // A final semicolon would end up inside the parentheses, so one is dropped: "1 + 2;" becomes
    // "return any(1 + 2);". Only the very last character is looked at.
    std::string text = "return any(" + code;
    if (!code.empty() && code.back() == ';')
        text.pop_back();
    return text + ");";
}

// Pushes the context's state when it is running on this thread; the destructor pops it.
class CNestedRun
{
public:
    // An active context refuses Prepare until its state is pushed. A context that is idle, or
    // null, needs no push and counts as ready.
    explicit CNestedRun(asIScriptContext* context)
        : m_context(context), m_pushed(context != nullptr && context == asGetActiveContext())
    {
        if (m_pushed)
            m_ok = context->PushState() >= 0;
        // After a failed push there is nothing to pop, and popping would discard the state of the
        // script that is still running.
        if (!m_ok)
            m_pushed = false;
    }
    ~CNestedRun()
    {
        // Popping discards the nested run, its return value included, and brings back the calling
        // script's state. Results must be copied before this object goes out of scope.
        if (m_pushed)
            m_context->PopState();
    }
    CNestedRun(const CNestedRun&) = delete;
    CNestedRun& operator=(const CNestedRun&) = delete;
    bool IsReady() const { return m_ok; }

private:
    asIScriptContext* m_context;
    bool m_pushed;
    bool m_ok = true;
};

} // namespace

asIScriptFunction* CompileLocalScript(asIScriptEngine* engine, const char* code, int returnTypeId,
                                      asIScriptModule* module, const char* sectionName, int line)
{
    if (engine == nullptr || code == nullptr)
        return nullptr;
    // Type id 0 is void. The declaration is taken with its namespace, so types outside the global
    // namespace resolve in the generated text.
    const char* type = returnTypeId == 0 ? "void" : engine->GetTypeDeclaration(returnTypeId, true);
    if (type == nullptr)
        return nullptr;
    // The newline before the closing part keeps a trailing line comment in code from swallowing
    // the brace, and the semicolon ends a last statement written without one.
    const std::string text = std::string(type) + " " + kLocalScriptName + "() {\n" + code + "\n;}";
    asITypeInfo* typeInfo =
        (returnTypeId & asTYPEID_MASK_OBJECT) ? engine->GetTypeInfoById(returnTypeId) : nullptr;
    // GetModule can free types nothing uses any more, so the return type is held until the compile
    // is over.
    if (typeInfo != nullptr)
        typeInfo->AddRef();
    if (module == nullptr)
        module = engine->GetModule(kLocalScriptName, asGM_ALWAYS_CREATE);
    const char* section = sectionName != nullptr && *sectionName != '\0' ? sectionName : kLocalScriptName;
    asIScriptFunction* function = nullptr;
    int result = -1;
    if (module != nullptr) {
        CTimedCompile clock(engine);
        result = module->CompileFunction(section, text.c_str(), line - 1, 0, &function);
    }
    if (typeInfo != nullptr)
        typeInfo->Release();
    if (result < 0) {
        if (function != nullptr)
            function->Release();
        return nullptr;
    }
    return function;
}

int ExecuteLocalScript(asIScriptEngine* engine, const char* code, void* destination, int typeId,
                       asIScriptModule* module, asIScriptContext* context)
{
    // From here on the function's one reference is held locally, and each return below releases
    // it.
    asIScriptFunction* function = CompileLocalScript(engine, code, typeId, module, nullptr, 0);
    if (function == nullptr)
        return -1;
    const bool ownContext = context == nullptr;
    if (ownContext)
        context = engine->CreateContext();
    if (context == nullptr) {
        function->Release();
        return -1;
    }
    // Stays negative when the state cannot be pushed. A run that ends early yields the context's
    // nonzero execution state instead, so callers only need to compare with 0, the value of
    // asEXECUTION_FINISHED.
    int result = -1;
    {
        // This block ends before the context is released, so the pop still has a live context to
        // work on; the result is copied inside it for the same reason.
        CNestedRun nested(context);
        if (nested.IsReady()) {
            CTimedRun timed(engine, context);
            result = context->Prepare(function);
            if (result >= 0) {
                result = context->Execute();
                timed.Ended(result);
                if (result == asEXECUTION_FINISHED && destination != nullptr && typeId != 0 &&
                    !CopyResult(engine, context, destination, typeId))
                    result = -1;
            }
        }
    }
    function->Release();
    if (ownContext)
        context->Release();
    return result;
}

// Compiled scripts

class CASEngine::CASScript final : public virtual IASScript
{
public:
    // Takes over the caller's reference to function and releases it on destruction. The owner is
    // only borrowed and must outlive the script.
    CASScript(CASEngine& owner, asIScriptFunction* function) : m_function(function), m_owner(owner) {}
    ~CASScript() override
    {
        if (m_function != nullptr)
            m_function->Release();
    }
    CASScript(const CASScript&) = delete;
    CASScript& operator=(const CASScript&) = delete;

    bool Execute(Core::IMessageLog* log) override { return Run(nullptr, 0, false, log); }
    bool Evaluate(void* destination, int typeId, Core::IMessageLog* log) override
    {
        return Run(destination, typeId, true, log);
    }

private:
    bool Run(void* destination, int typeId, bool evaluate, Core::IMessageLog* log)
    {
        CLogScope scope(m_owner, log);
        if (m_function == nullptr)
            return false;
        // A script thread runs compiled code nested in its own context, never in the shared one;
        // any other thread (a worker model's loop) has no context to run it in.
        asIScriptContext* context = m_owner.IsOwnerThread() ? m_owner.m_context
                                    : IsScriptThread()      ? asGetActiveContext()
                                                            : nullptr;
        if (context == nullptr)
            return false;
        // Declared before the timed run, so it is destroyed after it: the caller's state comes
        // back only once the timed run is over.
        CNestedRun nested(context);
        if (!nested.IsReady())
            return false;
        CTimedRun timed(m_owner.m_engine, context);
        if (context->Prepare(m_function) < 0)
            return false;
        const int result = context->Execute();
        timed.Ended(result);
        if (result != asEXECUTION_FINISHED)
            return false;
        if (!evaluate)
            return true;
        // CopyResult writes to the destination in the way typeId says, so the types must match
        // exactly. The script has already run at this point, and its side effects stay even when
        // this returns false.
        if (m_function->GetReturnTypeId() != typeId)
            return false;
        if (destination != nullptr && typeId != 0)
            return CopyResult(m_owner.m_engine, context, destination, typeId);
        return true;
    }

    asIScriptFunction* m_function;
    CASEngine& m_owner;
};

bool CASEngine::EnsureModule()
{
    // The module is started once and then reused, so sections and local scripts share it. After a
    // failed start m_module is still null and the next call tries again.
    if (m_module != nullptr)
        return true;
    if (m_builder == nullptr || m_engine == nullptr)
        return false;
    if (m_builder->StartNewModule(m_engine, nullptr) < 0)
        return false;
    m_module = m_builder->GetModule();
    return m_module != nullptr;
}

bool CASEngine::AddScriptFile(const char* path, Core::IMessageLog* log)
{
    CLogScope scope(*this, log);
    // Adding a script widens nothing its code may read: the caller checked the path against the
    // skin's folders, which the engine's file gate already holds.
    if (path == nullptr || !EnsureModule())
        return false;
    // A file the builder has already included gives 0, which counts as success.
    return AddFileSection(*m_builder, path) >= 0;
}

bool CASEngine::AddScriptCode(const char* sectionName, const char* code, Core::IMessageLog* log,
                              int lineOffset)
{
    CLogScope scope(*this, log);
    // The text is counted last, so a call without code or module uses up none of the limit.
    if (code == nullptr || !EnsureModule() || !CountScriptText(std::strlen(code)))
        return false;
    // A length of 0 tells the builder that code ends at its null character.
    return m_builder->AddSectionFromMemory(sectionName != nullptr ? sectionName : "", code, 0, lineOffset) >=
           0;
}

bool CASEngine::CountScriptText(size_t bytes)
{
    // Compares with what is left instead of adding, so a huge size cannot wrap around; the min
    // keeps the subtraction from going below zero. With 2,000,000 bytes counted, 97,152 of the
    // 2,097,152 remain: that many still fit, one more does not. A refused text is not counted, so
    // a smaller one may pass later.
    if (bytes <= kMaxScriptTextBytes - std::min(m_scriptTextBytes, kMaxScriptTextBytes)) {
        m_scriptTextBytes += bytes;
        return true;
    }
    Log(0, ("Error: the scripts are larger than " + std::to_string(kMaxScriptTextBytes >> 20) +
            " MB, the limit of the script text an engine compiles")
               .c_str());
    return false;
}

bool CASEngine::Build(Core::IMessageLog* log)
{
    CLogScope scope(*this, log);
    if (!EnsureModule())
        return false;
    CTimedCompile clock(m_engine);
    return m_builder->BuildModule() >= 0;
}

IASScript* CASEngine::CreateScript(const char* code, Core::IMessageLog* log, const char* sectionName,
                                   int line)
{
    CLogScope scope(*this, log);
    // The shared context is not used for compiling, but Run needs it on the owner's thread, so no
    // script is made without it.
    if (!EnsureModule() || m_engine == nullptr || m_context == nullptr)
        return nullptr;
    asIScriptFunction* function = CompileLocalScript(m_engine, code, 0, m_module, sectionName, line);
    return function != nullptr ? new CASScript(*this, function) : nullptr;
}

IASScript* CASEngine::CreateExpression(const char* code, int returnTypeId, Core::IMessageLog* log)
{
    CLogScope scope(*this, log);
    if (!EnsureModule() || m_engine == nullptr || m_context == nullptr)
        return nullptr;
    // The code is compiled as given and has to return its value by itself; CompileEval wraps it
    // beforehand.
    asIScriptFunction* function = CompileLocalScript(m_engine, code, returnTypeId, m_module, nullptr, 0);
    return function != nullptr ? new CASScript(*this, function) : nullptr;
}

bool CASEngine::EvaluateToString(const char* code, char*& text, Core::IMessageLog* log)
{
    CLogScope scope(*this, log);
    // Cleared first, so the caller finds null on each failure below.
    text = nullptr;
    if (!EnsureModule())
        return false;
    std::string value;
    const int result = ExecuteLocalScript(m_engine, code, &value, m_stringTypeId, m_module, m_context);
    // The copy is ours, not the scripts': its buffer's charge goes back now.
    ReleaseScriptString(value);
    if (result != 0)
        return false;
    // The extra byte holds the terminating null, which the copy below includes.
    text = new char[value.size() + 1];
    std::memcpy(text, value.c_str(), value.size() + 1);
    return true;
}

// The global functions every script can call. Each finds its wrapper through the engine of the
// calling context.

struct SEngineFunctions
{
    // The cast relies on the active host being a CASEngine; the private base is reachable here
    // because this struct is a friend.
    static CASEngine* Self() { return static_cast<CASEngine*>(GetActiveEngineHost()); }
    static CASEngine* SelfOnOwnerThread()
    {
        // Without a host the result is null and no exception is raised; on a foreign thread the
        // calling script gets one.
        CASEngine* self = Self();
        if (self != nullptr && !self->IsOwnerThread()) {
            RaiseScriptException(kNotInThreads);
            return nullptr;
        }
        return self;
    }

    static void Print(const std::string& text)
    {
        if (CASEngine* self = Self())
            self->ReportMessage(-1, text.c_str());
    }
    static double Rand(double min, double max)
    {
        CASEngine* self = Self();
        return self != nullptr ? self->DrawRandom(min, max) : min;
    }
    static int RunSystem(const std::string& command, void* out)
    {
        // Emptied up front, so the script finds an empty string when the call returns early.
        if (out != nullptr)
            AssignScriptString(out, std::string());
        CASEngine* self = Self();
        if (!AreScriptSystemCallsAllowed()) {
            // The exchange lets just one caller through, so the warning appears once per engine
            // even when several threads call at the same time.
            if (self != nullptr && !self->m_systemWarningGiven.exchange(true)) {
                self->ReportMessage(1, "Warning: the script function system is switched off "
                                       "(ORLO_SCRIPT_ALLOW_SYSTEM=1 switches it on)");
            }
            return -1;
        }
        std::string output;
        System::Platform::CProcessCancel cancel;
        // A stop from another thread ends the owner's command (a worker's end that will not wait);
        // a script thread's may outlive its engine, which it does not reach after the call.
        if (self != nullptr && !self->IsOwnerThread())
            self = nullptr;
        if (self != nullptr) {
            // Checking for a stop and publishing cancel happen under one lock, so a stop that
            // takes this lock cannot slip in between and miss the command.
            std::lock_guard<std::mutex> guard(self->m_systemLock);
            if (self->m_timeLimit.IsStopped())
                return -1;
            self->m_systemRun = &cancel;
        }
        const auto result = static_cast<int>(System::RunCommandLine(
            command.empty() ? nullptr : command.c_str(), out ? &output : nullptr, &cancel));
        if (self != nullptr) {
            // The published pointer refers to a local variable, so it is withdrawn under the lock
            // before cancel goes out of scope.
            std::lock_guard<std::mutex> guard(self->m_systemLock);
            self->m_systemRun = nullptr;
        }
        if (out != nullptr)
            AssignScriptString(out, output);
        return result;
    }
    static int System1(const std::string& command) { return RunSystem(command, nullptr); }
    static int System2(const std::string& command, void* out) { return RunSystem(command, out); }

    static void BytecodeAddRef(CBytecode* bytecode) { bytecode->AddRef(); }
    static void BytecodeRelease(CBytecode* bytecode) { bytecode->Release(); }

    static bool ExecText(const std::string& code)
    {
        CASEngine* self = SelfOnOwnerThread();
        if (self == nullptr || !self->EnsureModule())
            return false;
        // The shared context is normally the one running the calling script, so this run is nested
        // in it through CNestedRun.
        return ExecuteLocalScript(self->m_engine, code.c_str(), nullptr, 0, self->m_module,
                                  self->m_context) == 0;
    }
    static bool ExecBytecode(const CBytecode& bytecode)
    {
        // There is no owner check, unlike in ExecText: nothing is compiled here, and Run picks the
        // context that suits the calling thread.
        IASScript* script = const_cast<CBytecode&>(bytecode).Get();
        return script != nullptr && script->Execute(nullptr);
    }
    static CBytecode* Compile(const std::string& code)
    {
        CASEngine* self = SelfOnOwnerThread();
        IASScript* script = self != nullptr ? self->CreateScript(code.c_str(), nullptr, nullptr, 0) : nullptr;
        // On failure the script receives a null handle and has to test for it.
        return script != nullptr ? new CBytecode(script) : nullptr;
    }
    static CScriptAny* EvalText(const std::string& code)
    {
        CASEngine* self = SelfOnOwnerThread();
        if (self == nullptr || !self->EnsureModule())
            return nullptr;
        // Must start as null, since the result is stored as a plain pointer. The reference
        // CopyResult adds is passed on to the calling script with the returned handle.
        CScriptAny* result = nullptr;
        const std::string text = WrapExpression(code);
        if (ExecuteLocalScript(self->m_engine, text.c_str(), &result, self->m_anyTypeId, self->m_module,
                               self->m_context) != 0)
            return nullptr;
        return result;
    }
    static CScriptAny* EvalBytecode(const CBytecode& bytecode)
    {
        CASEngine* self = Self();
        IASScript* script = const_cast<CBytecode&>(bytecode).Get();
        CScriptAny* result = nullptr;
        // Bytecode from compile returns void, so its type differs from m_anyTypeId: it runs, but
        // the script gets null. Bytecode from compileEval is what yields a value.
        if (self == nullptr || script == nullptr || !script->Evaluate(&result, self->m_anyTypeId, nullptr))
            return nullptr;
        return result;
    }
    static CBytecode* CompileEval(const std::string& code)
    {
        CASEngine* self = SelfOnOwnerThread();
        if (self == nullptr)
            return nullptr;
        const std::string text = WrapExpression(code);
        IASScript* script = self->CreateExpression(text.c_str(), self->m_anyTypeId, nullptr);
        return script != nullptr ? new CBytecode(script) : nullptr;
    }
};

bool CASEngine::RegisterGlobalFunctions()
{
    using F = SEngineFunctions;
    RegisterGlobal(m_engine, "void print(const string &in)", ORLO_SCRIPT_FN(F::Print));
    RegisterGlobal(m_engine, "double rand(double min=0,double max=1)", ORLO_SCRIPT_FN(F::Rand));
    RegisterGlobal(m_engine, "int system(const string &in)", ORLO_SCRIPT_FN(F::System1));
    RegisterGlobal(m_engine, "int system(const string &in,string& out)", ORLO_SCRIPT_FN(F::System2));
    // The type has to be known before the declarations below can name it. It gets no factory here,
    // so scripts obtain objects from compile and compileEval.
    m_engine->RegisterObjectType("bytecode", 0, asOBJ_REF);
    RegisterBehaviour(m_engine, "bytecode", asBEHAVE_ADDREF, "void f()",
                      ORLO_SCRIPT_OBJ_FIRST(F::BytecodeAddRef));
    RegisterBehaviour(m_engine, "bytecode", asBEHAVE_RELEASE, "void f()",
                      ORLO_SCRIPT_OBJ_FIRST(F::BytecodeRelease));
    RegisterGlobal(m_engine, "bool exec(const string &in)", ORLO_SCRIPT_FN(F::ExecText));
    RegisterGlobal(m_engine, "bool exec(const bytecode &in)", ORLO_SCRIPT_FN(F::ExecBytecode));
    RegisterGlobal(m_engine, "bytecode@ compile(const string &in)", ORLO_SCRIPT_FN(F::Compile));
    RegisterGlobal(m_engine, "any@ eval(const string &in)", ORLO_SCRIPT_FN(F::EvalText));
    RegisterGlobal(m_engine, "any@ eval(const bytecode &in)", ORLO_SCRIPT_FN(F::EvalBytecode));
    return RegisterGlobal(m_engine, "bytecode@ compileEval(const string &in)",
                          ORLO_SCRIPT_FN(F::CompileEval)) >= 0;
}

} // namespace Orlo::AngelScriptEngine
