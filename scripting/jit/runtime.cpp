#include "scripting/jit/runtime.h"

#include "scripting/jit/engine_offsets.h"

using namespace AngelScript;

extern "C" {

std::uint64_t JitCallSystemFunction(int id, asIScriptContext* context)
{
    const int words = CallSystemFunction(id, static_cast<asCContext*>(context));
    return static_cast<std::uint64_t>(words) * 4u;
}

void JitCallBehaviour(asIScriptEngine* engine, void* object, asIScriptFunction* function)
{
    auto* f = static_cast<asCScriptFunction*>(function);
    static_cast<asCScriptEngine*>(engine)->CallObjectMethod(object, f->sysFuncIntf, f);
}

void JitCallObjectMethod(asIScriptEngine* engine, void* object, void* systemInterface,
                         asIScriptFunction* function)
{
    static_cast<asCScriptEngine*>(engine)->CallObjectMethod(
        object, static_cast<asSSystemFunctionInterface*>(systemInterface),
        static_cast<asCScriptFunction*>(function));
}
}
