#pragma once
// Calls out of generated code under the System V AMD64 convention: the argument wrapper for the
// JIT's runtime routines (`CallCdecl`) and the call of a registered application function
// (`SystemCallEmitter`), directly where its interface allows, else through the engine.

#include "scripting/jit/assembler.h"

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace AngelScript {
class asCScriptFunction;
} // namespace AngelScript

namespace Orlo::ScriptJit {

// One argument of a wrapped call, in the order the callee declares them.
struct CallArgument
{
    enum Kind : std::uint8_t
    {
        Constant32, // unsigned 32-bit immediate
        Pointer,    // 64-bit immediate
        Register,   // general register (integer class) or xmm register (float class)
        Memory,     // loaded; float class when the operand's isFloat is set
    };
    Kind kind = Constant32;
    std::uint64_t value = 0;
    assembler::RegisterOperand reg;
    assembler::MemoryOperand mem;

    static CallArgument Const(std::uint32_t v) { return CallArgument{Constant32, v, {}, {}}; }
    static CallArgument Ptr(const void* p)
    {
        return CallArgument{Pointer, reinterpret_cast<std::uint64_t>(p), {}, {}};
    }
    static CallArgument Ptr(std::uint64_t v) { return CallArgument{Pointer, v, {}, {}}; }
    static CallArgument Reg(assembler::RegisterOperand r) { return CallArgument{Register, 0, r, {}}; }
    static CallArgument Mem(assembler::MemoryOperand m) { return CallArgument{Memory, 0, {}, m}; }
};

// The integer and float argument registers of the convention.
assembler::RegisterOperand IntArgumentRegister(assembler::CodeWriter& w, int position);
assembler::RegisterOperand FloatArgumentRegister(assembler::CodeWriter& w, int position);
inline constexpr int kIntArgumentRegisters = 6;
inline constexpr int kFloatArgumentRegisters = 8;

// Keeps a call 16-byte aligned when n bytes of stack arguments follow; the writer's stackDepth
// counts what lies between the frame's alignment point and rsp.
void AlignStackForCall(assembler::CodeWriter& w, std::int32_t n);
void RestoreStackAfterCall(assembler::CodeWriter& w, std::int32_t n);

// Loads the arguments (the last first; a later argument may not read a register an earlier-emitted
// one has written: "Invalid out-of-order use of argument register.") and returns the stack bytes to
// release after the call.
std::int32_t PrepareCdeclCall(assembler::CodeWriter& w, std::initializer_list<CallArgument> arguments);
void CallCdecl(assembler::CodeWriter& w, const void* target, std::initializer_list<CallArgument> arguments);

// Call-site bits of EmitSystemCall.
enum SystemCallBits : std::uint32_t
{
    SkipBookkeeping = 0x01,
    NoNullCheck = 0x02,
    NoSuspendCheck = 0x04,
    NoFpuResetBit = 0x08,
    DiscardReturn = 0x10,
    ObjectViaEngine = 0x20,
};

class SystemCallEmitter
{
public:
    using ConditionalExit = std::function<void(assembler::JumpType, bool skipInstruction)>;

    // currentInstruction: the compile loop's pointer to the instruction being translated.
    SystemCallEmitter(assembler::CodeWriter& w, const std::uint32_t* const* currentInstruction,
                      ConditionalExit conditionalExit, std::uint32_t optionBits);

    // Calls a registered function for the current instruction: its arguments on the VM stack
    // (after the object, unless objectRegister holds it), its result where the engine expects it.
    // allowDirect: the function may be called directly when its interface allows (the call is
    // marked so that its C++ exceptions are caught there); else the engine's dispatcher calls it.
    void EmitSystemCall(AngelScript::asCScriptFunction* function,
                        const assembler::RegisterOperand* objectRegister, std::uint32_t callSiteBits,
                        bool allowDirect);

    // The interpreter's one-argument method call (obj.method(int), array indexing): directly when
    // allowed, else through the engine's object-method caller as the interpreter makes it.
    void EmitThiscall1(AngelScript::asCScriptFunction* function, bool allowDirect);

    // Whether the function's interface lets generated code call it directly.
    static bool SupportsDirectCall(AngelScript::asCScriptFunction* function);

private:
    void EmitCallPreamble(AngelScript::asCScriptFunction* function, std::uint32_t bits);
    void EmitCallAftermath(std::uint32_t bits, bool engineCall);
    void EmitNativeCall(AngelScript::asCScriptFunction* function,
                        const assembler::RegisterOperand* objectRegister, std::uint32_t bits);
    void EmitDestroyOnScriptException(AngelScript::asCScriptFunction* function);
    void EmitObjectMethodCall(AngelScript::asCScriptFunction* function,
                              assembler::RegisterOperand objectRegister);
    void EmitEngineCall(const void* dispatcher, AngelScript::asCScriptFunction* function,
                        const assembler::RegisterOperand* objectRegister, std::uint32_t bits);

    assembler::CodeWriter& m_w;
    const std::uint32_t* const* m_current;
    ConditionalExit m_conditionalExit;
    std::uint32_t m_optionBits;
};

} // namespace Orlo::ScriptJit
