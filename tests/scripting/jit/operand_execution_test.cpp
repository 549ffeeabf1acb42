// Runs generated loads and stores over every register combination, so a wrong REX, ModRM
// or SIB bit shows up as a wrong value (or a fault under the sanitizers).

#include "scripting/jit/code_pages.h"
#include "tests/scripting/jit/jit_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

using namespace Orlo::ScriptJit::assembler;
using namespace Orlo::ScriptJit::Testing;

namespace {

// The registers besides rsp that a System V function must preserve. An access may use any of them,
// so all are saved every time.
constexpr std::uint8_t kSaved[] = {rbx, rbp, r12, r13, r14, r15};

struct Access
{
    std::uint8_t base;
    std::uint8_t index; // rsp: no index
    std::uint8_t scale;
    std::int32_t displacement;
    std::uint8_t value; // destination of a load, source of a store
    std::int32_t bits;
    bool store;
    bool absolute;
};

using GeneratedAccess = std::uint64_t (*)();

// Emits: save callee-saved registers, set base and index so the operand addresses target,
// do the access, return the loaded register in rax.
void EmitAccess(CodeWriter& w, const Access& a, std::uint8_t* target, std::uint64_t storeValue)
{
    for (std::uint8_t r : kSaved)
        w.Push(w.Reg(r));
    // Clears the destination before the address is set up: when value is also the base or index,
    // clearing it later would destroy the address.
    w.Xor(w.Reg(a.value, 64), w.Reg(a.value, 64));
    MemoryOperand m;
    if (a.absolute) {
        m = w.Absolute(reinterpret_cast<std::uint64_t>(target));
    } else {
        std::uint64_t indexValue = 0;
        if (a.index != rsp) {
            indexValue = 3;
            w.MovImmediate(w.Reg(a.index, 64), indexValue);
        }
        // Solves base + index * scale + displacement = target for the base. With index 3, scale 4
        // and displacement -128 the base is target - 12 + 128. Without an index, indexValue is 0
        // and the scale drops out. Unsigned wraparound keeps negative displacements correct.
        const std::uint64_t baseValue = reinterpret_cast<std::uint64_t>(target) - indexValue * a.scale -
                                        static_cast<std::int64_t>(a.displacement);
        w.MovImmediate(w.Reg(a.base, 64), baseValue);
        m = *w.Reg(a.base) + a.displacement;
        if (a.index != rsp)
            m = m + w.Reg(a.index) * a.scale;
    }
    m.bitMode = a.bits;
    if (a.store) {
        // Loaded after base and index, so for a store value must be neither of them; the test
        // skips such combinations.
        w.MovImmediate(w.Reg(a.value, 64), storeValue);
        w.Mov(m, w.Reg(a.value));
        w.Xor(w.Reg(rax), w.Reg(rax));
    } else {
        w.Mov(w.Reg(a.value), m);
        // The result has to reach rax before the pops, which would overwrite a value held in rbx,
        // rbp or r12 to r15.
        w.Mov(w.Reg(rax, 64), w.Reg(a.value, 64));
    }
    // Pops in reverse order of the pushes. The index is signed so that the loop can end below
    // zero.
    for (int i = static_cast<int>(std::size(kSaved)) - 1; i >= 0; --i)
        w.Pop(w.Reg(kSaved[i]));
    w.Ret();
}

} // namespace

TEST(OperandExecution, LoadsAndStoresReachTheirAddressWithEveryRegister)
{
    // A fixed seed makes each run try the same operands, so a failure can be repeated.
    std::mt19937 random(51);
    CodePages pages(Hint());
    std::vector<const void*> entries;
    alignas(16) std::array<std::uint8_t, 64> data{};
    // Straddles the signed-byte limits: 127 and -128 fit an 8-bit displacement, 128 and -129 need
    // 32 bits.
    const std::int32_t displacements[] = {0, 8, -8, 127, 128, -128, -129, 4096, -70000};
    const std::uint8_t scales[] = {1, 2, 4, 8};
    const std::int32_t widths[] = {8, 16, 32, 64};
    int runs = 0;
    for (std::uint8_t base = 0; base < 16; ++base) {
        // Loading an address into rsp would lose the stack that the pops and ret depend on.
        if (base == rsp)
            continue;
        for (std::uint8_t value = 0; value < 16; ++value) {
            if (value == rsp || value == r11)
                continue;
            // Variant 0 is a load through registers, 1 a store and 2 a load from an absolute
            // address.
            for (int variant = 0; variant < 3; ++variant) {
                Access a{};
                a.base = base;
                a.value = value;
                a.store = (variant & 1) != 0;
                a.absolute = variant == 2;
                a.bits = widths[random() % 4];
                a.displacement = displacements[random() % std::size(displacements)];
                a.scale = scales[random() % 4];
                a.index = static_cast<std::uint8_t>(random() % 16);
                // An index equal to the base is dropped because one register cannot hold both the
                // base address and the index value 3.
                if ((a.index & 7) == 4 || a.index == base)
                    a.index = rsp; // no index
                if (a.store && (value == base || value == a.index))
                    continue; // the address registers would be overwritten
                // Refilled each time because a store changes it. The factor is odd, so all 64
                // bytes differ and a load from a wrong offset is noticed.
                for (std::size_t i = 0; i < data.size(); ++i)
                    data[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
                std::uint8_t* const target = data.data() + 16;
                const std::uint64_t storeValue = 0x8877665544332211ull;

                // The order matters: begin, reserve room, emit, finish, and only then call the
                // entry.
                CodePages::Function f = pages.Begin();
                pages.EnsureCodeRoom(f, 128);
                EmitAccess(*f.writer, a, target, storeValue);
                pages.Finish(f);
                entries.push_back(f.entry);
                const std::uint64_t result = reinterpret_cast<GeneratedAccess>(f.entry)();
                ++runs;

                const int bytes = a.bits / 8;
                std::uint64_t expected = 0;
                if (a.store) {
                    std::uint8_t want[64];
                    for (std::size_t i = 0; i < data.size(); ++i)
                        want[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
                    // Only the accessed bytes may change. A 16-bit store turns bytes 16 and 17
                    // from 0x21 0x32 into 0x11 0x22, and comparing the whole array also catches
                    // stray writes.
                    std::memcpy(want + 16, &storeValue, static_cast<std::size_t>(bytes));
                    EXPECT_EQ(std::memcmp(want, data.data(), data.size()), 0)
                        << "store base " << int(base) << " value " << int(value) << " index " << int(a.index)
                        << " bits " << a.bits << " disp " << a.displacement;
                } else {
                    std::memcpy(&expected, target, static_cast<std::size_t>(bytes));
                    // 8- and 16-bit loads keep the register's upper bits, which may hold the address.
                    const std::uint64_t mask =
                        bytes == 8 ? ~0ull : (bytes == 4 ? 0xFFFFFFFFull : (1ull << (8 * bytes)) - 1);
                    // A 32-bit load is compared in full because it must clear the upper half. A
                    // 16-bit load is masked with 0xFFFF. Eight bytes have their own mask, as
                    // shifting by 64 is undefined.
                    EXPECT_EQ(result & (bytes == 4 ? ~0ull : mask), expected)
                        << "load base " << int(base) << " value " << int(value) << " index " << int(a.index)
                        << " bits " << a.bits << " disp " << a.displacement
                        << (a.absolute ? " absolute" : "");
                }
            }
        }
    }
    // There are 15 * 14 * 3 = 630 combinations. The 420 loads are never skipped, so more than 80
    // of the 210 stores must have run as well.
    EXPECT_GT(runs, 500);
    for (const void* entry : entries)
        pages.Release(entry);
}
