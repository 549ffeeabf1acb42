#pragma once
// Every place in the engine's memory that generated code reads or writes directly, taken from the
// internal headers of the AngelScript build that is linked (the build refuses other versions).
// Include only from .cpp files of the JIT and its tests: the internal headers define many macros.

#include <angelscript.h>

#include "as_config.h"
// The configuration first: the other internal headers need its macros.
#include "as_callfunc.h"
#include "as_context.h"
#include "as_objecttype.h"
#include "as_scriptengine.h"
#include "as_scriptfunction.h"
#include "as_scriptobject.h"

#include <cstddef>
#include <cstdint>

namespace Orlo::ScriptJit::EngineLayout {

using AngelScript::asCContext;
using AngelScript::asCScriptFunction;
using AngelScript::asSVMRegisters;
using AngelScript::asUINT;

// The engine's classes are not standard-layout; offsetof still gives the member's place on this
// compiler, which is all generated code needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// The VM register record generated code keeps in rbp.
inline constexpr std::int32_t kProgramPointer = offsetof(asSVMRegisters, programPointer);
inline constexpr std::int32_t kStackFramePointer = offsetof(asSVMRegisters, stackFramePointer);
inline constexpr std::int32_t kStackPointer = offsetof(asSVMRegisters, stackPointer);
inline constexpr std::int32_t kValueRegister = offsetof(asSVMRegisters, valueRegister);
inline constexpr std::int32_t kObjectRegister = offsetof(asSVMRegisters, objectRegister);
inline constexpr std::int32_t kObjectType = offsetof(asSVMRegisters, objectType);
inline constexpr std::int32_t kDoProcessSuspend = offsetof(asSVMRegisters, doProcessSuspend);
inline constexpr std::int32_t kContext = offsetof(asSVMRegisters, ctx);

// The context.
inline constexpr std::int32_t kContextState = offsetof(asCContext, m_status);
inline constexpr std::int32_t kContextSuspendRequest = offsetof(asCContext, m_doSuspend);
inline constexpr std::int32_t kContextCallingFunction = offsetof(asCContext, m_callingSystemFunction);

// The script function and its script data.
inline constexpr std::int32_t kFunctionType = offsetof(asCScriptFunction, funcType);
inline constexpr std::int32_t kFunctionScriptData = offsetof(asCScriptFunction, scriptData);
inline constexpr std::int32_t kScriptDataJitFunction =
    offsetof(asCScriptFunction::ScriptFunctionData, jitFunction);
inline constexpr std::int32_t kScriptDataByteCode = offsetof(asCScriptFunction::ScriptFunctionData, byteCode);

#pragma GCC diagnostic pop

// Words of one saved call on the context's call stack: CALLSTACK_FRAME_SIZE of the engine's
// context source, which no header exports (a test checks it against a real call).
inline constexpr asUINT kCallFrameWords = 9;

// Sizes the code relies on: 8-byte record fields (moved as one quadword), a 32-bit state, byte flags.
static_assert(sizeof(asSVMRegisters) == 64 && kContext == 56 && kDoProcessSuspend == 48);
static_assert(kProgramPointer == 0 && kStackFramePointer == 8 && kStackPointer == 16 &&
              kValueRegister == 24 && kObjectRegister == 32 && kObjectType == 40);
static_assert(sizeof(AngelScript::asEContextState) == 4);
static_assert(sizeof(decltype(asCContext::m_doSuspend)) == 1);
static_assert(sizeof(decltype(asCContext::m_callingSystemFunction)) == 8);
static_assert(sizeof(AngelScript::asEFuncType) == 4);
static_assert(sizeof(asCScriptFunction::scriptData) == 8);
static_assert(sizeof(AngelScript::asJITFunction) == 8);
static_assert(AngelScript::asEXECUTION_FINISHED == 0 && AngelScript::asEXECUTION_SUSPENDED == 1 &&
              AngelScript::asEXECUTION_EXCEPTION == 3 && AngelScript::asEXECUTION_ACTIVE == 6);
// The engine's internal calling conventions the call emitter tells apart.
static_assert(AngelScript::ICC_CDECL == 2 && AngelScript::ICC_STDCALL == 4 &&
              AngelScript::ICC_THISCALL == 6 && AngelScript::ICC_VIRTUAL_THISCALL == 8 &&
              AngelScript::ICC_CDECL_OBJLAST == 10 && AngelScript::ICC_CDECL_OBJFIRST == 12 &&
              AngelScript::ICC_GENERIC_METHOD == 14);

// The header set must be the linked library's own.
static_assert(ANGELSCRIPT_VERSION == 23501, "the JIT is written against AngelScript 2.35.1");

} // namespace Orlo::ScriptJit::EngineLayout
