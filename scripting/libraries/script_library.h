#pragma once

#include <angelscript.h>
#include <aswrappedcall.h>

#include <exception>
#include <string>
#include <type_traits>

// What every script library of the framework shares: the choice between native and generic
// calls, registration helpers that make both forms from one adapter, and the guard that turns a
// C++ exception into a script exception before it can leave a registered function (compiled
// code calls them directly, so nothing else would catch it).
namespace Orlo::AngelScriptEngine {

using namespace AngelScript;

// The text of the script exception raised for a C++ exception.
inline constexpr const char* kApplicationExceptionText = "Caught an exception from the application";

// Engine user data slots of the framework (SetUserData types). The dictionary add-on keeps its
// cache in slot 1003.
enum EEngineUserData : asPWORD
{
    kEngineWrapperData = 1000,  // the owning CASEngine
    kFileAccessData = 1001,     // the CScriptFileAccess of the engine
    kThreadRegistryData = 1002, // the engine's script threads
    kTimeLimitData = 1004,      // the IScriptWaitLimit (the CScriptTimeLimit) of the engine
    kMemoryBudgetData = 1005,   // the CScriptMemoryBudget of the engine
    kSandboxData = 1006,        // the std::shared_ptr<CScriptSandbox> of the engine
    kThreadScopesData = 1007,   // the scopes the engine's script threads joined
};

// True when registrations use generic calls: the library was built with AS_MAX_PORTABILITY, or
// ForceGenericCalls is on. Any thread.
bool UsesGenericCalls();
// Makes the engines initialised afterwards register generic calls (tests of that form).
void ForceGenericCalls(bool force);

// Sets the application exception on the calling thread's active context.
void RaiseApplicationException();
// Sets text as a script exception that scripts may catch; false without an active context.
bool RaiseScriptException(const char* text);

// Calls F, catching every C++ exception (the script exception is raised instead and a default
// value returned).
template <auto F> struct TGuarded;

template <class R, class... A, R (*F)(A...)> struct TGuarded<F>
{
    static_assert(!std::is_reference_v<R>, "adapters return values");
    static R Call(A... args)
    {
        try {
            return F(args...);
        } catch (...) {
            RaiseApplicationException();
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R{};
        }
    }
};

// Stores value into the script string at destination through the engine. Script strings that
// live on the script stack may be only 4-byte aligned, so adapters take "string&" parameters as
// void* and never touch them as std::string themselves.
void AssignScriptString(void* destination, const std::string& value);

// A native and a generic entry of one adapter.
struct SCallForms
{
    asSFuncPtr native;
    asSFuncPtr generic;
};

int RegisterGlobal(asIScriptEngine* engine, const char* declaration, const SCallForms& forms);
// Methods and behaviours whose adapter takes the object as its first parameter.
int RegisterMethod(asIScriptEngine* engine, const char* type, const char* declaration,
                   const SCallForms& forms);
int RegisterBehaviour(asIScriptEngine* engine, const char* type, asEBehaviours behaviour,
                      const char* declaration, const SCallForms& forms);
// Factories are plain functions.
int RegisterFactory(asIScriptEngine* engine, const char* type, const char* declaration,
                    const SCallForms& forms);

} // namespace Orlo::AngelScriptEngine

// Both call forms of a plain adapter function, and of one whose first parameter is the object.
#define ORLO_SCRIPT_FN(fn)                                                                                   \
    ::Orlo::AngelScriptEngine::SCallForms                                                                    \
    {                                                                                                        \
        asFUNCTION(::Orlo::AngelScriptEngine::TGuarded<&fn>::Call),                                          \
            WRAP_FN(::Orlo::AngelScriptEngine::TGuarded<&fn>::Call)                                          \
    }
#define ORLO_SCRIPT_OBJ_FIRST(fn)                                                                            \
    ::Orlo::AngelScriptEngine::SCallForms                                                                    \
    {                                                                                                        \
        asFUNCTION(::Orlo::AngelScriptEngine::TGuarded<&fn>::Call),                                          \
            WRAP_OBJ_FIRST(::Orlo::AngelScriptEngine::TGuarded<&fn>::Call)                                   \
    }
