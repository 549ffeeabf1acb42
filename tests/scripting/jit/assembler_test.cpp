/*
 * Pins the machine code of the x86-64 emitter as exact bytes. Each emitting lambda gets a fresh
 * CodeWriter over a small stack buffer, and what lies between the buffer's start and the writer's
 * cursor is compared as hex text; none of the emitted code is run. The call test also looks at raw
 * buffer bytes and cursor distance, since the encoding of a call depends on where the buffer lies.
 * The last two tests expect AssemblerError for refused operands and for a buffer that is too
 * small. Tests share no state; the call test rewinds its writer's cursor by hand to emit over the
 * same bytes again.
 */
#include "scripting/jit/assembler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>

using namespace Orlo::ScriptJit::assembler;

namespace {

using Emit = std::function<void(CodeWriter&)>;

// Runs one emitter on a zeroed buffer and returns the written bytes as upper-case hex separated by
// single spaces. An emitter that writes nothing yields an empty string. With the default of 32
// bits, a general register or memory operand given without a width counts as 32-bit, so Reg(rax)
// loaded from Mem(w, rcx, 127) needs no REX prefix: 8B 41 7F.
std::string Encode(const Emit& emit, int defaultBits = 32)
{
    // The longest sequence in the table, MovQword to a far address, takes 34 bytes, so 128 leaves
    // ample room.
    std::array<std::uint8_t, 128> buffer{};
    CodeWriter w(buffer.data(), buffer.size(), defaultBits);
    emit(w);
    std::string hex;
    // The end is the writer's cursor, not the first zero byte: zeros are valid code, as in 8B 45
    // 00.
    for (std::uint8_t* p = buffer.data(); p < w.cursor; ++p) {
        // Room for a space, two hex digits and the terminating null. The first byte has no leading
        // space.
        char byte[4];
        std::snprintf(byte, sizeof byte, "%s%02X", hex.empty() ? "" : " ", *p);
        hex += byte;
    }
    return hex;
}

// One row of the table. The bytes are compared as text, so a lower-case digit or a doubled space
// fails even when the code is right.
struct Case
{
    const char* name;
    Emit emit;
    const char* bytes;
};

// Builds [base+disp]. With bits at 0 the operand keeps the width the writer gave it, 32 in these
// tests; 8, 16 or 64 replaces it. The base is named without a width, yet the expected bytes hold
// no address-size prefix: addressing uses the full 64-bit register.
MemoryOperand Mem(CodeWriter& w, std::uint8_t base, std::int32_t disp = 0, std::int32_t bits = 0)
{
    MemoryOperand m = *w.Reg(base) + disp;
    if (bits)
        m.bitMode = bits;
    return m;
}

} // namespace

// Compares encodings, not behaviour, so switching to another valid form of the same instruction
// fails too: add rax,1 must use the six-byte rax form although a four-byte one exists. The rows
// also fix which operand sets the width. When a 32- or 64-bit general register is loaded, the
// memory operand decides, so a 64-bit register with 32-bit memory gives 8B 01. With an 8- or
// 16-bit register the register decides (8A 0F, 66 8B 0F), and in a general register store the
// memory operand does.
TEST(Assembler, EncodesEachFormAsTheProcessorExpects)
{
    // One indexed row decoded: in 8B 54 C8 10, ModRM 54 means a one-byte displacement, register
    // edx and a SIB byte; SIB C8 means scale 8, index rcx, base rax; 10 is the displacement 16.
    // Displacements from -128 to 127 take one byte, others four. As bases, rsp and r12 need a SIB
    // byte, rbp and r13 an explicit zero displacement. Far addresses and wide MovQword values go
    // through r11 (49 BB), so its old content is lost. When r11 holds a far address, MovQword
    // writes two 32-bit halves, at +0 and +4.
    const Case cases[] = {
        {"mov rcx,rcx emits nothing", [](CodeWriter& w) { w.Mov(w.Reg(rcx, 64), w.Reg(rcx, 64)); }, ""},
        {"mov eax,ecx", [](CodeWriter& w) { w.Mov(w.Reg(rax), w.Reg(rcx)); }, "89 C8"},
        {"mov r9,rdx", [](CodeWriter& w) { w.Mov(w.Reg(r9, 64), w.Reg(rdx, 64)); }, "49 89 D1"},
        {"mov rdx,r15", [](CodeWriter& w) { w.Mov(w.Reg(rdx, 64), w.Reg(r15, 64)); }, "4C 89 FA"},
        {"movsd xmm1,xmm0", [](CodeWriter& w) { w.Mov(w.Reg(xmm1, 64), w.Reg(xmm0, 64)); }, "F2 0F 10 C8"},
        {"movss xmm9,xmm2", [](CodeWriter& w) { w.Mov(w.Reg(xmm9), w.Reg(xmm2)); }, "F3 44 0F 10 CA"},
        {"movsd xmm0,xmm12 by source width", [](CodeWriter& w) { w.Mov(w.Reg(xmm0), w.Reg(xmm12, 64)); },
         "F2 41 0F 10 C4"},
        {"64-bit reg from 32-bit mem loads 32", [](CodeWriter& w) { w.Mov(w.Reg(rax, 64), Mem(w, rcx)); },
         "8B 01"},
        {"32-bit reg from 64-bit mem loads 64",
         [](CodeWriter& w) { w.Mov(w.Reg(rax, 32), Mem(w, rcx, 0, 64)); }, "48 8B 01"},
        {"[rbp] gets a zero disp8", [](CodeWriter& w) { w.Mov(w.Reg(rax), Mem(w, rbp)); }, "8B 45 00"},
        {"[r13] gets a zero disp8", [](CodeWriter& w) { w.Mov(w.Reg(rax), Mem(w, r13)); }, "41 8B 45 00"},
        {"[rsp] gets SIB", [](CodeWriter& w) { w.Mov(w.Reg(rax), Mem(w, rsp)); }, "8B 04 24"},
        {"[r12+8] gets SIB", [](CodeWriter& w) { w.Mov(w.Reg(rdx), Mem(w, r12, 8)); }, "41 8B 54 24 08"},
        {"disp 127", [](CodeWriter& w) { w.Mov(w.Reg(rax), Mem(w, rcx, 127)); }, "8B 41 7F"},
        {"disp 128", [](CodeWriter& w) { w.Mov(w.Reg(rax), Mem(w, rcx, 128)); }, "8B 81 80 00 00 00"},
        {"disp -128", [](CodeWriter& w) { w.Mov(w.Reg(rax), Mem(w, rcx, -128)); }, "8B 41 80"},
        {"disp -129", [](CodeWriter& w) { w.Mov(w.Reg(rax), Mem(w, rcx, -129)); }, "8B 81 7F FF FF FF"},
        {"byte load", [](CodeWriter& w) { w.Mov(w.Reg(rcx, 8), Mem(w, rdi)); }, "8A 0F"},
        {"byte registers 4-7 take a REX byte",
         [](CodeWriter& w) {
             // Without a REX prefix, byte register codes 4 to 7 mean ah, ch, dh and bh. The
             // otherwise empty prefix 40 selects spl, bpl, sil and dil; 8A 30 alone would load dh.
             w.Mov(w.Reg(rsi, 8), *w.Reg(rax));
             w.SetCondition(w.Reg(rdi), IfBelow);
             // The source is read as a byte although it was named at the default 32 bits, so the
             // rule applies here too: 0F B6 C5 alone would read ch.
             w.MovZeroExtendByte(w.Reg(rax), w.Reg(rbp));
             // B4 01 alone would be mov ah,1.
             w.MovImmediate(w.Reg(rsp, 8), 1);
         },
         "40 8A 30 40 0F 92 C7 40 0F B6 C5 40 B4 01"},
        {"word load", [](CodeWriter& w) { w.Mov(w.Reg(rcx, 16), Mem(w, rdi)); }, "66 8B 0F"},
        {"cmp byte [rbp+48],0", [](CodeWriter& w) { w.CompareByte(Mem(w, rbp, 48), 0); }, "80 7D 30 00"},
        {"cmp byte [r13],7", [](CodeWriter& w) { w.CompareByte(Mem(w, r13), 7); }, "41 80 7D 00 07"},
        {"movsd xmm2,[rdi+8]", [](CodeWriter& w) { w.Mov(w.Reg(xmm2), AsFloat64(Mem(w, rdi, 8))); },
         "F2 0F 10 57 08"},
        {"movss xmm10,[r8]", [](CodeWriter& w) { w.Mov(w.Reg(xmm10), AsFloat32(Mem(w, r8))); },
         "F3 45 0F 10 10"},
        {"store byte", [](CodeWriter& w) { w.Mov(Mem(w, rsi, 0, 8), w.Reg(rdx)); }, "88 16"},
        {"store word", [](CodeWriter& w) { w.Mov(Mem(w, rsi, 0, 16), w.Reg(rdx)); }, "66 89 16"},
        {"store qword r10", [](CodeWriter& w) { w.Mov(Mem(w, r14, 16, 64), w.Reg(r10)); }, "4D 89 56 10"},
        {"movsd [rsp+8],xmm3", [](CodeWriter& w) { w.Mov(AsFloat64(Mem(w, rsp, 8)), w.Reg(xmm3)); },
         "F2 0F 11 5C 24 08"},
        {"indexed [rax+rcx*8+16]", [](CodeWriter& w) { w.Mov(w.Reg(rdx), Mem(w, rax, 16) + w.Reg(rcx) * 8); },
         "8B 54 C8 10"},
        {"indexed [rbp+r9*4]", [](CodeWriter& w) { w.Mov(w.Reg(rdx), Mem(w, rbp) + w.Reg(r9) * 4); },
         "42 8B 54 8D 00"},
        {"indexed [rsi+rdi] disp 200",
         [](CodeWriter& w) { w.Mov(w.Reg(rdx), Mem(w, rsi, 200) + w.Reg(rdi) * 1); }, "8B 94 3E C8 00 00 00"},
        {"absolute 2^31-1", [](CodeWriter& w) { w.Mov(w.Reg(rax), w.Absolute(0x7FFFFFFF)); },
         "8B 04 25 FF FF FF 7F"},
        {"absolute 2^31 goes through r11", [](CodeWriter& w) { w.Mov(w.Reg(rax), w.Absolute(0x80000000u)); },
         "49 BB 00 00 00 80 00 00 00 00 41 8B 03"},
        {"mov al,5", [](CodeWriter& w) { w.MovImmediate(w.Reg(rax, 8), 5); }, "B0 05"},
        {"mov r8w,0x1234", [](CodeWriter& w) { w.MovImmediate(w.Reg(r8, 16), 0x1234); }, "66 41 B8 34 12"},
        {"mov ecx,7", [](CodeWriter& w) { w.MovImmediate(w.Reg(rcx), 7); }, "B9 07 00 00 00"},
        {"mov r11,imm64", [](CodeWriter& w) { w.MovImmediate(w.Reg(r11, 64), 0x1122334455667788ull); },
         "49 BB 88 77 66 55 44 33 22 11"},
        {"null pointer is a 32-bit zero",
         [](CodeWriter& w) {
             // A 32-bit move clears the upper half of the register, so five bytes are enough to
             // zero all of rdx, where a 64-bit immediate would take ten.
             auto r = w.Reg(rdx);
             w.MovPointer(r, nullptr);
         },
         "BA 00 00 00 00"},
        {"mov byte [rcx],1", [](CodeWriter& w) { w.MovImmediate(Mem(w, rcx, 0, 8), 1); }, "C6 01 01"},
        {"mov word [rcx],2", [](CodeWriter& w) { w.MovImmediate(Mem(w, rcx, 0, 16), 2); }, "66 C7 01 02 00"},
        {"mov qword [rcx],-1 sign-extended",
         [](CodeWriter& w) { w.MovImmediate(Mem(w, rcx, 0, 64), 0xFFFFFFFF); }, "48 C7 01 FF FF FF FF"},
        {"MovQword 2^31-2", [](CodeWriter& w) { w.MovQword(Mem(w, rdi, 8), 0x7FFFFFFE); },
         "48 C7 47 08 FE FF FF 7F"},
        {"MovQword 2^31-1 through r11", [](CodeWriter& w) { w.MovQword(Mem(w, rdi), 0x7FFFFFFF); },
         "49 BB FF FF FF 7F 00 00 00 00 4C 89 1F"},
        {"MovQword -1 through r11", [](CodeWriter& w) { w.MovQword(Mem(w, rdi), ~0ull); },
         "49 BB FF FF FF FF FF FF FF FF 4C 89 1F"},
        {"MovQword at far address in two halves",
         [](CodeWriter& w) { w.MovQword(w.Absolute(0x100000000ull), 0x8877665544332211ull); },
         "49 BB 00 00 00 00 01 00 00 00 41 C7 03 11 22 33 44 "
         "49 BB 04 00 00 00 01 00 00 00 41 C7 03 55 66 77 88"},
        {"movsx eax, byte", [](CodeWriter& w) { w.MovSignExtend(w.Reg(rax, 8), Mem(w, rcx)); }, "0F BE 01"},
        {"movsx rax, word", [](CodeWriter& w) { w.MovSignExtend(w.Reg(rax, 16), Mem(w, rcx, 0, 64)); },
         "48 0F BF 01"},
        {"movsxd rax", [](CodeWriter& w) { w.MovSignExtend(w.Reg(rax, 32), Mem(w, rcx, 0, 64)); },
         "48 63 01"},
        {"movzx eax,cl", [](CodeWriter& w) { w.MovZeroExtendByte(w.Reg(rax), w.Reg(rcx)); }, "0F B6 C1"},
        {"movzx r9d,dl", [](CodeWriter& w) { w.MovZeroExtendByte(w.Reg(r9), w.Reg(rdx)); }, "44 0F B6 CA"},
        {"lea is always 64", [](CodeWriter& w) { w.Lea(w.Reg(rax), Mem(w, rsp, -8)); }, "48 8D 44 24 F8"},
        {"xchg with rax", [](CodeWriter& w) { w.Xchg(w.Reg(rax, 64), w.Reg(r9, 64)); }, "49 91"},
        {"xchg rcx,rdx", [](CodeWriter& w) { w.Xchg(w.Reg(rcx, 64), w.Reg(rdx, 64)); }, "48 87 CA"},
        {"xchg [rdi],esi", [](CodeWriter& w) { w.Xchg(Mem(w, rdi), w.Reg(rsi)); }, "87 37"},
        {"copy byte through eax",
         [](CodeWriter& w) { w.CopyThrough(Mem(w, rdi, 0, 8), Mem(w, rsi, 0, 8), w.Reg(rax)); },
         "8B 06 88 07"},
        {"copy qword through rax",
         [](CodeWriter& w) { w.CopyThrough(Mem(w, rdi, 0, 64), Mem(w, rsi, 0, 64), w.Reg(rax)); },
         "48 8B 06 48 89 07"},
        {"push r12; pop rbx",
         [](CodeWriter& w) {
             // Push and pop work on 64 bits without REX.W even though the registers are named at
             // 32. The 41 is there just to reach r12; rbx needs no prefix.
             w.Push(w.Reg(r12));
             w.Pop(w.Reg(rbx));
         },
         "41 54 5B"},
        {"push qword [rbp+16]", [](CodeWriter& w) { w.Push(Mem(w, rbp, 16, 64)); }, "48 FF 75 10"},
        {"add rax,1 uses the rax form", [](CodeWriter& w) { w.Add(w.Reg(rax, 64), 1); }, "48 05 01 00 00 00"},
        {"add rcx,0 emits nothing", [](CodeWriter& w) { w.Add(w.Reg(rcx, 64), 0); }, ""},
        {"add rcx,127", [](CodeWriter& w) { w.Add(w.Reg(rcx, 64), 127); }, "48 83 C1 7F"},
        {"add rcx,128", [](CodeWriter& w) { w.Add(w.Reg(rcx, 64), 128); }, "48 81 C1 80 00 00 00"},
        {"sub rsp,40", [](CodeWriter& w) { w.Sub(w.Reg(rsp, 64), 40); }, "48 83 EC 28"},
        {"sub r10d,1000", [](CodeWriter& w) { w.Sub(w.Reg(r10), 1000); }, "41 81 EA E8 03 00 00"},
        {"and rax,0xFF", [](CodeWriter& w) { w.And(w.Reg(rax, 64), 0xFF); }, "48 25 FF 00 00 00"},
        {"and cl,0x0F", [](CodeWriter& w) { w.And(w.Reg(rcx, 8), 0x0F); }, "80 E1 0F"},
        {"and dx,0x1234", [](CodeWriter& w) { w.And(w.Reg(rdx, 16), 0x1234); }, "66 81 E2 34 12"},
        {"and [rbx],0x10", [](CodeWriter& w) { w.And(Mem(w, rbx), 0x10); }, "81 23 10 00 00 00"},
        {"and ecx,edx", [](CodeWriter& w) { w.And(w.Reg(rcx), w.Reg(rdx)); }, "21 D1"},
        {"and al,bl", [](CodeWriter& w) { w.And(w.Reg(rax, 8), w.Reg(rbx, 8)); }, "20 D8"},
        {"alu reg,mem",
         [](CodeWriter& w) {
             w.Add(w.Reg(rax), Mem(w, rcx));
             // The 64-bit memory operand widens the whole operation to rax, hence the 48, although
             // the register was named at 32 bits.
             w.Sub(w.Reg(rax), Mem(w, rcx, 0, 64));
             // An extended register in the register field sets REX.R (44); in the next call, as
             // the base of the address, it sets REX.B (41).
             w.And(w.Reg(r8), Mem(w, rcx));
             w.Or(w.Reg(rax), Mem(w, r9));
             w.Xor(w.Reg(rax), Mem(w, rcx));
             // The two-operand imul has a two-byte opcode, 0F AF, unlike the one-byte opcodes
             // above.
             w.IMul(w.Reg(rdx), Mem(w, rcx));
         },
         "03 01 48 2B 01 44 23 01 41 0B 01 33 01 0F AF 11"},
        {"xor r8,r8", [](CodeWriter& w) { w.Xor(w.Reg(r8, 64), w.Reg(r8, 64)); }, "4D 31 C0"},
        {"cmp ax,0x1234", [](CodeWriter& w) { w.Cmp(w.Reg(rax, 16), 0x1234); }, "66 81 F8 34 12"},
        {"cmp cl,3", [](CodeWriter& w) { w.Cmp(w.Reg(rcx, 8), 3); }, "80 F9 03"},
        {"cmp r15,5", [](CodeWriter& w) { w.Cmp(w.Reg(r15, 64), 5); }, "49 81 FF 05 00 00 00"},
        {"cmp edx,[rax]", [](CodeWriter& w) { w.Cmp(w.Reg(rdx), Mem(w, rax)); }, "3B 10"},
        {"cmp dl,[rax]", [](CodeWriter& w) { w.Cmp(w.Reg(rdx, 8), Mem(w, rax)); }, "3A 10"},
        {"imul edx,[rcx],7", [](CodeWriter& w) { w.IMul(w.Reg(rdx), Mem(w, rcx), 7); }, "6B 11 07"},
        {"imul edx,[rcx],1000", [](CodeWriter& w) { w.IMul(w.Reg(rdx), Mem(w, rcx), 1000); },
         "69 11 E8 03 00 00"},
        {"div/idiv/neg/not",
         [](CodeWriter& w) {
             // These share opcode F7, or F6 for bytes, and are told apart by the middle three bits
             // of ModRM: F1 is 11 110 001, operation 6 (div) on ecx. The others use 7 for idiv, 3
             // for neg and 2 for not.
             w.Div(w.Reg(rcx));
             w.IDiv(w.Reg(r8, 64));
             w.Neg(w.Reg(rax));
             w.Not(w.Reg(rax, 8));
             w.Not(w.Reg(rdx, 64));
         },
         "F7 F1 49 F7 F8 F7 D8 F6 D0 48 F7 D2"},
        {"neg/not/inc/dec mem",
         [](CodeWriter& w) {
             // With no register operand, the width comes from the memory operand alone: F6 for a
             // byte, a 66 prefix for a word, 48 for a quadword.
             w.Neg(Mem(w, rax, 0, 8));
             w.Not(Mem(w, rax, 0, 16));
             w.Inc(Mem(w, rax));
             w.Dec(Mem(w, rax, 0, 64));
         },
         "F6 18 66 F7 10 FF 00 48 FF 08"},
        {"shifts by cl",
         [](CodeWriter& w) {
             // The count register is not encoded, because D3 takes the count from cl by
             // definition. It is passed so that the emitter can refuse another register, as the
             // "shift by rdx" case below checks.
             w.ShiftLeft(w.Reg(rax), w.Reg(rcx));
             w.ShiftRightLogical(w.Reg(r9, 64), w.Reg(rcx));
             w.ShiftRightArithmetic(w.Reg(rdx), w.Reg(rcx));
         },
         "D3 E0 49 D3 E9 D3 FA"},
        {"setcc",
         [](CodeWriter& w) {
             // The condition is the low digit of the opcode: 4 gives 0F 94 (equal), F gives 0F 9F
             // (greater). The ModRM byte holds just the target register.
             w.SetCondition(w.Reg(rax, 8), IfEqual);
             w.SetCondition(w.Reg(r10, 8), IfGreater);
         },
         "0F 94 C0 41 0F 9F C2"},
        {"cld std",
         [](CodeWriter& w) {
             // True means forward: cld makes string instructions count their addresses up, std
             // makes them count down.
             w.SetDirection(true);
             w.SetDirection(false);
         },
         "FC FD"},
        {"string copies",
         [](CodeWriter& w) {
             // One element per call, without a rep prefix. Sizes 2, 4 and 8 share opcode A5 and
             // differ by prefix: 66 for a word, none for a doubleword, 48 for a quadword.
             w.StringCopy(1);
             w.StringCopy(2);
             w.StringCopy(4);
             w.StringCopy(8);
         },
         "A4 66 A5 A5 48 A5"},
        {"x87 memory",
         [](CodeWriter& w) {
             // For x87 operands the opcode itself selects the format: D9 loads a float and DD a
             // double, while DB 00 converts a 32-bit integer.
             w.FpuLoad(Mem(w, rax));
             w.FpuLoad(Mem(w, rax, 0, 64));
             w.FpuLoadInt32(Mem(w, rax));
             // The flag asks for a pop after the store: ModRM 10 is fst, 18 is fstp.
             w.FpuStore(Mem(w, rax), false);
             w.FpuStore(Mem(w, rax, 0, 64), true);
             w.FpuAdd(Mem(w, rax));
             // Here and in FpuDiv the flag selects the reversed form, memory minus st0 instead of
             // st0 minus memory: ModRM 28 is fsubr and 38 is fdivr.
             w.FpuSub(Mem(w, rax, 0, 64), true);
             w.FpuMul(Mem(w, rax, 0, 64));
             w.FpuDiv(Mem(w, rax, 0, 64), true);
         },
         "D9 00 48 DD 00 DB 00 D9 10 48 DD 18 D8 00 48 DC 28 48 DC 08 48 DC 38"},
        {"x87 stack",
         [](CodeWriter& w) {
             w.FpuLoadOne();
             w.FpuNegate();
             // Encoded as fstp st0, which stores the top onto itself and pops it.
             w.FpuPop();
             w.FpuInit();
             // Compares st0 with st1 and puts the result straight into the processor flags. The
             // flag argument switches DB to DF, which also pops st0.
             w.FpuCompare(1, false);
             w.FpuCompare(1, true);
         },
         "D9 E8 D9 E0 DD D8 DB E3 DB E9 DF E9"},
        {"call/jmp reg",
         [](CodeWriter& w) {
             // Both go through opcode FF, with operation 2 for call (D0 is 11 010 000) and 4 for
             // jmp (E3 is 11 100 011).
             w.Call(w.Reg(rax, 64));
             w.Jump(w.Reg(r11, 64));
             w.Ret();
         },
         "48 FF D0 49 FF E3 C3"},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the name tells
    // which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(Encode(c.emit), c.bytes) << c.name;
}

// Looks at the encoding of calls at three distances from the buffer. The targets are not callable
// code and are never entered.
TEST(Assembler, CallsPickTheFormThatReaches)
{
    std::array<std::uint8_t, 64> buffer{};
    CodeWriter w(buffer.data(), buffer.size(), 32);
    // The near form is E8 with a 32-bit offset counted from the end of the five-byte instruction:
    // 40 - 5 = 35.
    w.Call(buffer.data() + 40);
    EXPECT_EQ(buffer[0], 0xE8);
    EXPECT_EQ(buffer[1], 35);
    // Targets out of 32-bit reach load r11: 4 bytes below 2^32, else 8.
    w.cursor = buffer.data();
    const auto here = reinterpret_cast<std::uintptr_t>(buffer.data());
    // The near form reaches about 2 GiB either way. With the buffer above 8 GiB, address 0x1000 is
    // surely out of reach; on a lower stack the byte counts below would not hold, so the test
    // stops here.
    const bool stackIsHigh = here > 0x200000000ull;
    ASSERT_TRUE(stackIsHigh);
    w.Call(reinterpret_cast<void*>(0x1000));
    // A first byte of 41 means REX without the 64-bit flag, so r11d is loaded and the upper half
    // is cleared by the processor.
    EXPECT_EQ(Encode([](CodeWriter& v) { v.Call(reinterpret_cast<void*>(0x1000)); }).substr(0, 2), "41");
    // Six bytes to load r11d and three for call r11.
    EXPECT_EQ(w.cursor - buffer.data(), 9);
    // Rewinding does not clear the buffer. Old bytes remain past the new cursor, so the length
    // check matters as much as the byte checks.
    w.cursor = buffer.data();
    w.Call(reinterpret_cast<void*>(here + 0x100000000ull));
    EXPECT_EQ(buffer[0], 0x49);
    // Ten bytes to load the 64-bit address and three for call r11, which start at index 10.
    EXPECT_EQ(w.cursor - buffer.data(), 13);
    EXPECT_EQ(buffer[10], 0x49);
    EXPECT_EQ(buffer[11], 0xFF);
    EXPECT_EQ(buffer[12], 0xD3);
}

// Each case must throw AssemblerError, either marked as an operand error or carrying the exact
// message given.
TEST(Assembler, ReportsBadOperands)
{
    struct Bad
    {
        const char* name;
        Emit emit;
        const char* message; // null: operand error
    };
    // Code 4 in the index field of a SIB byte means "no index", so rsp cannot be encoded there;
    // this emitter refuses r12 as well. The only scales a SIB byte can express are 1, 2, 4 and 8.
    const Bad cases[] = {
        {"rsp as index", [](CodeWriter& w) { w.Mov(w.Reg(rax), *w.Reg(rax) + w.Reg(rsp) * 1); }, nullptr},
        {"r12 as index", [](CodeWriter& w) { w.Mov(w.Reg(rax), *w.Reg(rax) + w.Reg(r12) * 2); }, nullptr},
        {"scale 3", [](CodeWriter& w) { w.Mov(w.Reg(rax), *w.Reg(rax) + w.Reg(rcx) * 3); }, nullptr},
        {"general to xmm", [](CodeWriter& w) { w.Mov(w.Reg(xmm0), w.Reg(rax)); }, nullptr},
        {"xor with xmm", [](CodeWriter& w) { w.Xor(w.Reg(xmm1), w.Reg(xmm1)); }, nullptr},
        {"movzx to 16 bits", [](CodeWriter& w) { w.MovZeroExtendByte(w.Reg(rax, 16), w.Reg(rcx)); }, nullptr},
        {"copy between widths",
         [](CodeWriter& w) {
             // This operand keeps the default of 32 bits while the other is set to 64: one
             // register move cannot serve both widths.
             MemoryOperand a = *w.Reg(rdi);
             MemoryOperand b = *w.Reg(rsi);
             b.bitMode = 64;
             w.CopyThrough(a, b, w.Reg(rax));
         },
         nullptr},
        {"setcc always", [](CodeWriter& w) { w.SetCondition(w.Reg(rax, 8), Always); }, nullptr},
        {"xmm store of 16 bits",
         [](CodeWriter& w) {
             MemoryOperand m = *w.Reg(rdi);
             m.bitMode = 16;
             w.Mov(m, w.Reg(xmm0));
         },
         "Unsupported bitmode for xmm register"},
        {"shift by rdx", [](CodeWriter& w) { w.ShiftLeft(w.Reg(rax), w.Reg(rdx)); },
         "Can only rotate by ECX"},
        {"string step 3", [](CodeWriter& w) { w.StringCopy(3); }, "Invalid string copy step size."},
    };
    for (const Bad& c : cases) {
        std::array<std::uint8_t, 64> buffer{};
        CodeWriter w(buffer.data(), buffer.size(), 32);
        // Operands are built inside the lambda, so an error raised while combining them, before
        // the instruction is emitted, is caught here as well.
        try {
            c.emit(w);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const AssemblerError& e) {
            if (c.message)
                EXPECT_STREQ(e.Message(), c.message) << c.name;
            else
                EXPECT_TRUE(e.IsOperandError()) << c.name;
        }
    }
}

// Even the shortest mov with a four-byte immediate takes five bytes, one more than the buffer
// holds, so the writer has to throw.
TEST(Assembler, RefusesToWriteOutsideItsMemory)
{
    std::array<std::uint8_t, 4> buffer{};
    CodeWriter w(buffer.data(), buffer.size(), 32);
    EXPECT_THROW(w.MovImmediate(w.Reg(rax, 64), 1), AssemblerError);
}
