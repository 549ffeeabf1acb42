#pragma once
// One compilation: the forward pass over a function's bytecode, the frame every compiled function
// shares (entry, exit and return stubs, registers), the jump-target table and the ways back to the
// interpreter. Instruction translations plug into TranslateInstruction.
//
// Registers inside compiled code: rbp the VM register record, r12 the stack frame pointer, r13 the
// VM stack pointer, rbx the value register, r14 the frame base (rsp after the entry stub; unwinding
// reads the frame from it), r10 the bytecode address handed to the exit stub; rax, rcx, rdx, rsi,
// rdi, r8, r9, r11 are scratch.

#include "scripting/jit/assembler.h"
#include "scripting/jit/code_pages.h"
#include "scripting/jit/native_calls.h"

#include <angelscript.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Orlo::ScriptJit {

using AngelScript::asDWORD;
using AngelScript::asEBCInstr;
using AngelScript::asUINT;

class asCJITCompiler;

// Bytes the entry stub keeps below the return address: five saved registers and six scratch slots.
inline constexpr std::int32_t kFrameBytes = 88;
inline constexpr std::int32_t kFrameScratch = 48;

class FunctionCompiler
{
public:
    FunctionCompiler(asCJITCompiler& jit, AngelScript::asIScriptFunction* function, asDWORD* byteCode,
                     asUINT length, assembler::CodePages::Function& code);

    // Checks the bytecode and marks jump targets; throws for bytecode that does not hold together.
    void MarkJumpTargets();
    // Emits the whole function; the first resume address (null when there is no asBC_JitEntry).
    void Compile();
    std::uint8_t* FirstResume() const { return m_firstResume; }

    // ---- frame and ways back to the interpreter
    void EmitEntryStub();
    void EmitExitStub();
    // Hands over to the interpreter at a bytecode address.
    void EmitExitToVM(const asDWORD* at, bool setExitEmitted);
    // The same when a jump of this type is taken; skipInstruction resumes after the current one.
    void EmitConditionalExit(assembler::JumpType type, bool skipInstruction);
    // The same handing over at the given instruction.
    void EmitConditionalExitAt(assembler::JumpType type, const asDWORD* at);
    // Leaves compiled code without storing registers (the record is already right), answering a
    // compiled caller that its call did not return (eax 0); endsCode when nothing of the
    // instruction follows (else a jump is expected to lead past it).
    void EmitReturnToCaller(bool endsCode);
    // Leaves compiled code through the frame release keeping al: the answer of asBC_RET to a
    // compiled caller (1 when the call was popped and the caller goes on at its resume point).
    void EmitReturnFromCall();
    // After a native call into a script function (its answer in al): goes on only when the callee
    // returned to this call and the context still runs, else hands over too.
    void EmitCallCheck();
    void EnsureCodeRoom(std::uint32_t bytes);

    assembler::CodeWriter& w;

private:
    struct JumpTarget
    {
        bool marked = false;
        std::uint8_t* native = nullptr;
        std::vector<std::uint8_t*> pending; // open 32-bit displacements of forward jumps
    };

    // Emits one instruction; the number of words consumed.
    asUINT TranslateInstruction(asUINT index, asEBCInstr op);
    // A comparison fused with the branch after it: the words consumed, 0 when they do not pair.
    asUINT TranslateComparisonAndBranch(asUINT index, asEBCInstr op);
    // A field's address followed by the read of the pointer stored there (a handle member of an
    // object): one load through the object; the words consumed, 0 when they do not pair.
    asUINT TranslateFieldPointerRead(asUINT index, asEBCInstr op);
    // The value register stored in a variable and copied on to another: both stores from ebx.
    asUINT TranslateResultCopy(asUINT index, asEBCInstr op);
    // Whether code from index on may read the low half of the value register before writing it.
    bool ValueRegisterRead(asUINT index) const;
    // Emits the exits to the interpreter that conditional exits jump to; reachable code jumps over.
    void FlushExits(bool reachable);
    void TranslateSuspend();
    void TranslateJitEntry();
    void TranslateCallSystem();
    bool TranslateValue(asEBCInstr op);
    bool TranslateBranch(asUINT index, asEBCInstr op);
    void TranslateSwitch(asUINT index);
    void TranslateScriptCall();
    // After a routine pushed the call of callee in the context (al: whether it still runs): enters
    // the callee's code, or leaves it to the interpreter; the caller goes on after the instruction.
    void EmitEnterScriptFunction(AngelScript::asCScriptFunction* callee);
    void TranslateAlloc();
    void TranslateBoundCall();
    // Pushes the call of the script function in rcx and enters it (or leaves it to the interpreter).
    void EmitRunTimeScriptCall();
    void TranslateReturn();
    void TranslateInterfaceCall();
    void TranslateFunctionPointerCall();
    // After a routine prepared a call and answered the callee's entry in rax (its resume address in
    // the first scratch slot): enters it, or leaves the callee to the interpreter.
    void EmitEnterResolved();
    bool TranslateObject(asEBCInstr op);
    void EmitStoreState(const asDWORD* programPointer, bool valueRegister);

    // Helpers of the translations.
    assembler::MemoryOperand Var(short variable, std::int32_t bits);
    void EmitNullCheck(assembler::RegisterOperand reg);
    void EmitJumpToInstruction(assembler::JumpType type, asUINT target);
    void EmitPush(std::int32_t bytes);
    // Loads variable v into rax's low bits unless the cache already holds it.
    void LoadVariable(short variable, std::int32_t bits);
    // After storing rax's low bits to variable v: the next instruction may use them.
    void CacheVariable(short variable, std::int32_t bits) { m_cacheOut = {true, variable, bits, false}; }
    // The same for xmm0 and a float (32) or double (64) variable.
    void LoadFloatVariable(short variable, std::int32_t bits);
    void CacheFloatVariable(short variable, std::int32_t bits) { m_cacheOut = {true, variable, bits, true}; }
    // Whether eax holds variable v's 32 bits as the previous instruction left them.
    bool IntegerInEax(short variable) const;
    // Loads the pointer on top of the VM stack into rax unless the cache already holds it.
    void LoadTop();
    // After storing rax to [r13] (the whole qword): the next instruction may use it.
    void CacheTop() { m_cacheOut = {true, 0, 64, false, true}; }
    // The slot of a push: the first push of a run of pushes reserves the room of the whole run.
    // A push stored from rax at the run's last slot may leave the cache holding the top.
    assembler::MemoryOperand PushSlot(std::int32_t bytes, std::int32_t bits);
    bool PushRunFilled() const { return m_pendingPushBytes == 0; }
    // The instruction after the current one when it may join it in one translation (it exists
    // and no jump lands on it), else null.
    const asDWORD* JoinableNext() const;
    static asEBCInstr OpAt(const asDWORD* instruction)
    {
        return static_cast<asEBCInstr>(*reinterpret_cast<const AngelScript::asBYTE*>(instruction));
    }
    // A double constant set into a temporary and the double operation reading it at once.
    asUINT TranslateConstantOperand(asUINT index, asEBCInstr op);
    void EmitMoveQwordToXmm(int xmm);
    // Runs of two or three asBC_SetV4 of one value: one load of the value, a store per variable.
    asUINT TranslateSameConstants(asUINT index, asEBCInstr op);
    void EmitThreeWayResult(bool isUnsigned);
    void EmitFloatThreeWay(std::uint8_t prefix);
    void EmitDivision(std::int32_t bits, bool isSigned, bool remainder);
    void EmitFloatOperation(std::uint8_t prefix, std::uint8_t opcode);
    void EmitMoveToXmm1();
    void EmitFloatDivisorCheck(std::uint8_t prefix);
    void EmitFloatDivision(std::uint8_t prefix);
    void BindTarget(asUINT index);

    asCJITCompiler& m_jit;
    AngelScript::asIScriptFunction* m_function;
    asDWORD* m_byteCode;
    asUINT m_length;
    assembler::CodePages::Function& m_code;
    std::vector<JumpTarget> m_targets;
    struct SwitchTable
    {
        std::unique_ptr<void*[]> addresses;
        asUINT firstEntry;
        asUINT entries;
    };
    std::vector<SwitchTable> m_switchTables;
    // Conditional exits are jumps to out-of-line code that hands over to the interpreter, so the
    // path that goes on pays one not-taken jump.
    struct DeferredExit
    {
        std::uint8_t* slot;
        const asDWORD* at;
    };
    std::vector<DeferredExit> m_deferredExits;

    const asDWORD* m_current = nullptr;
    const asDWORD* m_next = nullptr;
    std::uint8_t* m_exitStub = nullptr;
    std::uint8_t* m_returnStub = nullptr;     // answers 0, then releases the frame
    std::uint8_t* m_frameRelease = nullptr;   // releases the frame, rax as it is
    std::uint8_t* m_unlinkedCallee = nullptr; // entered for a callee without code: returns at once
    std::uint8_t* m_firstResume = nullptr;
    bool m_exitEmitted = true;
    std::int32_t m_pendingPushBytes = 0; // reserved and not yet filled by the current run
    // The register cache: rax (its low bits) holds a variable as the previous instruction stored
    // it. Set by a translation for the next instruction only; never at a jump target.
    struct CachedVariable
    {
        bool valid = false;
        short variable = 0;
        std::int32_t bits = 0;
        bool inXmm0 = false; // xmm0 (a float of 32 bits, a double of 64) instead of rax
        bool top = false;    // rax holds the qword on top of the VM stack (no variable)
    };
    CachedVariable m_cacheIn;  // what this instruction may rely on
    CachedVariable m_cacheOut; // what it leaves for the next one
    SystemCallEmitter m_calls;
};

// Size of an instruction in words (0 for an opcode the engine does not define).
asUINT InstructionWords(asEBCInstr op);
// Clears the resume addresses of every asBC_JitEntry (after a failed compilation).
void ClearResumeAddresses(asDWORD* byteCode, asUINT length);

} // namespace Orlo::ScriptJit
