// Cross-checks the encoder against the system disassembler: every register with each form
// must decode to one instruction of exactly the emitted length that names that register.

#include "jit_test_support.h"
#include "scripting/jit/assembler.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orlo::ScriptJit::assembler;
using Orlo::ScriptJit::Testing::Disassemble;
using Orlo::ScriptJit::Testing::kObjdump;

namespace {

// Codes 0 to 15 are the general registers and 16 upward the xmm registers, for which bits is
// ignored. Name(9, 32) gives "r9d", Name(3, 16) gives "bx" and Name(17, 0) gives "xmm1". A width
// other than 64, 32 or 16 falls through to the byte name.
std::string Name(std::uint8_t code, int bits)
{
    static const char* const q[] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi"};
    static const char* const d[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    static const char* const w[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
    // Codes 4 to 7 name the low bytes that need a REX prefix. Without the prefix the same
    // encodings mean ah, ch, dh and bh, so an omitted prefix shows up as a wrong name.
    static const char* const b[] = {"al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil"};
    if (code >= 16)
        return "xmm" + std::to_string(code - 16);
    if (code >= 8) {
        const std::string base = "r" + std::to_string(code);
        return bits == 64 ? base : bits == 32 ? base + "d" : bits == 16 ? base + "w" : base + "b";
    }
    return bits == 64 ? q[code] : bits == 32 ? d[code] : bits == 16 ? w[code] : b[code];
}

// The text as a whole word: "ax" must not match inside "eax".
bool ContainsWord(const std::string& haystack, const std::string& word)
{
    // A rejected hit does not end the search. In "eax,ax" the word "ax" is refused at 1, after the
    // 'e', and accepted at 4.
    for (auto at = haystack.find(word); at != std::string::npos; at = haystack.find(word, at + 1)) {
        const bool startOk = at == 0 || !std::isalnum(static_cast<unsigned char>(haystack[at - 1]));
        const auto end = at + word.size();
        // Only letters and digits extend a word, so "r1" is refused in "r10" while "[rax" is
        // accepted in "[rax+0x8]".
        const bool endOk = end >= haystack.size() || !std::isalnum(static_cast<unsigned char>(haystack[end]));
        if (startOk && endOk)
            return true;
    }
    return false;
}

struct Expected
{
    std::size_t length;
    std::string text; // must appear in the disassembly
    std::string what;
};

} // namespace

TEST(Disassembly, EveryRegisterAndWidthDecodesAsEmitted)
{
    if (::access(kObjdump, X_OK) != 0)
        GTEST_SKIP() << "objdump is not installed";
    std::vector<std::uint8_t> buffer(1 << 20);
    CodeWriter w(buffer.data(), buffer.size(), 32);
    std::vector<std::pair<std::size_t, Expected>> expected;
    // Runs emit at once, so the lambdas may capture loop variables by reference. The distance the
    // cursor moves is the expected length, and the start offset is the key for the later lookup in
    // the decoded map.
    auto add = [&](const std::string& text, const std::string& what, const std::function<void()>& emit) {
        std::uint8_t* const start = w.cursor;
        emit();
        expected.push_back({static_cast<std::size_t>(start - buffer.data()),
                            Expected{static_cast<std::size_t>(w.cursor - start), text, what}});
    };
    const int widths[] = {8, 16, 32, 64};
    for (std::uint8_t r = 0; r < 16; ++r) {
        const std::string tag = "r" + std::to_string(r);
        for (int bits : widths) {
            // The operand's own bitMode sets the access width, so it has to be assigned before the
            // lambdas below use the operand.
            MemoryOperand m = *w.Reg(rbx) + 8;
            m.bitMode = bits;
            const std::string name = Name(r, bits);
            add(name, "load " + tag, [&] { w.Mov(w.Reg(r, bits), m); });
            add(name, "store " + tag, [&] { w.Mov(m, w.Reg(r, bits)); });
            add(name, "mov imm " + tag, [&] { w.MovImmediate(w.Reg(r, bits), 5); });
            add(name, "cmp imm " + tag, [&] { w.Cmp(w.Reg(r, bits), 300); });
            add(name, "and imm " + tag, [&] { w.And(w.Reg(r, bits), 300); });
            add(name, "cmp mem " + tag, [&] { w.Cmp(w.Reg(r, bits), m); });
            if (bits != 16) // no 16-bit register form
                add(name, "not " + tag, [&] { w.Not(w.Reg(r, bits)); });
        }
        // Here 100 fits a sign-extended byte immediate and 1000 does not, so add and sub cover
        // both immediate sizes.
        for (int bits : {32, 64}) {
            const std::string name = Name(r, bits);
            MemoryOperand m = *w.Reg(rsi);
            m.bitMode = bits;
            add(name, "add imm " + tag, [&] { w.Add(w.Reg(r, bits), 100); });
            add(name, "sub imm " + tag, [&] { w.Sub(w.Reg(r, bits), 1000); });
            // The register is given without a width, yet the expected name follows bits: the width
            // comes from the memory operand.
            add(name, "add mem " + tag, [&] { w.Add(w.Reg(r), m); });
            add(name, "imul mem " + tag, [&] { w.IMul(w.Reg(r), m); });
            add(name, "neg " + tag, [&] { w.Neg(w.Reg(r, bits)); });
            add(name, "idiv " + tag, [&] { w.IDiv(w.Reg(r, bits)); });
            // Variable shifts on x86 take their count from cl, hence rcx as the count for every r.
            add(name, "shl " + tag, [&] { w.ShiftLeft(w.Reg(r, bits), w.Reg(rcx)); });
            add(name, "xor " + tag, [&] { w.Xor(w.Reg(r, bits), w.Reg(r, bits)); });
            // Both widths expect the 32-bit name, because writing a 32-bit register already clears
            // the upper half of the 64-bit one.
            add(Name(r, 32), "movzx " + tag, [&] { w.MovZeroExtendByte(w.Reg(r, bits), w.Reg(rdx)); });
            add(Name(r, 8), "movzx source " + tag, [&] { w.MovZeroExtendByte(w.Reg(rdx, bits), w.Reg(r)); });
            if (r != rdx)
                add(name, "mov reg " + tag, [&] { w.Mov(w.Reg(r, bits), w.Reg(rdx, bits)); });
            // Exchanging rax with itself can be encoded as 0x90, which disassembles as nop and
            // names no register.
            if (r != rax)
                add(name, "xchg " + tag, [&] { w.Xchg(w.Reg(rax, bits), w.Reg(r, bits)); });
        }
        add(Name(r, 8), "setcc " + tag, [&] { w.SetCondition(w.Reg(r), IfGreater); });
        add(Name(r, 64), "push " + tag, [&] { w.Push(w.Reg(r)); });
        add(Name(r, 64), "pop " + tag, [&] { w.Pop(w.Reg(r)); });
        add(Name(r, 64), "call " + tag, [&] { w.Call(w.Reg(r, 64)); });
        add(Name(r, 64), "jmp " + tag, [&] { w.Jump(w.Reg(r, 64)); });
        // From here r is the base. As bases, rsp and r12 need a SIB byte, and rbp and r13 need a
        // displacement even when it is zero. The offsets -200, none and 64 ask for a 32-bit, an
        // absent and an 8-bit displacement. The leading "[" ties the name to the memory operand.
        add("rax,[" + Name(r, 64), "lea base " + tag, [&] { w.Lea(w.Reg(rax), *w.Reg(r) - 200); });
        add("[" + Name(r, 64), "store base " + tag, [&] { w.Mov(*w.Reg(r), w.Reg(rcx)); });
        add("[" + Name(r, 64), "inc base " + tag, [&] { w.Inc(*w.Reg(r) + 64); });
        add("[" + Name(r, 64), "fld base " + tag, [&] { w.FpuLoad(AsFloat64(*w.Reg(r))); });
        // Leaves out rsp (4) and r12 (12), whose low three bits are 4. In the SIB index field the
        // plain code 4 means no index.
        if ((r & 7) != 4)
            add(Name(r, 64) + "*4", "index " + tag,
                [&] { w.Lea(w.Reg(rax), *w.Reg(rbx) + 16 + w.Reg(r) * 4); });
        // Maps r to codes 16 to 31, that is xmm0 to xmm15. At r = 1 the register move below has
        // xmm1 on both sides.
        const std::uint8_t x = static_cast<std::uint8_t>(16 + r);
        add(Name(x, 0), "movsd load " + tag, [&] { w.Mov(w.Reg(x), AsFloat64(*w.Reg(rdi) + 8)); });
        add(Name(x, 0), "movss store " + tag, [&] { w.Mov(AsFloat32(*w.Reg(rdi)), w.Reg(x)); });
        add(Name(x, 0), "movsd reg " + tag, [&] { w.Mov(w.Reg(x, 64), w.Reg(xmm1, 64)); });
        add("[" + Name(r, 64), "movsd base " + tag, [&] { w.Mov(w.Reg(xmm3), AsFloat64(*w.Reg(r) + 8)); });
    }
    // Copies only up to the cursor, as the unused zero bytes behind it would be decoded as
    // instructions too.
    const auto decoded = Disassemble(std::vector<std::uint8_t>(buffer.data(), w.cursor));
    ASSERT_FALSE(decoded.empty());
    for (const auto& [offset, e] : expected) {
        if (e.length == 0)
            continue; // a same-register move emits nothing
        // Decoding is linear, so one wrong length can shift the instruction starts after it. A
        // missing start therefore ends the test instead of reporting every later entry.
        const auto it = decoded.find(offset);
        ASSERT_NE(it, decoded.end()) << e.what << ": no instruction starts at " << offset;
        EXPECT_EQ(it->second.first, e.length) << e.what << ": " << it->second.second;
        EXPECT_TRUE(ContainsWord(it->second.second, e.text))
            << e.what << ": expected " << e.text << " in " << it->second.second;
        EXPECT_EQ(it->second.second.find("(bad)"), std::string::npos) << e.what;
    }
}
