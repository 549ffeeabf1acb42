#pragma once
// x86-64 encoder of the script JIT: operands, the code writer and one operation per
// instruction form the compiler emits. Each operation writes its whole encoding at the
// cursor; only open jump displacements are filled in later.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <vector>

namespace Orlo::ScriptJit::assembler {

class ExecutablePage;
class CodeWriter;

inline bool FitsInt8(std::int64_t v)
{
    return v >= -128 && v <= 127;
}
inline bool FitsInt32(std::int64_t v)
{
    return v >= -2147483648LL && v <= 2147483647LL;
}

// Thrown for every encoding failure. A null message is an operand error (a caller bug:
// bad index register, scale, width or register kind).
class AssemblerError : public std::exception
{
public:
    explicit AssemblerError(const char* message = nullptr) : m_message(message) {}
    const char* Message() const { return m_message; }
    bool IsOperandError() const { return m_message == nullptr; }
    const char* what() const noexcept override { return m_message ? m_message : "Invalid operand."; }

private:
    const char* m_message;
};

enum JumpType : std::int32_t
{
    IfOverflow = 0,
    IfNotOverflow = 1,
    IfBelow = 2,
    IfAboveOrEqual = 3,
    IfEqual = 4,
    IfNotEqual = 5,
    IfBelowOrEqual = 6,
    IfAbove = 7,
    IfSign = 8,
    IfNotSign = 9,
    IfParity = 10,
    IfNotParity = 11,
    IfLess = 12,
    IfGreaterOrEqual = 13,
    IfLessOrEqual = 14,
    IfGreater = 15,
    Always = 16,
};

// Register codes: 0-15 general (rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8-r15), 16+n xmmN.
enum RegisterCode : std::uint8_t
{
    rax = 0,
    rcx,
    rdx,
    rbx,
    rsp,
    rbp,
    rsi,
    rdi,
    r8,
    r9,
    r10,
    r11,
    r12,
    r13,
    r14,
    r15,
    xmm0 = 16,
    xmm1,
    xmm2,
    xmm3,
    xmm4,
    xmm5,
    xmm6,
    xmm7,
    xmm8,
    xmm9,
    xmm10,
    xmm11,
    xmm12,
    xmm13,
    xmm14,
    xmm15,
};

struct ScaledIndex
{
    std::uint8_t code = 0;
    std::uint8_t scale = 0;
};

struct MemoryOperand
{
    CodeWriter* writer = nullptr;
    std::uint64_t absoluteAddress = 0;
    std::int32_t displacement = 0;
    std::int32_t bitMode = 32;
    std::uint8_t base = 4;
    std::uint8_t index = 0;
    std::uint8_t regField = 0;
    std::uint8_t scale = 0;
    bool isFloat = false;

    MemoryOperand() = default;
    MemoryOperand(CodeWriter* w, std::uint64_t address); // absolute address
    MemoryOperand(CodeWriter* w, const void* address)
        : MemoryOperand(w, reinterpret_cast<std::uint64_t>(address))
    {
    }

    MemoryOperand operator+(std::int32_t n) const
    {
        MemoryOperand m = *this;
        m.displacement += n;
        return m;
    }
    MemoryOperand operator-(std::int32_t n) const
    {
        MemoryOperand m = *this;
        m.displacement -= n;
        return m;
    }
    MemoryOperand operator+(ScaledIndex i) const
    {
        MemoryOperand m = *this;
        m.index = i.code;
        m.scale = i.scale;
        return m;
    }
};

inline MemoryOperand AsFloat32(MemoryOperand m)
{
    m.bitMode = 32;
    m.isFloat = true;
    return m;
}
inline MemoryOperand AsFloat64(MemoryOperand m)
{
    m.bitMode = 64;
    m.isFloat = true;
    return m;
}

struct RegisterOperand
{
    CodeWriter* writer = nullptr;
    std::uint8_t code = 0;
    std::int32_t bitMode = 0;

    RegisterOperand() = default;
    RegisterOperand(CodeWriter* w, std::uint8_t c) : writer(w), code(c) {}
    RegisterOperand(CodeWriter* w, std::uint8_t c, std::int32_t bits) : writer(w), code(c), bitMode(bits) {}

    bool IsXmm() const { return code >= 16; }
    std::int32_t EffectiveBitMode() const;
    MemoryOperand operator*() const;
    ScaledIndex operator*(int scale) const { return ScaledIndex{code, static_cast<std::uint8_t>(scale)}; }
};

// [base + displacement], bits wide.
MemoryOperand At(CodeWriter& w, std::uint8_t base, std::int32_t displacement, std::int32_t bits = 64);

class CodeWriter
{
public:
    // Writes into an executable page, starting after its used bytes.
    CodeWriter(ExecutablePage* page, std::int32_t defaultBitMode);
    // Writes into plain memory (encoding checks and tools); code there is not run.
    CodeWriter(std::uint8_t* buffer, std::size_t size, std::int32_t defaultBitMode);
    CodeWriter(const CodeWriter&) = delete;
    CodeWriter& operator=(const CodeWriter&) = delete;

    std::uint8_t* cursor = nullptr; // address the code runs at
    std::uint8_t* pageStart = nullptr;
    std::int32_t defaultBitMode = 32;
    std::int32_t stackDepth = 8;
    std::int32_t reservedTrampolineBytes = 0;
    std::uint8_t* trampolineCursor = nullptr;

    RegisterOperand Reg(std::uint8_t code, std::int32_t bits = 0)
    {
        return RegisterOperand(this, code, bits);
    }
    MemoryOperand Absolute(std::uint64_t address) { return MemoryOperand(this, address); }

    // Moves.
    void Mov(RegisterOperand dst, RegisterOperand src);
    void Mov(RegisterOperand dst, MemoryOperand src);
    void Mov(MemoryOperand dst, RegisterOperand src);
    void MovImmediate(RegisterOperand dst, std::uint64_t value);
    void MovPointer(RegisterOperand& dst, const void* pointer);
    void MovImmediate(MemoryOperand dst, std::uint64_t value);
    void MovQword(MemoryOperand dst, std::uint64_t value);
    std::uint8_t* MovPatchable(RegisterOperand dst, std::uint64_t value);
    void MovSignExtend(RegisterOperand dst, MemoryOperand src);
    void MovZeroExtendByte(RegisterOperand dst, RegisterOperand src);
    void Lea(RegisterOperand dst, MemoryOperand src);
    void Xchg(RegisterOperand a, RegisterOperand b);
    void Xchg(MemoryOperand a, RegisterOperand b);
    void CopyThrough(MemoryOperand dst, MemoryOperand src, RegisterOperand via);
    void Push(RegisterOperand reg);
    void Push(MemoryOperand mem);
    void Pop(RegisterOperand reg);

    // Arithmetic and logic.
    void Add(RegisterOperand reg, std::uint32_t value);
    void Sub(RegisterOperand reg, std::uint32_t value);
    void Add(RegisterOperand reg, MemoryOperand mem);
    void Sub(RegisterOperand reg, MemoryOperand mem);
    void And(RegisterOperand reg, std::uint32_t value);
    void And(RegisterOperand a, RegisterOperand b);
    void And(RegisterOperand reg, MemoryOperand mem);
    void And(MemoryOperand mem, std::uint32_t value);
    void Or(RegisterOperand reg, MemoryOperand mem);
    void Xor(RegisterOperand a, RegisterOperand b);
    void Xor(RegisterOperand reg, MemoryOperand mem);
    void Cmp(RegisterOperand reg, std::uint32_t value);
    void Cmp(RegisterOperand reg, MemoryOperand mem);
    // cmp byte [mem], value
    void CompareByte(MemoryOperand mem, std::uint8_t value);
    void IMul(RegisterOperand reg, MemoryOperand mem);
    void IMul(RegisterOperand reg, MemoryOperand mem, std::int32_t value);
    void Div(RegisterOperand reg);
    void IDiv(RegisterOperand reg);
    void Neg(RegisterOperand reg);
    void Neg(MemoryOperand mem);
    void Not(RegisterOperand reg);
    void Not(MemoryOperand mem);
    void Inc(MemoryOperand mem);
    void Dec(MemoryOperand mem);
    void ShiftLeft(RegisterOperand reg, RegisterOperand count);
    void ShiftRightLogical(RegisterOperand reg, RegisterOperand count);
    void ShiftRightArithmetic(RegisterOperand reg, RegisterOperand count);
    void SetCondition(RegisterOperand reg, JumpType type);
    // Two-register forms of the integer operations (the destination's bit mode picks the width).
    void Add(RegisterOperand dst, RegisterOperand src);
    void Sub(RegisterOperand dst, RegisterOperand src);
    void Cmp(RegisterOperand a, RegisterOperand b);
    void IMul(RegisterOperand dst, RegisterOperand src);
    void Or(RegisterOperand dst, RegisterOperand src);
    void CMov(JumpType type, RegisterOperand dst, RegisterOperand src);
    // cdq (32) or cqo (64): sign-extends eax/rax into edx/rdx.
    void SignExtendAccumulator(std::int32_t bits);

    // SSE2 scalar operations: prefix F3 (single) or F2 (double), 0F, opcode, with the register in the
    // ModRM reg field; wide sets REX.W (64-bit integer operand of a conversion).
    void Sse(std::uint8_t prefix, std::uint8_t opcode, RegisterOperand reg, MemoryOperand mem,
             bool wide = false);
    void Sse(std::uint8_t prefix, std::uint8_t opcode, RegisterOperand reg, RegisterOperand rm,
             bool wide = false);
    void SetDirection(bool clear);
    void StringCopy(int step);

    // x87. The operand's bit mode (32 or 64) picks the single or double form.
    void FpuLoad(MemoryOperand mem);
    void FpuLoadInt32(MemoryOperand mem);
    void FpuStore(MemoryOperand mem, bool pop);
    void FpuAdd(MemoryOperand mem);
    void FpuSub(MemoryOperand mem, bool reverse = false);
    void FpuMul(MemoryOperand mem);
    void FpuDiv(MemoryOperand mem, bool reverse = false);
    void FpuLoadOne();
    void FpuNegate();
    void FpuPop();
    void FpuCompare(int stackIndex, bool pop);
    void FpuInit();

    // Control transfer.
    void Call(RegisterOperand reg);
    void Call(const void* target);
    void Jump(RegisterOperand reg);
    void Ret();

    void JumpTo(JumpType type, const void* target);
    std::uint8_t* PrepareShortJump(JumpType type);
    void ResolveShortJump(std::uint8_t* slot);
    std::uint8_t* PrepareLongJump(JumpType type);
    void ResolveLongJump(std::uint8_t* slot);
    void Loop(JumpType type, const void* target);
    // Ends the code in the old page with a jump to the new one and goes on writing there;
    // the old page keeps a trampoline slot for every long jump still open.
    void ContinueOnPage(ExecutablePage* oldPage, ExecutablePage* newPage);

    // Raw bytes at the cursor.
    void Byte(std::uint8_t value);
    void Bytes(std::uint64_t value, int count);

private:
    struct View
    {
        std::uint8_t* exec;
        std::uint8_t* write;
        std::size_t size;
    };
    void AddView(std::uint8_t* exec, std::uint8_t* write, std::size_t size);
    std::uint8_t* WriteAddress(std::uint8_t* exec, std::size_t count);
    void Store(std::uint8_t* at, std::uint64_t value, int count);

    void Rex(bool w, std::uint8_t reg, std::uint8_t index, std::uint8_t base, bool force = false);
    void ModRmRegister(std::uint8_t reg, std::uint8_t rm);
    // prefix (0 for none), REX, opcode bytes, ModRM/SIB/displacement for mem with the given reg field.
    void EncodeMemory(std::uint8_t prefix, std::initializer_list<std::uint8_t> opcode, MemoryOperand mem,
                      std::uint8_t regField, bool allowW = true, bool byteRegister = false);
    void EncodeSingle(std::uint8_t prefix, std::initializer_list<std::uint8_t> opcode, RegisterOperand reg,
                      std::uint8_t digit, bool byteRegister = false);
    void ImmediateArith(RegisterOperand reg, std::uint32_t value, std::uint8_t raxOpcode, std::uint8_t digit);
    void Shift(RegisterOperand reg, RegisterOperand count, std::uint8_t digit);
    void FpuMemory(std::uint8_t op32, std::uint8_t op64, MemoryOperand mem, std::uint8_t digit);
    void FarJump(const void* target);

    std::vector<View> m_views;
    std::size_t m_currentView = 0;
};

} // namespace Orlo::ScriptJit::assembler
