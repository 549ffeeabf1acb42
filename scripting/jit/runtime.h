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
// Pushes a call of a script function in the context as the interpreter does (the record then points
// at the callee); whether the context is still running.
bool JitPrepareScriptCall(AngelScript::asIScriptContext* context, AngelScript::asIScriptFunction* function);
// Pushes an interface or virtual method call for the object on the VM stack as the interpreter
// does (a null object raises its exception). When the resolved method has code to enter, answers
// its entry and writes its first resume address to *resume; else null (the interpreter goes on).
void* JitPrepareInterfaceCall(AngelScript::asIScriptContext* context, AngelScript::asIScriptFunction* method,
                              void** resume);
// Pushes a call of a script function known only at run time (a function pointer); its entry and
// first resume address as JitPrepareInterfaceCall answers them.
void* JitPrepareFunctionPointerCall(AngelScript::asIScriptContext* context,
                                    AngelScript::asIScriptFunction* function, void** resume);
// Returns from a script function: pops the context's call (the record then points after the call
// in the caller, its stack pointer past the words of arguments) and answers true; at the outermost
// or a nested call's function ends the context's execution and answers false.
bool JitReturnFromScript(AngelScript::asIScriptContext* context, std::uint32_t argumentWords);
// asBC_FREE of a variable: releases a reference, or destroys and frees a value, and clears it.
void JitFreeVariable(AngelScript::asIScriptEngine* engine, void** variable, void* objectType);
// asBC_REFCPY and asBC_RefCpyV: the new reference is added before the old one is released, so a
// handle copied onto itself survives.
void JitCopyReference(AngelScript::asIScriptEngine* engine, void** destination, void* object,
                      void* objectType);
// The interpreter's asBC_Thiscall1: obj.method(int) through the engine's object-method caller,
// the returned pointer in the value register; the bytes taken from the VM stack.
std::uint64_t JitCallThiscall1(int id, AngelScript::asIScriptContext* context);
// asBC_Cast: when the script object the reference points at derives from or implements the type,
// it goes to the record's object register with one reference added.
void JitCastHandle(AngelScript::asSVMRegisters* registers, void** reference, std::uint32_t typeId);
// The power instructions (opcode op) as the interpreter computes them: true on overflow (nothing
// stored; the interpreter then raises its exception), else the result stored.
bool JitPower(std::uint32_t op, void* result, const void* base, const void* exponent);
// asBC_ALLOC of a script class: allocates and initialises the object, stores it into the variable
// whose address lies above the constructor's arguments, pushes it and pushes the constructor's call
// in the context (the record then points at the constructor, its return at next); whether the
// context is still running.
bool JitAllocScriptObject(AngelScript::asIScriptContext* context, void* objectType,
                          AngelScript::asIScriptFunction* constructor, const AngelScript::asDWORD* next);
// asBC_ALLOC of a registered type: allocates, runs the constructor (function id, 0 for none)
// through the engine, stores the object into the variable whose address is on the VM stack and
// pops it. A constructor that asked to suspend suspends the context there (the object made); one
// that raised an exception leaves no object: the memory is freed and the variable cleared. The
// record's program pointer moves to next; whether the context still runs.
bool JitAllocObject(AngelScript::asIScriptContext* context, void* objectType, int constructor,
                    const AngelScript::asDWORD* next);
// asBC_AllocMem: a zero-filled buffer from the engine's memory routine.
void* JitAllocZeroed(std::uint32_t size);
// asBC_CALLBND: the script function bound to an import, or null when the import is unbound or
// bound to something else (the interpreter then makes or refuses the call).
AngelScript::asIScriptFunction* JitBoundScriptFunction(AngelScript::asIScriptEngine* engine, int importId);
// Unsigned 64-bit integers to floating point, rounded as the interpreter's casts round them.
double JitUInt64ToDouble(std::uint64_t value);
float JitUInt64ToFloat(std::uint64_t value);
// Calls a registered object method (a behaviour) on object through the engine.
void JitCallBehaviour(AngelScript::asIScriptEngine* engine, void* object,
                      AngelScript::asIScriptFunction* function);
void JitCallObjectMethod(AngelScript::asIScriptEngine* engine, void* object, void* systemInterface,
                         AngelScript::asIScriptFunction* function);
}
