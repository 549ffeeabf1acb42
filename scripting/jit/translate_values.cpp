// Native code of the instructions that move values between variables, the VM stack, the value
// register and memory, of integer and floating-point arithmetic, comparisons and conversions, and
// of branches. Every result is the interpreter's, bit for bit: floating point uses SSE2 scalar
// instructions (what the engine itself was compiled to), integer division hands its faults
// (zero divisor, the minimum divided by -1) to the interpreter, which raises the exception.

#include "scripting/jit/engine_offsets.h"
#include "scripting/jit/function_compiler.h"
#include "scripting/jit/runtime.h"

#include <cmath>
#include <cstring>

namespace Orlo::ScriptJit {

using namespace assembler;
using namespace AngelScript;
namespace Layout = EngineLayout;

namespace {

// The prefix byte selects the scalar width and also tells the emitters below which operand size to
// use: F3 means 32 bits, F2 means 64.
constexpr std::uint8_t kSingle = 0xF3;
constexpr std::uint8_t kDouble = 0xF2;
// The opcode bytes that follow 0F in scalar SSE instructions. Load and store are the two
// directions of movss and movsd, told apart by this byte.
constexpr std::uint8_t kSseLoad = 0x10;
constexpr std::uint8_t kSseStore = 0x11;
constexpr std::uint8_t kSseAdd = 0x58;
constexpr std::uint8_t kSseMul = 0x59;
constexpr std::uint8_t kSseSub = 0x5C;
constexpr std::uint8_t kSseDiv = 0x5E;
constexpr std::uint8_t kSseToOther = 0x5A;  // cvtss2sd / cvtsd2ss
constexpr std::uint8_t kSseFromInt = 0x2A;  // cvtsi2ss / cvtsi2sd
constexpr std::uint8_t kSseTruncate = 0x2C; // cvttss2si / cvttsd2si

// The operands are signed 16-bit variable numbers. In the three-operand arithmetic, word 0 is the
// destination and words 1 and 2 are the sources; comparisons have no destination and use words 0
// and 1 as sources.
short Word0(const asDWORD* bc)
{
    return asBC_SWORDARG0(bc);
}
short Word1(const asDWORD* bc)
{
    return asBC_SWORDARG1(bc);
}
short Word2(const asDWORD* bc)
{
    return asBC_SWORDARG2(bc);
}

} // namespace

// The memory operand of variable v, relative to the frame pointer in r12. Slots are 4 bytes wide
// and higher numbers lie at lower addresses: v = 3 is r12 - 12 and v = -2 is r12 + 8. A 64-bit
// access spans two slots, upwards from that address.
MemoryOperand FunctionCompiler::Var(short v, std::int32_t bits)
{
    return At(w, r12, -4 * static_cast<std::int32_t>(v), bits);
}

// Brings a variable into rax, or emits nothing when the cache state at entry to the instruction
// says it is there already. A value cached at 64 bits also serves a 32-bit read, but not the
// reverse, since the upper half of rax would not be the variable's. The caller must not have
// overwritten rax earlier in the same instruction, because m_cacheIn would then describe a value
// that is gone.
void FunctionCompiler::LoadVariable(short variable, std::int32_t bits)
{
    if (m_cacheIn.valid && !m_cacheIn.inXmm0 && !m_cacheIn.top && m_cacheIn.variable == variable &&
        m_cacheIn.bits >= bits)
        return;
    w.Mov(w.Reg(rax, bits), Var(variable, bits));
}

// No width is tested: values are cached here at 32 or 64 bits, and in both cases eax holds the
// variable's low 32 bits.
bool FunctionCompiler::IntegerInEax(short variable) const
{
    return m_cacheIn.valid && !m_cacheIn.inXmm0 && !m_cacheIn.top && m_cacheIn.variable == variable;
}

// Gets the 8 bytes on top of the VM stack into rax without popping them. Callers that change rax
// and write it back must declare the new value with CacheTop, or the next instruction reloads it.
void FunctionCompiler::LoadTop()
{
    if (m_cacheIn.valid && m_cacheIn.top)
        return;
    w.Mov(w.Reg(rax, 64), At(w, r13, 0, 64));
}

// The AND of a register with itself keeps its value and sets the zero flag, at the width of the
// operand, so it also serves as the zero-divisor test of EmitDivision. The interpreter takes over
// the instruction at the exit, so the check has to come before the stack pointer or any operand it
// needs is changed.
void FunctionCompiler::EmitNullCheck(RegisterOperand reg)
{
    w.And(reg, reg);
    EmitConditionalExit(IfEqual, false);
}

// A target that has its native address already, as with a backward jump, is jumped to directly.
// Otherwise the open jump is queued with the target, in the long form because the distance is not
// known yet.
void FunctionCompiler::EmitJumpToInstruction(JumpType type, asUINT target)
{
    JumpTarget& t = m_targets[target];
    if (t.native != nullptr) {
        w.JumpTo(type, t.native);
        return;
    }
    t.pending.push_back(w.PrepareLongJump(type));
}

// The VM stack grows downwards, so room is made by subtracting. This moves the pointer and writes
// nothing; the caller fills the slots.
void FunctionCompiler::EmitPush(std::int32_t bytes)
{
    w.Sub(w.Reg(r13, 64), static_cast<std::uint32_t>(bytes));
}

namespace {

// Bytes a push instruction puts on the VM stack; 0 for other instructions.
std::int32_t PushBytes(asEBCInstr op)
{
    // These sizes must match what the cases of TranslateValue pass to PushSlot, or a run would not
    // count down to exactly zero. asBC_PshListElmnt is left out because it moves the stack pointer
    // itself, and so it ends a run.
    switch (op) {
    case asBC_PshGPtr:
    case asBC_PSF:
    case asBC_PshC8:
    case asBC_PshVPtr:
    case asBC_PshRPtr:
    case asBC_PshNull:
    case asBC_OBJTYPE:
    case asBC_PGA:
    case asBC_VAR:
    case asBC_FuncPtr:
    case asBC_PshV8:
        return 8;
    case asBC_PshC4:
    case asBC_PshV4:
    case asBC_PshG4:
    case asBC_TYPEID:
        return 4;
    default:
        return 0;
    }
}

} // namespace

// Gives the slot for the next push of a run of neighbouring push instructions, so that the whole
// run costs one subtraction from r13. For pushes of 4, 8 and 8 bytes the first call subtracts 20,
// and the slots are r13 + 16, r13 + 8 and r13. Until the last push is written, r13 already stands
// at the end of the run, above slots that are still unfilled.
MemoryOperand FunctionCompiler::PushSlot(std::int32_t bytes, std::int32_t bits)
{
    if (m_pendingPushBytes == 0) {
        // The first push of a run reserves the whole run's room; a jump target ends the run.
        const auto first = static_cast<asUINT>(m_current - m_byteCode);
        std::int32_t run = 0;
        // Code that jumps into the middle of a run would not have executed the subtraction, hence
        // the stop at a marked instruction. The first instruction may be marked itself, because
        // the subtraction is emitted as part of it.
        for (asUINT i = first; i < m_length && (i == first || !m_targets[i].marked);) {
            const auto op = static_cast<asEBCInstr>(*reinterpret_cast<const asBYTE*>(m_byteCode + i));
            const std::int32_t size = PushBytes(op);
            if (size == 0)
                break;
            run += size;
            i += InstructionWords(op);
        }
        EmitPush(run);
        m_pendingPushBytes = run;
    }
    // The count of bytes still to fill doubles as the offset of the slot. Zero means this push is
    // the top of the stack and the next call starts a new run.
    m_pendingPushBytes -= bytes;
    return At(w, r13, m_pendingPushBytes, bits);
}

// Sets the value register's low 32 bits to -1, 0 or 1 after a comparison whose flags say less
// (signed or unsigned) or equal.
void FunctionCompiler::EmitThreeWayResult(bool isUnsigned)
{
    const RegisterOperand eax = w.Reg(rax, 32);
    const RegisterOperand ecx = w.Reg(rcx, 32);
    const RegisterOperand edx = w.Reg(rdx, 32);
    // These loads stand between the caller's compare and the conditional moves, so they must leave
    // the flags alone; clearing ecx with a XOR would destroy the comparison.
    w.MovImmediate(eax, 1);
    w.MovImmediate(ecx, 0);
    w.MovImmediate(edx, 0xFFFFFFFFu);
    // eax starts as 1 for greater and is replaced on equal or less. Comparing 3 with 5 gives -1.
    // The bits 0xFFFFFFFF against 1 give -1 when signed and 1 when unsigned, which is why the
    // condition depends on isUnsigned.
    w.CMov(IfEqual, eax, ecx);
    w.CMov(isUnsigned ? IfBelow : IfLess, eax, edx);
    w.Mov(w.Reg(rbx, 32), eax);
}

// Sets the value register's low 32 bits to -1, 0 or 1 like the interpreter's float comparison:
// equal 0, less -1, anything else (unordered included) 1. xmm0 and xmm1 hold the operands.
void FunctionCompiler::EmitFloatThreeWay(std::uint8_t prefix)
{
    // ucomiss/ucomisd xmm0, xmm1 (66 prefix for double)
    if (prefix == kDouble)
        w.Byte(0x66);
    w.Byte(0x0F);
    w.Byte(0x2E);
    w.Byte(0xC1);
    const RegisterOperand eax = w.Reg(rax, 32);
    w.MovImmediate(eax, 1);
    // An unordered compare sets the zero, parity and carry flags together, so without this jump a
    // NaN would pass both conditional moves and end as -1. Jumping over them keeps the 1.
    std::uint8_t* unordered = w.PrepareShortJump(IfParity);
    w.MovImmediate(w.Reg(rcx, 32), 0);
    w.MovImmediate(w.Reg(rdx, 32), 0xFFFFFFFFu);
    w.CMov(IfEqual, eax, w.Reg(rcx, 32));
    // ucomiss and ucomisd report less in the carry flag, as an unsigned compare does, so the
    // condition is below and not the signed less.
    w.CMov(IfBelow, eax, w.Reg(rdx, 32));
    w.ResolveShortJump(unordered);
    w.Mov(w.Reg(rbx, 32), eax);
}

// Integer division and remainder: exits to the interpreter for a zero divisor and for the minimum
// divided by -1 (the machine instruction would trap), which raises the script exception.
void FunctionCompiler::EmitDivision(std::int32_t bits, bool isSigned, bool remainder)
{
    const asDWORD* bc = m_current;
    const RegisterOperand a = w.Reg(rax, bits);
    const RegisterOperand c = w.Reg(rcx, bits);
    // The divisor goes into rcx and is checked first, which leaves rax untouched: a dividend
    // cached there is still usable by LoadVariable.
    w.Mov(c, Var(Word2(bc), bits));
    EmitNullCheck(c);
    LoadVariable(Word1(bc), bits);
    if (isSigned) {
        // -1 divisor: the quotient is the negation, the remainder 0; only the minimum overflows.
        w.Cmp(c, 0xFFFFFFFFu);
        std::uint8_t* notMinusOne = w.PrepareShortJump(IfNotEqual);
        // A compare takes no 64-bit immediate, so the 64-bit minimum goes through rdx. That
        // register is free here, since the sign extension below overwrites it.
        if (bits == 64) {
            w.MovImmediate(w.Reg(rdx, 64), 0x8000000000000000ull);
            w.Cmp(a, w.Reg(rdx, 64));
        } else {
            w.Cmp(a, 0x80000000u);
        }
        // Only the minimum leaves at this point: -2147483648 / -1 would be 2147483648, which does
        // not fit in 32 bits. A division such as 5 / -1 goes on to the ordinary IDiv and gives -5.
        EmitConditionalExit(IfEqual, false);
        w.ResolveShortJump(notMinusOne);
        // IDiv divides the double-width value in rdx:rax, so the upper half must be filled with
        // the dividend's sign. The quotient is truncated towards zero: -7 divided by 2 leaves -3
        // in rax and the remainder -1 in rdx.
        w.SignExtendAccumulator(bits);
        w.IDiv(c);
    } else {
        // The unsigned divide also takes rdx as the upper half of the dividend, so it has to be
        // zero. Writing edx clears the whole of rdx, which makes the 32-bit XOR enough for both
        // widths.
        w.Xor(w.Reg(rdx, 32), w.Reg(rdx, 32));
        w.Div(c);
    }
    // The quotient is in rax and the remainder in rdx. Only a quotient can be cached: after a
    // remainder, rax holds a value that is not the destination's.
    w.Mov(Var(Word0(bc), bits), remainder ? w.Reg(rdx, bits) : a);
    if (!remainder)
        CacheVariable(Word0(bc), bits);
}

// Carries the bit pattern of a float constant from eax to xmm1, since SSE arithmetic takes no
// immediate operands. The constant has replaced whatever was cached in rax, so callers read their
// other operand from memory.
void FunctionCompiler::EmitMoveToXmm1()
{
    // movd xmm1, eax
    w.Byte(0x66);
    w.Byte(0x0F);
    w.Byte(0x6E);
    w.Byte(0xC8);
}

// The floating-point counterpart of LoadVariable, with xmm0 as the register. Here the cached width
// must match exactly: the low half of a double is not the same number as a float.
void FunctionCompiler::LoadFloatVariable(short variable, std::int32_t bits)
{
    if (m_cacheIn.valid && m_cacheIn.inXmm0 && !m_cacheIn.top && m_cacheIn.variable == variable &&
        m_cacheIn.bits == bits)
        return;
    w.Sse(bits == 32 ? kSingle : kDouble, kSseLoad, w.Reg(xmm0), Var(variable, bits));
}

// Computes word 1 op word 2 into word 0. Both operands are read before the store, so the
// destination may be the same variable as either source. The result stays in xmm0 for an
// instruction that reads it next.
void FunctionCompiler::EmitFloatOperation(std::uint8_t prefix, std::uint8_t opcode)
{
    const asDWORD* bc = m_current;
    const std::int32_t bits = prefix == kSingle ? 32 : 64;
    LoadFloatVariable(Word1(bc), bits);
    w.Sse(prefix, opcode, w.Reg(xmm0), Var(Word2(bc), bits));
    w.Sse(prefix, kSseStore, w.Reg(xmm0), Var(Word0(bc), bits));
    CacheFloatVariable(Word0(bc), bits);
}

void FunctionCompiler::EmitFloatDivisorCheck(std::uint8_t prefix)
{
    // Loads the divisor into xmm1. One equal to zero (either sign) is the interpreter's division
    // by zero; NaN is not.
    const std::int32_t bits = prefix == kSingle ? 32 : 64;
    // The divisor stays in xmm1 for the caller, which uses it after the check. xmm0 is spent on
    // the zero to compare with, so anything cached there is lost.
    w.Sse(prefix, kSseLoad, w.Reg(xmm1), Var(Word2(m_current), bits));
    w.Sse(0, 0x57, w.Reg(xmm0), w.Reg(xmm0)); // xorps xmm0, xmm0
    if (prefix == kDouble)
        w.Byte(0x66);
    w.Byte(0x0F);
    w.Byte(0x2E);
    w.Byte(0xC8); // ucomis xmm1, xmm0
    // A NaN divisor sets the zero flag as well as the parity flag. Without this jump it would take
    // the exit meant for zero.
    std::uint8_t* unordered = w.PrepareShortJump(IfParity);
    EmitConditionalExit(IfEqual, false);
    w.ResolveShortJump(unordered);
}

void FunctionCompiler::EmitFloatDivision(std::uint8_t prefix)
{
    const asDWORD* bc = m_current;
    const std::int32_t bits = prefix == kSingle ? 32 : 64;
    EmitFloatDivisorCheck(prefix);
    // The dividend is read from its slot and not through LoadFloatVariable: the check has just
    // cleared xmm0, so a cache entry naming that register no longer holds.
    w.Sse(prefix, kSseLoad, w.Reg(xmm0), Var(Word1(bc), bits));
    w.Sse(prefix, kSseDiv, w.Reg(xmm0), w.Reg(xmm1));
    w.Sse(prefix, kSseStore, w.Reg(xmm0), Var(Word0(bc), bits));
    CacheFloatVariable(Word0(bc), bits);
}

// Translates a double constant and the operation that uses it as one unit. The result is the
// number of bytecode words consumed, or 0 when the two cannot be joined and nothing has been
// emitted. A division is joined only with a non-zero constant divisor, as a variable one needs the
// zero check. Shifting the constant left by one drops its sign bit, so 0.0 and -0.0 both come out
// as zero.
asUINT FunctionCompiler::TranslateConstantOperand(asUINT, asEBCInstr op)
{
    // asBC_SetV8 of a double constant into a temporary that the next double operation reads: the
    // constant reaches the operation in a register, and a result kept in xmm0 stays there.
    if (op != asBC_SetV8)
        return 0;
    const asDWORD* next = JoinableNext();
    if (next == nullptr)
        return 0;
    const asEBCInstr nextOp = OpAt(next);
    std::uint8_t opcode = 0;
    switch (nextOp) {
    case asBC_ADDd:
        opcode = kSseAdd;
        break;
    case asBC_SUBd:
        opcode = kSseSub;
        break;
    case asBC_MULd:
        opcode = kSseMul;
        break;
    case asBC_DIVd:
        opcode = kSseDiv;
        break;
    default:
        return 0;
    }
    const short temporary = Word0(m_current);
    const asQWORD value = asBC_QWORDARG(m_current);
    const short left = Word1(next);
    const short right = Word2(next);
    // Exactly one operand must be the temporary. With temporary 4, the sources 2 and 4 are joined,
    // while 4 and 4, or 2 and 6, are left to the ordinary translation.
    if ((left == temporary) == (right == temporary))
        return 0;
    // A division by a constant zero (of either sign) is left to the interpreter's check.
    if (nextOp == asBC_DIVd && (right != temporary || (value << 1) == 0))
        return 0;
    const RegisterOperand rax64 = w.Reg(rax, 64);
    w.MovImmediate(rax64, value);
    // The constant is still stored in its variable, although the operation gets it from a
    // register: later code may read the temporary, and its slot must hold what the interpreter
    // would have put there.
    w.Mov(Var(temporary, 64), rax64);
    // As the right operand the constant goes to xmm1, leaving xmm0 free to keep a cached left
    // operand. As the left operand it has to be in xmm0 itself, because subtraction and division
    // depend on the order.
    if (right == temporary) {
        EmitMoveQwordToXmm(1);
        LoadFloatVariable(left, 64);
        w.Sse(kDouble, opcode, w.Reg(xmm0), w.Reg(xmm1));
    } else {
        EmitMoveQwordToXmm(0);
        w.Sse(kDouble, opcode, w.Reg(xmm0), Var(right, 64));
    }
    w.Sse(kDouble, kSseStore, w.Reg(xmm0), Var(Word0(next), 64));
    CacheFloatVariable(Word0(next), 64);
    // Both instructions are counted, so the caller must step past the arithmetic one too;
    // translating it again would apply it twice when the destination is also the left operand.
    return InstructionWords(op) + InstructionWords(nextOp);
}

// The byte 48 widens the move to 64 bits; without it only the low half of the double would arrive.
// It has to stand after the 66 prefix and directly before the opcode. The last byte names the
// target: 0xC0 for xmm0 and 0xC8 for xmm1.
void FunctionCompiler::EmitMoveQwordToXmm(int xmm)
{
    // movq xmm0 or xmm1, rax
    w.Byte(0x66);
    w.Byte(0x48);
    w.Byte(0x0F);
    w.Byte(0x6E);
    w.Byte(static_cast<std::uint8_t>(0xC0 | (xmm << 3)));
}

// Emits one instruction and answers true, or answers false for an opcode it has no case for, with
// nothing emitted. The register roles are fixed throughout: r12 is the variable frame, r13 the VM
// stack pointer, rbx the value register and rbp the base of the register record. A case reads the
// cache left by the instruction before it and declares what it leaves behind. Cached results are
// stored in their slots as well, so the cache merely saves reloads.
bool FunctionCompiler::TranslateValue(asEBCInstr op)
{
    const asDWORD* bc = m_current;
    const RegisterOperand eax = w.Reg(rax, 32);
    const RegisterOperand rax64 = w.Reg(rax, 64);
    const RegisterOperand ebx = w.Reg(rbx, 32);
    const RegisterOperand rbx64 = w.Reg(rbx, 64);
    const RegisterOperand ecx = w.Reg(rcx, 32);
    auto top = [&](std::int32_t bits) { return At(w, r13, 0, bits); };
    // The second source is read from memory before the destination is written, so a = b - a works
    // in place. The operation is a CodeWriter member taking a register and a memory operand.
    auto binary = [&](std::int32_t bits, void (CodeWriter::*operation)(RegisterOperand, MemoryOperand)) {
        const RegisterOperand a = w.Reg(rax, bits);
        LoadVariable(Word1(bc), bits);
        (w.*operation)(a, Var(Word2(bc), bits));
        w.Mov(Var(Word0(bc), bits), a);
        CacheVariable(Word0(bc), bits);
    };
    // The machine shifts take their count from cl, so it is loaded into ecx first, leaving rax and
    // a value cached there alone. The processor uses the low 5 bits of the count for 32-bit values
    // and the low 6 for 64-bit ones: a 32-bit shift by 33 shifts by 1.
    auto shift = [&](std::int32_t bits, void (CodeWriter::*operation)(RegisterOperand, RegisterOperand)) {
        w.Mov(ecx, Var(Word2(bc), 32));
        const RegisterOperand a = w.Reg(rax, bits);
        LoadVariable(Word1(bc), bits);
        (w.*operation)(a, w.Reg(rcx, 8));
        w.Mov(Var(Word0(bc), bits), a);
        CacheVariable(Word0(bc), bits);
    };
    auto compare = [&](std::int32_t bits, bool isUnsigned) {
        const RegisterOperand a = w.Reg(rax, bits);
        LoadVariable(Word0(bc), bits);
        w.Cmp(a, Var(Word1(bc), bits));
        EmitThreeWayResult(isUnsigned);
    };
    // Turns the -1, 0 or 1 of an earlier comparison into a boolean. After comparing 3 with 5 the
    // low half is -1, so the test for less stores 1 and the test for equal stores 0.
    auto testValue = [&](JumpType condition) {
        // The low 32 bits become the boolean; the upper half of the register is left as it was.
        w.Cmp(ebx, 0);
        w.SetCondition(w.Reg(rax, 8), condition);
        // The zero extension clears the rest of rax, so the OR below adds just the 0 or 1 to the
        // preserved upper half. For example 0x12345678FFFFFFFF with a true condition becomes
        // 0x1234567800000001.
        w.MovZeroExtendByte(eax, w.Reg(rax, 8));
        w.Mov(w.Reg(rcx, 64), w.Reg(rbx, 64));
        w.MovImmediate(w.Reg(rdx, 64), 0xFFFFFFFF00000000ull);
        w.And(w.Reg(rcx, 64), w.Reg(rdx, 64));
        w.Or(w.Reg(rcx, 64), rax64);
        w.Mov(rbx64, w.Reg(rcx, 64));
    };

    switch (op) {
    // ---- stack
    case asBC_PopPtr:
        w.Add(w.Reg(r13, 64), 8);
        return true;
    case asBC_PshC4:
    case asBC_TYPEID:
        w.MovImmediate(PushSlot(4, 32), asBC_DWORDARG(bc));
        return true;
    // eax is remembered as the variable and not as the stack top, because LoadTop expects 8 bytes
    // there and this push writes 4.
    case asBC_PshV4:
        LoadVariable(Word0(bc), 32);
        w.Mov(PushSlot(4, 32), eax);
        CacheVariable(Word0(bc), 32);
        return true;
    case asBC_PshV8:
    case asBC_PshVPtr:
        LoadVariable(Word0(bc), 64);
        w.Mov(PushSlot(8, 64), rax64);
        // When this push fills the run, its slot is the top of the stack and rax can serve the
        // next LoadTop. Earlier in the run the top is a slot not yet written, so rax is remembered
        // as the variable instead.
        if (PushRunFilled())
            CacheTop();
        else
            CacheVariable(Word0(bc), 64);
        return true;
    case asBC_PshC8:
        w.MovQword(PushSlot(8, 64), asBC_QWORDARG(bc));
        return true;
    case asBC_PshNull:
        w.MovQword(PushSlot(8, 64), 0);
        return true;
    // Pushes the address of the variable, not its content; the 64 given to Var has no effect on an
    // address computation.
    case asBC_PSF:
        w.Lea(rax64, Var(Word0(bc), 64));
        w.Mov(PushSlot(8, 64), rax64);
        if (PushRunFilled())
            CacheTop();
        return true;
    case asBC_PshRPtr:
        w.Mov(PushSlot(8, 64), rbx64);
        return true;
    case asBC_PopRPtr:
        w.Mov(rbx64, top(64));
        w.Add(w.Reg(r13, 64), 8);
        return true;
    // The address of the global is a full 64-bit constant, which does not fit in a memory
    // operand's displacement, so it is put into rax first and then replaced by the value read
    // through it.
    case asBC_PshG4:
        w.MovImmediate(rax64, asBC_PTRARG(bc));
        w.Mov(eax, At(w, rax, 0, 32));
        w.Mov(PushSlot(4, 32), eax);
        return true;
    case asBC_PshGPtr:
        w.MovImmediate(rax64, asBC_PTRARG(bc));
        w.Mov(rax64, At(w, rax, 0, 64));
        w.Mov(PushSlot(8, 64), rax64);
        if (PushRunFilled())
            CacheTop();
        return true;
    // The pointer in the instruction is itself the value pushed, whereas asBC_PshGPtr pushes what
    // is stored at that address.
    case asBC_PGA:
    case asBC_OBJTYPE:
    case asBC_FuncPtr:
        w.MovQword(PushSlot(8, 64), asBC_PTRARG(bc));
        return true;
    // Pushes a variable number, sign-extended to 8 bytes, as a placeholder. asBC_GETREF,
    // asBC_GETOBJREF and asBC_GETOBJ later replace such a slot with an address or pointer.
    case asBC_VAR:
        w.MovQword(PushSlot(8, 64), static_cast<std::uint64_t>(static_cast<std::int64_t>(Word0(bc))));
        return true;

    // ---- pointers on the stack and in variables (a null pointer hands over to the interpreter)
    case asBC_SwapPtr:
        // The exchange puts the old top into the second slot and brings the second pointer into
        // rax, which is then written to the top. rax therefore matches the new top and can be
        // cached.
        LoadTop();
        w.Xchg(At(w, r13, 8, 64), rax64);
        w.Mov(top(64), rax64);
        CacheTop();
        return true;
    // Replaces the pointer on top by the pointer stored where it points. Only the outer one is
    // checked: the loaded value may be null and is left for a later instruction to test.
    case asBC_RDSPtr:
        LoadTop();
        EmitNullCheck(rax64);
        w.Mov(rax64, At(w, rax, 0, 64));
        w.Mov(top(64), rax64);
        CacheTop();
        return true;
    // The check comes before the addition, since null plus an offset would no longer look like
    // null to later checks. The offset is in bytes and signed.
    case asBC_ADDSi:
        LoadTop();
        EmitNullCheck(rax64);
        w.Lea(rax64, At(w, rax, Word0(bc), 64));
        w.Mov(top(64), rax64);
        CacheTop();
        return true;
    case asBC_CHKREF:
        LoadTop();
        EmitNullCheck(rax64);
        CacheTop();
        return true;
    // The top holds the address of a place that holds the pointer, and it is the inner pointer
    // that is tested. rax then no longer equals the stack top, so nothing is cached.
    case asBC_ChkRefS:
        LoadTop();
        w.Mov(rax64, At(w, rax, 0, 64));
        EmitNullCheck(rax64);
        return true;
    case asBC_ChkNullS:
        // The argument is the depth below the top in 4-byte words: 2 tests the pointer at r13 + 8.
        // Only depth 0 can use or supply the cached top.
        if (asBC_WORDARG0(bc) == 0) {
            LoadTop();
            CacheTop();
        } else {
            w.Mov(rax64, At(w, r13, 4 * static_cast<std::int32_t>(asBC_WORDARG0(bc)), 64));
        }
        EmitNullCheck(rax64);
        return true;
    case asBC_ChkNullV:
        LoadVariable(Word0(bc), 64);
        EmitNullCheck(rax64);
        CacheVariable(Word0(bc), 64);
        return true;
    case asBC_GETREF:
    case asBC_GETOBJREF:
    case asBC_GETOBJ: {
        // The stack slot holds a variable number; it becomes the variable's address, the pointer
        // the variable holds, or that pointer taken out of the variable.
        const RegisterOperand rcx64 = w.Reg(rcx, 64);
        // The word argument tells how far below the top the placeholder lies, in 4-byte words. rax
        // keeps the address of that slot, because the result is written back to it.
        w.Lea(rax64, At(w, r13, 4 * static_cast<std::int32_t>(asBC_WORDARG0(bc)), 64));
        if (op == asBC_GETREF) {
            // (int) of the slot, as the interpreter takes it: mov ecx, [rax]; movsxd rcx, ecx.
            w.Mov(w.Reg(rcx, 32), At(w, rax, 0, 32));
            w.Byte(0x48);
            w.Byte(0x63);
            w.Byte(0xC9);
        } else {
            w.Mov(rcx64, At(w, rax, 0, 64));
        }
        // The same mapping as Var, done at run time: a variable number 3 becomes -3, and scaled by
        // 4 gives r12 - 12.
        w.Neg(rcx64);
        w.Lea(rcx64, At(w, r12, 0, 64) + w.Reg(rcx, 64) * 4);
        if (op == asBC_GETREF) {
            w.Mov(At(w, rax, 0, 64), rcx64);
        } else {
            // asBC_GETOBJ clears the variable after copying the pointer out, so the object passes
            // to the stack and is not held in two places. asBC_GETOBJREF leaves the variable as it
            // is.
            w.Mov(w.Reg(rdx, 64), At(w, rcx, 0, 64));
            w.Mov(At(w, rax, 0, 64), w.Reg(rdx, 64));
            if (op == asBC_GETOBJ)
                w.MovQword(At(w, rcx, 0, 64), 0);
        }
        return true;
    }
    // Moves the object from the variable to the object register of the record. The variable is
    // cleared so that a later release of it does not touch the object that was handed on.
    case asBC_LOADOBJ:
        w.Mov(rax64, Var(Word0(bc), 64));
        w.MovQword(At(w, rbp, Layout::kObjectType, 64), 0);
        w.Mov(At(w, rbp, Layout::kObjectRegister, 64), rax64);
        w.MovQword(Var(Word0(bc), 64), 0);
        return true;
    // The reverse of asBC_LOADOBJ: the object register gives up the pointer. What the variable
    // held before is overwritten without being released.
    case asBC_STOREOBJ:
        w.Mov(rax64, At(w, rbp, Layout::kObjectRegister, 64));
        w.Mov(Var(Word0(bc), 64), rax64);
        w.MovQword(At(w, rbp, Layout::kObjectRegister, 64), 0);
        return true;
    // The variable holds the address of a list buffer and the argument is a byte offset into it.
    // Loading ecx clears the upper half of rcx, so the 64-bit addition takes the offset as
    // unsigned.
    case asBC_PshListElmnt:
        w.Mov(rax64, Var(Word0(bc), 64));
        w.MovImmediate(w.Reg(rcx, 32), asBC_DWORDARG(bc));
        w.Add(rax64, w.Reg(rcx, 64));
        EmitPush(8);
        w.Mov(top(64), rax64);
        return true;
    // The first argument is the byte offset into the list buffer and the second is the 32-bit size
    // or type number written there.
    case asBC_SetListSize:
    case asBC_SetListType:
        w.Mov(rax64, Var(Word0(bc), 64));
        w.MovImmediate(w.Reg(rcx, 32), asBC_DWORDARG(bc));
        w.Add(rax64, w.Reg(rcx, 64));
        w.MovImmediate(At(w, rax, 0, 32), asBC_DWORDARG(bc + 1));
        return true;
    case asBC_COPY: {
        // Destination on top, source below it; both checked before anything moves.
        const RegisterOperand rdi64 = w.Reg(rdi, 64);
        const RegisterOperand rsi64 = w.Reg(rsi, 64);
        // The top may be in rax and not need reloading. rdi and rsi are chosen because the string
        // moves below read from rsi and write to rdi.
        if (m_cacheIn.valid && m_cacheIn.top)
            w.Mov(rdi64, rax64);
        else
            w.Mov(rdi64, top(64));
        EmitNullCheck(rdi64);
        w.Mov(rsi64, At(w, r13, 8, 64));
        EmitNullCheck(rsi64);
        // The stack changes only after both checks, so an exit leaves the two pointers where the
        // interpreter expects them. One pointer is popped, and the destination replaces the source
        // as the new top.
        w.Add(w.Reg(r13, 64), 8);
        w.Mov(top(64), rdi64);
        const asUINT words = asBC_WORDARG0(bc);
        if (words > 32) {
            CallCdecl(w, reinterpret_cast<const void*>(&std::memcpy),
                      {CallArgument::Reg(rdi64), CallArgument::Reg(rsi64), CallArgument::Const(4u * words)});
            return true;
        }
        if (words <= 2) {
            const std::int32_t bits = words == 1 ? 32 : 64;
            w.Mov(w.Reg(rcx, bits), At(w, rsi, 0, bits));
            w.Mov(At(w, rdi, 0, bits), w.Reg(rcx, bits));
            return true;
        }
        // String moves of 4 or 8 bytes; more than four of them as a loop.
        const int step = words % 2 ? 4 : 8;
        const asUINT moves = 4 * words / static_cast<asUINT>(step);
        // The copy starts at the lowest addresses, so the string moves must step rsi and rdi
        // upwards.
        w.SetDirection(true);
        if (moves > 4) {
            w.MovImmediate(ecx, moves);
            std::uint8_t* again = w.cursor;
            w.StringCopy(step);
            w.Loop(Always, again);
        } else {
            for (asUINT k = 0; k < moves; ++k)
                w.StringCopy(step);
        }
        return true;
    }
    // Does the work of asBC_LDG and asBC_RDR4 in one step. The global's address must stay in rbx,
    // since it is the value register that following instructions may read or write through.
    case asBC_LdGRdR4:
        w.MovImmediate(rbx64, asBC_PTRARG(bc));
        w.Mov(eax, At(w, rbx, 0, 32));
        w.Mov(Var(Word0(bc), 32), eax);
        CacheVariable(Word0(bc), 32);
        return true;

    // ---- variables, value register, globals
    case asBC_SetV1:
    case asBC_SetV2:
    case asBC_SetV4:
        w.MovImmediate(Var(Word0(bc), 32), asBC_DWORDARG(bc));
        return true;
    case asBC_SetV8:
        w.MovQword(Var(Word0(bc), 64), asBC_QWORDARG(bc));
        return true;
    case asBC_ClrVPtr:
        w.MovQword(Var(Word0(bc), 64), 0);
        return true;
    case asBC_CpyVtoV4:
        LoadVariable(Word1(bc), 32);
        w.Mov(Var(Word0(bc), 32), eax);
        CacheVariable(Word0(bc), 32);
        return true;
    case asBC_CpyVtoV8:
        LoadVariable(Word1(bc), 64);
        w.Mov(Var(Word0(bc), 64), rax64);
        CacheVariable(Word0(bc), 64);
        return true;
    case asBC_CpyVtoR4:
        // Only the low half changes, as in the interpreter.
        w.Mov(eax, Var(Word0(bc), 32));
        w.MovImmediate(w.Reg(rcx, 64), 0xFFFFFFFF00000000ull);
        w.And(rbx64, w.Reg(rcx, 64));
        w.Or(rbx64, rax64);
        return true;
    case asBC_CpyVtoR8:
        w.Mov(rbx64, Var(Word0(bc), 64));
        return true;
    case asBC_CpyRtoV4:
        w.Mov(Var(Word0(bc), 32), ebx);
        return true;
    case asBC_CpyRtoV8:
        w.Mov(Var(Word0(bc), 64), rbx64);
        return true;
    // The address goes into rcx and not rax, so eax still holds the variable afterwards and can
    // stay cached.
    case asBC_CpyVtoG4:
        LoadVariable(Word0(bc), 32);
        w.MovImmediate(w.Reg(rcx, 64), asBC_PTRARG(bc));
        w.Mov(At(w, rcx, 0, 32), eax);
        CacheVariable(Word0(bc), 32);
        return true;
    case asBC_CpyGtoV4:
        w.MovImmediate(w.Reg(rcx, 64), asBC_PTRARG(bc));
        w.Mov(eax, At(w, rcx, 0, 32));
        w.Mov(Var(Word0(bc), 32), eax);
        CacheVariable(Word0(bc), 32);
        return true;
    // The constant follows the pointer argument, which takes AS_PTR_SIZE words of bytecode, hence
    // the shifted argument position.
    case asBC_SetG4:
        w.MovImmediate(w.Reg(rcx, 64), asBC_PTRARG(bc));
        w.MovImmediate(At(w, rcx, 0, 32), asBC_DWORDARG(bc + AS_PTR_SIZE));
        return true;
    // The value register receives an address here and in asBC_LDV. The RDR, WRTV, INC and DEC
    // cases then read or write through rbx, so it must hold a valid address when they run.
    case asBC_LDG:
        w.MovImmediate(rbx64, asBC_PTRARG(bc));
        return true;
    case asBC_LDV:
        w.Lea(rbx64, Var(Word0(bc), 64));
        return true;
    case asBC_RDR1:
    case asBC_RDR2:
        // A load into al or ax leaves the other bits of eax unchanged, so they are cleared first.
        // The slot gets the zero-extended value: a byte 0xFF is stored as 255.
        w.MovImmediate(eax, 0);
        w.Mov(w.Reg(rax, op == asBC_RDR1 ? 8 : 16), At(w, rbx, 0, op == asBC_RDR1 ? 8 : 16));
        w.Mov(Var(Word0(bc), 32), eax);
        CacheVariable(Word0(bc), 32);
        return true;
    case asBC_RDR4:
        // Followed by a push of the variable (an argument read through a reference), the push
        // stores eax as it is.
        w.Mov(eax, At(w, rbx, 0, 32));
        w.Mov(Var(Word0(bc), 32), eax);
        CacheVariable(Word0(bc), 32);
        return true;
    case asBC_RDR8:
        w.Mov(rax64, At(w, rbx, 0, 64));
        w.Mov(Var(Word0(bc), 64), rax64);
        CacheVariable(Word0(bc), 64);
        return true;
    case asBC_WRTV1:
    case asBC_WRTV2:
    case asBC_WRTV4:
    case asBC_WRTV8: {
        const std::int32_t bits = op == asBC_WRTV1 ? 8 : op == asBC_WRTV2 ? 16 : op == asBC_WRTV4 ? 32 : 64;
        if (bits >= 32)
            LoadVariable(Word0(bc), bits);
        else
            w.Mov(w.Reg(rax, bits), Var(Word0(bc), bits));
        w.Mov(At(w, rbx, 0, bits), w.Reg(rax, bits));
        // Only al or ax loaded for the narrow forms: nothing to keep.
        if (bits >= 32)
            CacheVariable(Word0(bc), bits);
        return true;
    }
    // Leaves the address of a member in the value register: the object pointer from variable 0, or
    // from the variable in word 0, plus a byte offset. The null test must come before the offset
    // is added, as the sum would hide a null pointer.
    case asBC_LoadThisR:
    case asBC_LoadRObjR: {
        const short offset = op == asBC_LoadThisR ? Word0(bc) : Word1(bc);
        w.Mov(rbx64, Var(op == asBC_LoadThisR ? 0 : Word0(bc), 64));
        EmitNullCheck(rbx64);
        if (offset != 0)
            w.Lea(rbx64, At(w, rbx, offset, 64));
        return true;
    }
    // Here the object lies in the variable's own slots, so its address is a plain frame offset and
    // there is no pointer to test. Variable 6 with member offset 8 gives r12 - 16.
    case asBC_LoadVObjR:
        w.Lea(rbx64, At(w, r12, -4 * static_cast<std::int32_t>(Word0(bc)) + Word1(bc), 64));
        return true;
    case asBC_ClrHi:
        // Bytes 1 to 3 of the value register are cleared; the upper half stays, as in the
        // interpreter (the register is visible to it at every exit).
        w.MovImmediate(w.Reg(rcx, 64), 0xFFFFFFFF000000FFull);
        w.And(rbx64, w.Reg(rcx, 64));
        return true;

    // ---- integer arithmetic
    case asBC_ADDi:
        binary(32, &CodeWriter::Add);
        return true;
    case asBC_SUBi:
        binary(32, &CodeWriter::Sub);
        return true;
    // The low 32 bits of a product are the same for signed and unsigned operands, so the signed
    // multiply serves both. The same holds for the 64-bit form.
    case asBC_MULi:
        binary(32, &CodeWriter::IMul);
        return true;
    case asBC_BAND:
        binary(32, &CodeWriter::And);
        return true;
    case asBC_BOR:
        binary(32, &CodeWriter::Or);
        return true;
    case asBC_BXOR:
        binary(32, &CodeWriter::Xor);
        return true;
    case asBC_ADDi64:
        binary(64, &CodeWriter::Add);
        return true;
    case asBC_SUBi64:
        binary(64, &CodeWriter::Sub);
        return true;
    case asBC_MULi64:
        binary(64, &CodeWriter::IMul);
        return true;
    case asBC_BAND64:
        binary(64, &CodeWriter::And);
        return true;
    case asBC_BOR64:
        binary(64, &CodeWriter::Or);
        return true;
    case asBC_BXOR64:
        binary(64, &CodeWriter::Xor);
        return true;
    case asBC_BSLL:
        shift(32, &CodeWriter::ShiftLeft);
        return true;
    case asBC_BSRL:
        shift(32, &CodeWriter::ShiftRightLogical);
        return true;
    case asBC_BSRA:
        shift(32, &CodeWriter::ShiftRightArithmetic);
        return true;
    case asBC_BSLL64:
        shift(64, &CodeWriter::ShiftLeft);
        return true;
    case asBC_BSRL64:
        shift(64, &CodeWriter::ShiftRightLogical);
        return true;
    case asBC_BSRA64:
        shift(64, &CodeWriter::ShiftRightArithmetic);
        return true;
    case asBC_NEGi:
        w.Neg(Var(Word0(bc), 32));
        return true;
    case asBC_NEGi64:
        w.Neg(Var(Word0(bc), 64));
        return true;
    case asBC_BNOT:
        w.Not(Var(Word0(bc), 32));
        return true;
    case asBC_BNOT64:
        w.Not(Var(Word0(bc), 64));
        return true;
    case asBC_IncVi:
        w.Inc(Var(Word0(bc), 32));
        return true;
    case asBC_DecVi:
        w.Dec(Var(Word0(bc), 32));
        return true;
    // These work on the memory the value register points at. The exact width matters: a byte of
    // 255 wraps to 0 without carrying into the byte beside it.
    case asBC_INCi8:
    case asBC_INCi16:
    case asBC_INCi:
    case asBC_INCi64:
        w.Inc(At(w, rbx, 0, op == asBC_INCi8 ? 8 : op == asBC_INCi16 ? 16 : op == asBC_INCi ? 32 : 64));
        return true;
    case asBC_DECi8:
    case asBC_DECi16:
    case asBC_DECi:
    case asBC_DECi64:
        w.Dec(At(w, rbx, 0, op == asBC_DECi8 ? 8 : op == asBC_DECi16 ? 16 : op == asBC_DECi ? 32 : 64));
        return true;
    case asBC_ADDIi:
    case asBC_SUBIi:
        LoadVariable(Word1(bc), 32);
        // The constant is the third word of the instruction: asBC_INTARG reads one word past its
        // argument, and the second word holds the source variable.
        w.MovImmediate(ecx, static_cast<std::uint32_t>(asBC_INTARG(bc + 1)));
        if (op == asBC_ADDIi)
            w.Add(eax, ecx);
        else
            w.Sub(eax, ecx);
        w.Mov(Var(Word0(bc), 32), eax);
        CacheVariable(Word0(bc), 32);
        return true;
    case asBC_MULIi:
        w.IMul(eax, Var(Word1(bc), 32), asBC_INTARG(bc + 1));
        w.Mov(Var(Word0(bc), 32), eax);
        CacheVariable(Word0(bc), 32);
        return true;
    case asBC_DIVi:
        EmitDivision(32, true, false);
        return true;
    case asBC_MODi:
        EmitDivision(32, true, true);
        return true;
    case asBC_DIVu:
        EmitDivision(32, false, false);
        return true;
    case asBC_MODu:
        EmitDivision(32, false, true);
        return true;
    case asBC_DIVi64:
        EmitDivision(64, true, false);
        return true;
    case asBC_MODi64:
        EmitDivision(64, true, true);
        return true;
    case asBC_DIVu64:
        EmitDivision(64, false, false);
        return true;
    case asBC_MODu64:
        EmitDivision(64, false, true);
        return true;

    // ---- comparisons and tests
    case asBC_CMPi:
        compare(32, false);
        return true;
    case asBC_CMPu:
        compare(32, true);
        return true;
    case asBC_CMPi64:
        compare(64, false);
        return true;
    case asBC_CMPu64:
        compare(64, true);
        return true;
    // Addresses are ordered as unsigned numbers, so this shares the unsigned 64-bit comparison.
    case asBC_CmpPtr:
        compare(64, true);
        return true;
    case asBC_CMPIi:
    case asBC_CMPIu:
        w.Mov(eax, Var(Word0(bc), 32));
        w.MovImmediate(ecx, asBC_DWORDARG(bc));
        w.Cmp(eax, ecx);
        EmitThreeWayResult(op == asBC_CMPIu);
        return true;
    case asBC_CMPf:
        w.Sse(kSingle, kSseLoad, w.Reg(xmm0), Var(Word0(bc), 32));
        w.Sse(kSingle, kSseLoad, w.Reg(xmm1), Var(Word1(bc), 32));
        EmitFloatThreeWay(kSingle);
        return true;
    case asBC_CMPd:
        w.Sse(kDouble, kSseLoad, w.Reg(xmm0), Var(Word0(bc), 64));
        w.Sse(kDouble, kSseLoad, w.Reg(xmm1), Var(Word1(bc), 64));
        EmitFloatThreeWay(kDouble);
        return true;
    // The argument is the float's bit pattern, so it passes through an integer register into xmm1
    // without any conversion.
    case asBC_CMPIf:
        w.Sse(kSingle, kSseLoad, w.Reg(xmm0), Var(Word0(bc), 32));
        w.MovImmediate(eax, asBC_DWORDARG(bc));
        EmitMoveToXmm1();
        EmitFloatThreeWay(kSingle);
        return true;
    case asBC_TZ:
        testValue(IfEqual);
        return true;
    case asBC_TNZ:
        testValue(IfNotEqual);
        return true;
    case asBC_TS:
        testValue(IfLess);
        return true;
    case asBC_TNS:
        testValue(IfGreaterOrEqual);
        return true;
    case asBC_TP:
        testValue(IfGreater);
        return true;
    case asBC_TNP:
        testValue(IfLessOrEqual);
        return true;

    // ---- floating point
    case asBC_ADDf:
        EmitFloatOperation(kSingle, kSseAdd);
        return true;
    case asBC_SUBf:
        EmitFloatOperation(kSingle, kSseSub);
        return true;
    case asBC_MULf:
        EmitFloatOperation(kSingle, kSseMul);
        return true;
    case asBC_DIVf:
        EmitFloatDivision(kSingle);
        return true;
    case asBC_ADDd:
        EmitFloatOperation(kDouble, kSseAdd);
        return true;
    case asBC_SUBd:
        EmitFloatOperation(kDouble, kSseSub);
        return true;
    case asBC_MULd:
        EmitFloatOperation(kDouble, kSseMul);
        return true;
    case asBC_DIVd:
        EmitFloatDivision(kDouble);
        return true;
    // Flips the sign bit and leaves the rest alone, so 0.0 becomes -0.0, which subtracting from
    // zero would not give.
    case asBC_NEGf:
        w.MovImmediate(eax, 0x80000000u);
        w.Xor(eax, Var(Word0(bc), 32));
        w.Mov(Var(Word0(bc), 32), eax);
        return true;
    case asBC_NEGd:
        w.MovImmediate(rax64, 0x8000000000000000ull);
        w.Xor(rax64, Var(Word0(bc), 64));
        w.Mov(Var(Word0(bc), 64), rax64);
        return true;

    case asBC_ADDIf:
    case asBC_SUBIf:
    case asBC_MULIf:
        // The constant is the third word of the instruction, taken as raw bits; reading it as a
        // number would convert it.
        w.MovImmediate(eax, *reinterpret_cast<const asDWORD*>(bc + 2));
        EmitMoveToXmm1();
        w.Sse(kSingle, kSseLoad, w.Reg(xmm0), Var(Word1(bc), 32));
        w.Sse(kSingle,
              op == asBC_ADDIf   ? kSseAdd
              : op == asBC_SUBIf ? kSseSub
                                 : kSseMul,
              w.Reg(xmm0), w.Reg(xmm1));
        w.Sse(kSingle, kSseStore, w.Reg(xmm0), Var(Word0(bc), 32));
        return true;
    case asBC_INCf:
    case asBC_DECf:
        w.MovImmediate(eax, 0x3F800000u); // 1.0f
        EmitMoveToXmm1();
        w.Sse(kSingle, kSseLoad, w.Reg(xmm0), At(w, rbx, 0, 32));
        w.Sse(kSingle, op == asBC_INCf ? kSseAdd : kSseSub, w.Reg(xmm0), w.Reg(xmm1));
        w.Sse(kSingle, kSseStore, w.Reg(xmm0), At(w, rbx, 0, 32));
        return true;
    case asBC_INCd:
    case asBC_DECd:
        w.MovImmediate(rax64, 0x3FF0000000000000ull); // 1.0
        EmitMoveQwordToXmm(1);
        w.Sse(kDouble, kSseLoad, w.Reg(xmm0), At(w, rbx, 0, 64));
        w.Sse(kDouble, op == asBC_INCd ? kSseAdd : kSseSub, w.Reg(xmm0), w.Reg(xmm1));
        w.Sse(kDouble, kSseStore, w.Reg(xmm0), At(w, rbx, 0, 64));
        return true;
    case asBC_MODf:
    case asBC_MODd: {
        // The interpreter's zero test, then the C library's remainder.
        const std::uint8_t prefix = op == asBC_MODf ? kSingle : kDouble;
        const std::int32_t bits = op == asBC_MODf ? 32 : 64;
        EmitFloatDivisorCheck(prefix);
        // The divisor is still in xmm1 from the check, so loading the dividend into xmm0 puts both
        // where the System V convention passes the first two floating-point arguments. The result
        // comes back in xmm0.
        w.Sse(prefix, kSseLoad, w.Reg(xmm0), Var(Word1(bc), bits));
        // Both functions have overloads in C++, and the typed pointers pick the one whose address
        // is wanted.
        float (*remainderF)(float, float) = &fmodf;
        double (*remainderD)(double, double) = &fmod;
        CallCdecl(w,
                  op == asBC_MODf ? reinterpret_cast<const void*>(remainderF)
                                  : reinterpret_cast<const void*>(remainderD),
                  {CallArgument::Reg(w.Reg(xmm0, bits)), CallArgument::Reg(w.Reg(xmm1, bits))});
        w.Sse(prefix, kSseStore, w.Reg(xmm0), Var(Word0(bc), bits));
        return true;
    }

    case asBC_POWi:
    case asBC_POWu:
    case asBC_POWi64:
    case asBC_POWu64:
    case asBC_POWf:
    case asBC_POWd:
    case asBC_POWdi: {
        // Computed as the interpreter does; an overflow hands the instruction to it.
        const RegisterOperand rsi64 = w.Reg(rsi, 64);
        const RegisterOperand rdx64 = w.Reg(rdx, 64);
        const RegisterOperand rcx64 = w.Reg(rcx, 64);
        // Addresses are passed instead of values, so one helper can serve the integer, float and
        // mixed forms; the opcode tells it how to read them.
        w.Lea(rsi64, Var(Word0(bc), 64));
        w.Lea(rdx64, Var(Word1(bc), 64));
        w.Lea(rcx64, Var(Word2(bc), 64));
        CallCdecl(w, reinterpret_cast<const void*>(&JitPower),
                  {CallArgument::Const(op), CallArgument::Reg(rsi64), CallArgument::Reg(rdx64),
                   CallArgument::Reg(rcx64)});
        // A bool is returned in al, and the rest of rax is not defined, so just the low byte is
        // tested. Nothing was stored on overflow, so the interpreter finds the operands unchanged
        // even when the destination is one of them.
        w.Cmp(w.Reg(rax, 8), 0);
        EmitConditionalExit(IfNotEqual, false);
        return true;
    }

    // ---- conversions (the truncating forms, as C++ compiles its casts)
    case asBC_fTOu: // through int, as the interpreter casts
        w.Sse(kSingle, kSseTruncate, eax, Var(Word0(bc), 32));
        w.Mov(Var(Word0(bc), 32), eax);
        return true;
    case asBC_dTOu:
        w.Sse(kDouble, kSseTruncate, eax, Var(Word1(bc), 64));
        w.Mov(Var(Word0(bc), 32), eax);
        return true;
    case asBC_uTOf: // in place; the zero-extended value converts exactly as an unsigned one
        w.Mov(eax, Var(Word0(bc), 32));
        w.Sse(kSingle, kSseFromInt, w.Reg(xmm0), rax64, true);
        w.Sse(kSingle, kSseStore, w.Reg(xmm0), Var(Word0(bc), 32));
        return true;
    // Loading eax clears the upper half of rax, and the conversion then reads all 64 bits.
    // 0xFFFFFFFF becomes 4294967295.0, where a 32-bit signed conversion would give -1.0.
    case asBC_uTOd:
        w.Mov(eax, Var(Word1(bc), 32));
        w.Sse(kDouble, kSseFromInt, w.Reg(xmm0), rax64, true);
        w.Sse(kDouble, kSseStore, w.Reg(xmm0), Var(Word0(bc), 64));
        return true;
    case asBC_iTOf:
        // After a copy into the variable (the usual way here) the integer is still in eax.
        if (IntegerInEax(Word0(bc)))
            w.Sse(kSingle, kSseFromInt, w.Reg(xmm0), eax);
        else
            w.Sse(kSingle, kSseFromInt, w.Reg(xmm0), Var(Word0(bc), 32));
        w.Sse(kSingle, kSseStore, w.Reg(xmm0), Var(Word0(bc), 32));
        CacheFloatVariable(Word0(bc), 32);
        return true;
    case asBC_fTOi:
        w.Sse(kSingle, kSseTruncate, eax, Var(Word0(bc), 32));
        w.Mov(Var(Word0(bc), 32), eax);
        return true;
    case asBC_iTOd:
        if (IntegerInEax(Word1(bc)))
            w.Sse(kDouble, kSseFromInt, w.Reg(xmm0), eax);
        else
            w.Sse(kDouble, kSseFromInt, w.Reg(xmm0), Var(Word1(bc), 32));
        w.Sse(kDouble, kSseStore, w.Reg(xmm0), Var(Word0(bc), 64));
        CacheFloatVariable(Word0(bc), 64);
        return true;
    case asBC_dTOi:
        // The cached double can be truncated straight from xmm0. Otherwise the instruction reads
        // the slot itself, which saves the separate load LoadFloatVariable would emit.
        if (m_cacheIn.valid && m_cacheIn.inXmm0 && m_cacheIn.variable == Word1(bc) && m_cacheIn.bits == 64)
            w.Sse(kDouble, kSseTruncate, eax, w.Reg(xmm0));
        else
            w.Sse(kDouble, kSseTruncate, eax, Var(Word1(bc), 64));
        w.Mov(Var(Word0(bc), 32), eax);
        CacheVariable(Word0(bc), 32);
        return true;
    case asBC_fTOd:
        // The prefix names the width of the source here, so single converts to double and the
        // store then uses the other prefix. The cached width has to be 32, the width of the
        // variable being read.
        if (m_cacheIn.valid && m_cacheIn.inXmm0 && m_cacheIn.variable == Word1(bc) && m_cacheIn.bits == 32)
            w.Sse(kSingle, kSseToOther, w.Reg(xmm0), w.Reg(xmm0));
        else
            w.Sse(kSingle, kSseToOther, w.Reg(xmm0), Var(Word1(bc), 32));
        w.Sse(kDouble, kSseStore, w.Reg(xmm0), Var(Word0(bc), 64));
        CacheFloatVariable(Word0(bc), 64);
        return true;
    case asBC_dTOf:
        if (m_cacheIn.valid && m_cacheIn.inXmm0 && m_cacheIn.variable == Word1(bc) && m_cacheIn.bits == 64)
            w.Sse(kDouble, kSseToOther, w.Reg(xmm0), w.Reg(xmm0));
        else
            w.Sse(kDouble, kSseToOther, w.Reg(xmm0), Var(Word1(bc), 64));
        w.Sse(kSingle, kSseStore, w.Reg(xmm0), Var(Word0(bc), 32));
        CacheFloatVariable(Word0(bc), 32);
        return true;
    case asBC_i64TOd: // in place
        w.Sse(kDouble, kSseFromInt, w.Reg(xmm0), Var(Word0(bc), 64), true);
        w.Sse(kDouble, kSseStore, w.Reg(xmm0), Var(Word0(bc), 64));
        return true;
    case asBC_dTOi64: // in place
    case asBC_dTOu64: // the interpreter converts through int64
        w.Sse(kDouble, kSseTruncate, rax64, Var(Word0(bc), 64), true);
        w.Mov(Var(Word0(bc), 64), rax64);
        return true;
    case asBC_i64TOf:
        w.Sse(kSingle, kSseFromInt, w.Reg(xmm0), Var(Word1(bc), 64), true);
        w.Sse(kSingle, kSseStore, w.Reg(xmm0), Var(Word0(bc), 32));
        return true;
    case asBC_fTOi64:
    case asBC_fTOu64:
        w.Sse(kSingle, kSseTruncate, rax64, Var(Word1(bc), 32), true);
        w.Mov(Var(Word0(bc), 64), rax64);
        return true;
    // SSE2 has no conversion from unsigned 64-bit integers, and the signed one would turn values
    // from 2^63 upwards negative, so a helper does it and returns the result in xmm0.
    case asBC_u64TOd: // in place
        CallCdecl(w, reinterpret_cast<const void*>(&JitUInt64ToDouble),
                  {CallArgument::Mem(Var(Word0(bc), 64))});
        w.Sse(kDouble, kSseStore, w.Reg(xmm0), Var(Word0(bc), 64));
        return true;
    case asBC_u64TOf:
        CallCdecl(w, reinterpret_cast<const void*>(&JitUInt64ToFloat),
                  {CallArgument::Mem(Var(Word1(bc), 64))});
        w.Sse(kSingle, kSseStore, w.Reg(xmm0), Var(Word0(bc), 32));
        return true;
    // Cuts the value down inside its slot and clears the bits above: 0x1FF becomes 0xFF.
    case asBC_iTOb:
        w.And(Var(Word0(bc), 32), 0xFFu);
        return true;
    case asBC_iTOw:
        w.And(Var(Word0(bc), 32), 0xFFFFu);
        return true;
    case asBC_NOT:
        // The whole slot becomes 1 when its low byte was 0, else 0.
        w.Mov(w.Reg(rax, 8), Var(Word0(bc), 8));
        // Sets the zero flag from the low byte alone. A slot holding 0x100 therefore counts as
        // false and becomes 1.
        w.And(w.Reg(rax, 8), w.Reg(rax, 8));
        w.SetCondition(w.Reg(rax, 8), IfEqual);
        w.MovZeroExtendByte(eax, w.Reg(rax, 8));
        w.Mov(Var(Word0(bc), 32), eax);
        CacheVariable(Word0(bc), 32);
        return true;
    case asBC_AllocMem:
        CallCdecl(w, reinterpret_cast<const void*>(&JitAllocZeroed),
                  {CallArgument::Const(asBC_DWORDARG(bc))});
        w.Mov(Var(Word0(bc), 64), rax64);
        CacheVariable(Word0(bc), 64);
        return true;
    case asBC_i64TOi:
        // On this little-endian platform the low 32 bits lie at the slot's own address, so a plain
        // 32-bit read truncates the value.
        w.Mov(eax, Var(Word1(bc), 32));
        w.Mov(Var(Word0(bc), 32), eax);
        return true;
    case asBC_iTOi64:
        w.Mov(eax, Var(Word1(bc), 32));
        // Copies the sign of eax into the upper half: 0xFFFFFFFE is stored as -2 in 64 bits.
        w.Byte(0x48); // cdqe
        w.Byte(0x98);
        w.Mov(Var(Word0(bc), 64), rax64);
        return true;
    case asBC_uTOi64:
        // No extension instruction is needed: a 32-bit load clears the upper half of rax, which is
        // just what an unsigned value requires.
        w.Mov(eax, Var(Word1(bc), 32));
        w.Mov(Var(Word0(bc), 64), rax64);
        return true;
    case asBC_sbTOi:
    case asBC_swTOi:
        // Widens the low byte or word in place, keeping its sign: 0xFF becomes -1, where the
        // unsigned cases below make it 255.
        w.MovSignExtend(w.Reg(rax), Var(Word0(bc), op == asBC_sbTOi ? 8 : 16));
        w.Mov(Var(Word0(bc), 32), eax);
        return true;
    case asBC_ubTOi:
    case asBC_uwTOi:
        w.MovImmediate(eax, 0);
        w.Mov(w.Reg(rax, op == asBC_ubTOi ? 8 : 16), Var(Word0(bc), op == asBC_ubTOi ? 8 : 16));
        w.Mov(Var(Word0(bc), 32), eax);
        return true;
    default:
        return false;
    }
}

// Translates the jumps and answers false for other opcodes. The conditional ones test the value
// register as a signed number against zero, which fits the -1, 0 or 1 a comparison leaves there:
// after comparing 3 with 5, asBC_JS jumps.
bool FunctionCompiler::TranslateBranch(asUINT index, asEBCInstr op)
{
    JumpType type;
    bool lowByte = false;
    switch (op) {
    case asBC_JMP:
        type = Always;
        break;
    case asBC_JZ:
        type = IfEqual;
        break;
    case asBC_JNZ:
        type = IfNotEqual;
        break;
    case asBC_JS:
        type = IfLess;
        break;
    case asBC_JNS:
        type = IfGreaterOrEqual;
        break;
    case asBC_JP:
        type = IfGreater;
        break;
    case asBC_JNP:
        type = IfLessOrEqual;
        break;
    // The low-byte forms ignore the bits above, so a boolean is tested correctly even if the rest
    // of the register holds something else.
    case asBC_JLowZ:
        type = IfEqual;
        lowByte = true;
        break;
    case asBC_JLowNZ:
        type = IfNotEqual;
        lowByte = true;
        break;
    default:
        return false;
    }
    // The offset counts from the instruction after the jump, which is two words long: a jump at 10
    // with argument -6 goes to 6. The sum is made in 64-bit signed arithmetic so that a negative
    // offset works with the unsigned index.
    const auto target = static_cast<asUINT>(static_cast<std::int64_t>(index) + 2 + asBC_INTARG(m_current));
    if (type != Always)
        w.Cmp(w.Reg(rbx, lowByte ? 8 : 32), 0);
    EmitJumpToInstruction(type, target);
    return true;
}

} // namespace Orlo::ScriptJit
