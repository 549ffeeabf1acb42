#pragma once
// Routines generated code calls (System V, C linkage). Each touches only the context it is given
// and the objects involved, on the thread that runs the script.

#include <angelscript.h>

#include <cstdint>

extern "C" {

// The engine's own call of registered function id for the context, as the interpreter makes it
// (exceptions of the application caught and turned into script exceptions); the bytes it took
// from the VM stack.
std::uint64_t JitCallSystemFunction(int id, AngelScript::asIScriptContext* context);
// Calls a registered object method (a behaviour) on object through the engine.
void JitCallBehaviour(AngelScript::asIScriptEngine* engine, void* object,
                      AngelScript::asIScriptFunction* function);
void JitCallObjectMethod(AngelScript::asIScriptEngine* engine, void* object, void* systemInterface,
                         AngelScript::asIScriptFunction* function);
}
