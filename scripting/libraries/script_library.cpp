/*
 * Registers script functions, methods, behaviours and factories in either native or generic call
 * form, and lets native code raise exceptions and assign strings in the script running on the
 * calling thread. The registration helpers ask UsesGenericCalls on each call and return the
 * engine's result code unchanged. A change through ForceGenericCalls therefore reaches later
 * registrations only.
 */
#include "scripting/libraries/script_library.h"

#include <atomic>
#include <cstring>

namespace Orlo::AngelScriptEngine {

namespace {

std::atomic<bool> g_forceGeneric{false};

bool LibraryIsPortable()
{
    // The options are fixed when the library is built, so one search serves the whole process.
    static const bool portable = std::strstr(asGetLibraryOptions(), "AS_MAX_PORTABILITY") != nullptr;
    return portable;
}

} // namespace

bool UsesGenericCalls()
{
    // Forcing can only add generic calls: with a portable library the result stays true even after
    // ForceGenericCalls(false).
    return g_forceGeneric.load() || LibraryIsPortable();
}

void ForceGenericCalls(bool force)
{
    g_forceGeneric.store(force);
}

void RaiseApplicationException()
{
    RaiseScriptException(kApplicationExceptionText);
}

bool RaiseScriptException(const char* text)
{
    asIScriptContext* context = asGetActiveContext();
    if (context == nullptr)
        return false;
    // Passing true lets a script's own try/catch handle the exception.
    context->SetException(text, true);
    return true;
}

void AssignScriptString(void* destination, const std::string& value)
{
    asIScriptContext* context = asGetActiveContext();
    if (context == nullptr || destination == nullptr)
        return;
    asIScriptEngine* engine = context->GetEngine();
    // The engine takes a non-const source pointer, hence the cast. The script type named string
    // must be a std::string underneath.
    engine->AssignScriptObject(destination, const_cast<std::string*>(&value),
                               engine->GetTypeInfoById(engine->GetTypeIdByDecl("string")));
}

int RegisterGlobal(asIScriptEngine* engine, const char* declaration, const SCallForms& forms)
{
    if (UsesGenericCalls())
        return engine->RegisterGlobalFunction(declaration, forms.generic, asCALL_GENERIC);
    return engine->RegisterGlobalFunction(declaration, forms.native, asCALL_CDECL);
}

int RegisterMethod(asIScriptEngine* engine, const char* type, const char* declaration,
                   const SCallForms& forms)
{
    if (UsesGenericCalls())
        return engine->RegisterObjectMethod(type, declaration, forms.generic, asCALL_GENERIC);
    // The native form is a free function that receives the object as its first parameter.
    return engine->RegisterObjectMethod(type, declaration, forms.native, asCALL_CDECL_OBJFIRST);
}

int RegisterBehaviour(asIScriptEngine* engine, const char* type, asEBehaviours behaviour,
                      const char* declaration, const SCallForms& forms)
{
    if (UsesGenericCalls())
        return engine->RegisterObjectBehaviour(type, behaviour, declaration, forms.generic, asCALL_GENERIC);
    return engine->RegisterObjectBehaviour(type, behaviour, declaration, forms.native, asCALL_CDECL_OBJFIRST);
}

int RegisterFactory(asIScriptEngine* engine, const char* type, const char* declaration,
                    const SCallForms& forms)
{
    if (UsesGenericCalls())
        return engine->RegisterObjectBehaviour(type, asBEHAVE_FACTORY, declaration, forms.generic,
                                               asCALL_GENERIC);
    // A factory has no object yet, so its native form is plain cdecl, unlike the behaviours above.
    return engine->RegisterObjectBehaviour(type, asBEHAVE_FACTORY, declaration, forms.native, asCALL_CDECL);
}

} // namespace Orlo::AngelScriptEngine
